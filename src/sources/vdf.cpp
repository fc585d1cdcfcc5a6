#include "sources/vdf.h"

#include <fmt/format.h>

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

struct Token {
    enum Kind { Text, Open, Close };
    Kind kind = Text;
    std::string_view raw;  // a text token's inside, still escaped

    std::string value() const { return unescape(raw); }
};

// The quoted tokens and braces of a text, one at a time, with one token of look-ahead. Every other
// character is skipped; an unfinished quoted token at the end is dropped.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    bool next(Token& out) {
        if (has_peeked_) {
            out = peeked_;
            has_peeked_ = false;
            return true;
        }
        return scan(out);
    }
    const Token* peek() {
        if (!has_peeked_) {
            if (!scan(peeked_)) return nullptr;
            has_peeked_ = true;
        }
        return &peeked_;
    }

private:
    bool scan(Token& out) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '{' || c == '}') {
                out = Token{c == '{' ? Token::Open : Token::Close, {}};
                return true;
            }
            if (c != '"') continue;
            const size_t start = pos_;
            while (pos_ < text_.size()) {
                if (text_[pos_] == '\\') {
                    pos_ += 2;  // the escaped character belongs to the token, whatever it is
                    continue;
                }
                if (text_[pos_] == '"') {
                    out = Token{Token::Text, text_.substr(start, pos_ - start)};
                    ++pos_;
                    return true;
                }
                ++pos_;
            }
            return false;  // the text ended inside the token: it is dropped
        }
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
    // A plain token and a flag rather than an optional: g++ 12 takes the optional's payload for
    // unset when this file is compiled together with others.
    Token peeked_;
    bool has_peeked_ = false;
};

std::unexpected<std::string> too_deep() {
    return std::unexpected(fmt::format("its sections are nested deeper than {}", kVdfMaxDepth));
}

// Moves past one section whose open brace at `depth` was already taken, counting braces only:
// nothing inside a dropped section can change where it ends.
std::expected<void, std::string> skip_section(Tokens& tokens, size_t depth) {
    const size_t outer = depth - 1;
    Token t;
    while (depth > outer && tokens.next(t)) {
        if (t.kind == Token::Open && ++depth > kVdfMaxDepth) return too_deep();
        if (t.kind == Token::Close) --depth;
    }
    return {};
}

// An object being read, with a lookup of its keys so that large sections stay linear.
struct Frame {
    VdfNode object{true, {}, {}};
    std::unordered_map<std::string, size_t> index;
    std::string key;  // under which the finished object joins its parent

    void insert(std::string key_text, VdfNode value) {
        auto [it, fresh] = index.try_emplace(key_text, object.entries.size());
        if (fresh)
            object.entries.push_back(VdfEntry{std::move(key_text), std::move(value)});
        else
            object.entries[it->second].value = std::move(value);
    }
};

class TreeBuilder final : public VdfVisitor {
public:
    TreeBuilder() : stack_(1) {}
    void text(std::string key, std::string value) override {
        stack_.back().insert(std::move(key), VdfNode{false, std::move(value), {}});
    }
    void open(std::string key) override {
        stack_.emplace_back();
        stack_.back().key = std::move(key);
    }
    void close() override {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        stack_.back().insert(std::move(done.key), std::move(done.object));
    }
    VdfNode take() { return std::move(stack_.front().object); }

private:
    std::vector<Frame> stack_;
};

}  // namespace

// A key takes the token after it as its value: a text, or a section read up to its close brace. A
// key before a close brace is dropped and the brace ends the object; a last key is dropped.
std::expected<void, std::string> read_vdf(std::string_view text, VdfVisitor& visitor) {
    Tokens tokens(text);
    size_t depth = 0;  // sections with a key open around the cursor
    Token token;
    while (tokens.next(token)) {
        if (token.kind == Token::Close) {
            if (depth == 0) return {};  // a stray close brace ends the whole text
            visitor.close();
            --depth;
            continue;
        }
        if (token.kind == Token::Open) {  // a section without a key is read and thrown away
            if (depth + 1 > kVdfMaxDepth) return too_deep();
            if (auto skipped = skip_section(tokens, depth + 1); !skipped) return skipped;
            continue;
        }
        const Token* next = tokens.peek();
        if (!next) break;
        if (next->kind == Token::Close) continue;
        const std::string_view key = token.raw;
        Token value;
        tokens.next(value);
        if (value.kind == Token::Text) {
            visitor.text(unescape(key), value.value());
            continue;
        }
        if (depth + 1 > kVdfMaxDepth) return too_deep();
        visitor.open(unescape(key));
        ++depth;
    }
    for (; depth > 0; --depth) visitor.close();  // unclosed sections end with the text
    return {};
}

std::expected<VdfNode, std::string> parse_vdf(std::string_view text) {
    TreeBuilder builder;
    if (auto read = read_vdf(text, builder); !read) return std::unexpected(read.error());
    return builder.take();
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
