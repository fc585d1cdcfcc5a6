#pragma once
// The document builder that both JSON parsers drive: the JSON library's own parser and the quick
// reader of core/json_quick.h hand it the same events, and the reader of config.json drives one
// for each game member that is an array or object.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config_json.h"

class DomBuilder {
public:
    // last_read points at the parser's last byte read, for the position of errors found while
    // building (too deep, a number out of range).
    DomBuilder(std::string_view text, const char** last_read) : text_(text), last_read_(last_read) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex);

    // Any value that is not an array or object.
    bool value(Json v) { return put(std::move(v)); }

    Json take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    size_t last_offset() const { return *last_read_ ? size_t(*last_read_ - text_.data()) : 0; }

    bool fail(std::string_view description);

    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        OpenValue& open = stack_.back();
        Json& top = *open.value;
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        // A repeated key takes the place of the first, as the library's own parser does. The
        // object looks its members up one by one, which a large object (a registry key of
        // thousands of values) cannot afford at every member: it gets an index of their places.
        Json::object_t& members = top.get_ref<Json::object_t&>();
        if (members.size() < kMembersLookedUpInTurn) {
            Json& slot = top[key_];
            slot = std::move(value);
            return &slot;
        }
        if (open.places.empty())
            for (size_t i = 0; i < members.size(); ++i) open.places.emplace(members.begin()[ptrdiff_t(i)].first, i);
        auto [place, added] = open.places.try_emplace(key_, members.size());
        if (!added) {
            Json& slot = members.begin()[ptrdiff_t(place->second)].second;
            slot = std::move(value);
            return &slot;
        }
        members.emplace_back(key_, std::move(value));
        return &members.back().second;
    }

    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (int(stack_.size()) >= kJsonDepthLimit) return fail("recursion limit exceeded");
        Json* placed = place(std::move(container));
        // Room for a game's members at once: growing member by member moves every member along
        // several times.
        if (placed->is_object()) placed->get_ref<Json::object_t&>().reserve(kMembersAtOnce);
        stack_.push_back(OpenValue{placed, {}});
        return true;
    }

    static constexpr size_t kMembersAtOnce = 20;
    static constexpr size_t kMembersLookedUpInTurn = 64;

    // An array or object being read, with the places of an object's members once it is large.
    struct OpenValue {
        Json* value;
        std::unordered_map<std::string, size_t> places;
    };

    std::string_view text_;
    const char** last_read_;
    Json root_;
    std::vector<OpenValue> stack_;
    std::string key_;
    std::string error_;
};
