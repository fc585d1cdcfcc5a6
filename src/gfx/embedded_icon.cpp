/*
 * Exposes the linked-in icon bytes as a non-owning span.
 */
#include "gfx/embedded_icon.h"

extern "C" {
extern const uint8_t urvo_app_icon[];
extern const uint64_t urvo_app_icon_size;
}

std::span<const uint8_t> embedded_icon() { return {urvo_app_icon, size_t(urvo_app_icon_size)}; }
