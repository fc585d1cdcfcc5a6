/*
 * Lets gtest print a ModalResult by name in failure messages, and builds button lists for menus
 * from bare ids.
 */
#pragma once
// Helpers shared by the dialog tests: readable answers and menus.
#include <gtest/gtest.h>

#include <string>

#include "ui/modal.h"
#include "support/heard_sounds.h"

inline void PrintTo(const ModalResult& r, std::ostream* os) {
    // Indexed by the numeric value of kind, so the order here must match the enum's.
    static const char* names[] = {"NoAnswer", "Closed", "ButtonChosen", "TextEntered", "Confirmed", "PanelButton"};
    *os << names[r.kind];
    if (r.kind == ModalResult::ButtonChosen) *os << "(" << r.index << ")";
    if (r.kind == ModalResult::PanelButton) *os << "(" << r.panel_id << ")";
}

inline std::vector<ModalButton> buttons_of(std::initializer_list<std::string_view> ids) {
    std::vector<ModalButton> out;
    for (std::string_view id : ids) out.push_back({id == "sep" ? "" : "Item " + std::string(id), id});
    return out;
}
