#include "sources/vdf.h"

#include <optional>
#include <unordered_map>

#include "core/unicode.h"
#include "core/utf8.h"

bool VdfNode::operator==(const VdfNode&) const = default;

namespace {

// Two backslashes become one, left to right without overlap; no other escape means anything.
std::string unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        out += raw[i];
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
    }
    return out;
}

// An object being read, with a lookup of its keys so that large sections stay linear.
struct Frame {
    VdfNode object{true, {}, {}};
    std::unordered_map<std::string, size_t> index;
    std::optional<std::string> key;  // under which the finished object joins its parent

    void insert(std::string key_text, VdfNode value) {
        auto [it, fresh] = index.try_emplace(key_text, object.entries.size());
        if (fresh)
            object.entries.push_back(VdfEntry{std::move(key_text), std::move(value)});
        else
            object.entries[it->second].value = std::move(value);
    }
};

// Moves the cursor past one section whose open brace was already taken, counting braces only:
// nothing inside a dropped section can change where it ends.
void skip_section(const std::vector<VdfToken>& tokens, size_t& cursor) {
    size_t open = 1;
    while (cursor < tokens.size() && open > 0) {
        VdfToken::Kind kind = tokens[cursor++].kind;
        if (kind == VdfToken::Open) ++open;
        if (kind == VdfToken::Close) --open;
    }
}

}  // namespace

std::vector<VdfToken> vdf_tokens(std::string_view text) {
    std::vector<VdfToken> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '{') {
            tokens.push_back({VdfToken::Open, {}});
        } else if (c == '}') {
            tokens.push_back({VdfToken::Close, {}});
        } else if (c == '"') {
            size_t start = i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\') {
                    i += 2;  // the escaped character belongs to the token, whatever it is
                    continue;
                }
                if (text[i] == '"') {
                    closed = true;
                    break;
                }
                ++i;
            }
            if (!closed) break;  // the text ended inside the token: it is dropped
            tokens.push_back({VdfToken::Text, unescape(text.substr(start, i - start))});
            ++i;
        }
    }
    return tokens;
}

// Iterative, so that hostile nesting cannot exhaust the stack; the frames never grow past the
// depth bound.
VdfNode parse_vdf_object(const std::vector<VdfToken>& tokens, size_t& cursor) {
    std::vector<Frame> stack(1);
    auto finish_top = [&] {
        Frame done = std::move(stack.back());
        stack.pop_back();
        if (done.key) stack.back().insert(std::move(*done.key), std::move(done.object));
    };
    while (cursor < tokens.size()) {
        const VdfToken& token = tokens[cursor++];
        if (token.kind == VdfToken::Close) {
            if (stack.size() == 1) return std::move(stack.back().object);
            finish_top();
            continue;
        }
        if (token.kind == VdfToken::Open) {  // a section without a key is read and thrown away
            skip_section(tokens, cursor);
            continue;
        }
        if (cursor >= tokens.size()) break;  // a last key without a value
        const VdfToken& next = tokens[cursor];
        if (next.kind == VdfToken::Close) continue;  // the key is dropped; the brace ends the object
        ++cursor;
        if (next.kind == VdfToken::Text) {
            stack.back().insert(token.text, VdfNode{false, next.text, {}});
        } else if (stack.size() >= kVdfMaxDepth) {
            skip_section(tokens, cursor);
        } else {
            stack.emplace_back();
            stack.back().key = token.text;
        }
    }
    // Unclosed sections end with the tokens.
    while (stack.size() > 1) finish_top();
    return std::move(stack.back().object);
}

VdfNode parse_vdf(std::string_view text) {
    std::vector<VdfToken> tokens = vdf_tokens(text);
    size_t cursor = 0;
    return parse_vdf_object(tokens, cursor);
}

void vdf_insert(VdfNode& object, std::string key, VdfNode value) {
    for (VdfEntry& e : object.entries)
        if (e.key == key) {
            e.value = std::move(value);
            return;
        }
    object.entries.push_back(VdfEntry{std::move(key), std::move(value)});
}

const VdfNode* vdf_find(const VdfNode& node, std::string_view key) {
    if (!node.is_object) return nullptr;
    for (const VdfEntry& e : node.entries)
        if (e.key == key) return &e.value;
    return nullptr;
}

const VdfNode* vdf_find_nocase(const VdfNode& node, std::string_view key) {
    if (!node.is_object) return nullptr;
    for (const VdfEntry& e : node.entries)
        if (ascii_iequal(e.key, key)) return &e.value;
    return nullptr;
}

std::string vdf_text(const VdfNode& node, std::string_view key) {
    const VdfNode* value = vdf_find(node, key);
    return value && !value->is_object ? value->text : std::string();
}

std::string decode_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    size_t pos = 0;
    while (pos < bytes.size()) utf8_append(out, utf8_next(bytes, pos));
    return out;
}
