/*
 * Feeds short VDF texts to the reader and compares what comes back with trees built by hand. The
 * text and object helpers build the expected trees, while parse_vdf and vdf_insert make the actual
 * ones, so position and letter case count as well as content. Further tests cover the nesting
 * bound, the sequence of visitor calls behind read_vdf, and the cleaning of bytes that are not
 * UTF-8 before a parse. Each test makes its own inputs and shares no state with the others.
 */
#include "sources/vdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Readable failures: the tree as nested braces.
void PrintTo(const VdfNode& n, std::ostream* os) {
    // Text is written raw, without escaping, so a quote or line break inside a value shows up as
    // it is.
    if (!n.is_object) {
        *os << '"' << n.text << '"';
        return;
    }
    *os << '{';
    // Entries come out in stored order, so two trees that differ only in order also print
    // differently.
    for (const VdfEntry& e : n.entries) {
        *os << '"' << e.key << "\" ";
        PrintTo(e.value, os);
        *os << ' ';
    }
    *os << '}';
}

namespace {

VdfNode text(std::string s) { return VdfNode{false, std::move(s), {}}; }
// Duplicate keys are not merged here: an expected tree has to list each key once, at its first
// position.
VdfNode object(std::vector<VdfEntry> entries) { return VdfNode{true, {}, std::move(entries)}; }

TEST(Vdf, ReaderTable) {
    struct Case {
        const char* name;
        std::string input;
        VdfNode expected;
    };
    // Inputs are mostly raw strings while the expected texts are ordinary literals, so backslashes
    // count differently: the input "\\\\" holds four and the expected "\\\\" holds two, one for
    // each pair. In the escaped quote case the backslash itself stays in the value.
    const Case cases[] = {
        {"a later key replaces the value in the first position", R"("a" "1" "b" "x" "a" "2")",
         object({{"a", text("2")}, {"b", text("x")}})},
        {"keys differ by case", R"("A" "1" "a" "2")", object({{"A", text("1")}, {"a", text("2")}})},
        {"an escaped quote stays in the token", R"("k" "x\"y")", object({{"k", text("x\\\"y")}})},
        {"doubled backslashes become single", R"("k" "C:\\Games" "j" "\\\\")",
         object({{"k", text("C:\\Games")}, {"j", text("\\\\")}})},
        {"other escapes mean nothing", R"("k" "a\nb\tc")", object({{"k", text("a\\nb\\tc")}})},
        {"an empty value", R"("k" "")", object({{"k", text("")}})},
        {"a section", R"("k" { "a" "b" } "z" "1")", object({{"k", object({{"a", text("b")}})}, {"z", text("1")}})},
        {"an empty section", R"("k" {})", object({{"k", object({})}})},
        {"a section without a key is thrown away", R"({ "a" "b" })", object({})},
        {"a keyless section inside one", R"("k" { { "x" "y" } "a" "b" })", object({{"k", object({{"a", text("b")}})}})},
        {"a stray close brace ends the parse", R"("a" "b" } "c" "d")", object({{"a", text("b")}})},
        {"a trailing key is dropped", R"("a" "b" "c")", object({{"a", text("b")}})},
        {"a key before a close brace is dropped", R"("k" { "a" "b" "c" } "z" "1")",
         object({{"k", object({{"a", text("b")}})}, {"z", text("1")}})},
        {"an unclosed section ends with the text", R"("a" { "b" "c")", object({{"a", object({{"b", text("c")}})}})},
        {"unclosed sections nest", R"("a" { "b" { "c" "d")",
         object({{"a", object({{"b", object({{"c", text("d")}})}})}})},
        {"an unterminated value is dropped", R"("k" { "a" "b)", object({{"k", object({})}})},
        {"the text ends right after a backslash", "\"k\" \"a\\", object({})},
        {"words inside a line comment still count", "// \"x\" \"y\"\n\"a\" \"b\"",
         object({{"x", text("y")}, {"a", text("b")}})},
        {"unquoted words give nothing", "key value\nnumber 12 #include \"\"", object({})},
        {"a line break inside quotes is kept", "\"k\" \"two\nlines\"", object({{"k", text("two\nlines")}})},
        {"empty text", "", object({})},
        {"a duplicate section replaces a text", R"("a" "1" "a" { "x" "y" })", object({{"a", object({{"x", text("y")}})}})},
    };
    // A parse that ended in an error compares unequal to every tree, so success needs no separate
    // check.
    for (const Case& c : cases) EXPECT_EQ(parse_vdf(c.input), c.expected) << c.name;
}

TEST(Vdf, InsertKeepsTheFirstPositionAndLookupsFollowTheirCaseRule) {
    VdfNode o = object({});
    vdf_insert(o, "b", text("1"));
    vdf_insert(o, "a", text("2"));
    // The second "b" overwrites the value at index 0; appending it instead would leave three
    // entries.
    vdf_insert(o, "b", text("3"));
    EXPECT_EQ(o, object({{"b", text("3")}, {"a", text("2")}}));

    VdfNode tree = parse_vdf(R"("AppState" { "appid" "440" "Name" { "x" "y" } "apps" "1" "APPS" "2" })").value();
    const VdfNode* state = vdf_find(tree, "AppState");
    // The lookups below dereference state, so a null has to end the test here.
    ASSERT_TRUE(state);
    EXPECT_EQ(vdf_find(tree, "appstate"), nullptr);
    EXPECT_EQ(vdf_text(*state, "appid"), "440");
    EXPECT_EQ(vdf_text(*state, "Name"), "");  // an object where a text is wanted counts as empty
    EXPECT_EQ(vdf_text(*state, "missing"), "");
    ASSERT_TRUE(vdf_find_nocase(*state, "APPS"));
    EXPECT_EQ(vdf_find_nocase(*state, "APPS")->text, "1");  // the first entry that matches
    // The node's own text equals the name, but a text node has no entries to search.
    EXPECT_EQ(vdf_find(text("x"), "x"), nullptr);
}

// Steam's files nest a handful of levels; anything past the bound ends the reading with an error
// however the nesting is made up, and at once: the text is never looked at in whole.
TEST(Vdf, NestingPastTheBoundIsAnError) {
    // Leaves all n sections open, so whatever is appended lands at depth n: keyed(2) gives
    // "k"{"k"{.
    auto keyed = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "\"k\"{";
        return s;
    };
    // The number is spelled out while the inputs use kVdfMaxDepth, so the two have to agree on 64.
    const std::string kError = "its sections are nested deeper than 64";
    struct Case {
        const char* label;
        std::string input;
        // Depth is what counts, not the number of sections: 64 opened, 64 closed and 64 opened
        // again makes 128 sections, yet no more than 64 are open at once.
        bool ok;
    } cases[] = {
        {"keyed sections at the bound", keyed(kVdfMaxDepth) + R"("leaf" "x")", true},
        {"keyed sections past the bound", keyed(kVdfMaxDepth + 1) + R"("leaf" "x")", false},
        {"keyless sections at the bound", std::string(kVdfMaxDepth, '{'), true},
        {"keyless sections past the bound", std::string(kVdfMaxDepth + 1, '{'), false},
        {"a keyless section past the bound inside keyed ones", keyed(kVdfMaxDepth) + "{", false},
        {"keyed sections past the bound, closed again", keyed(kVdfMaxDepth + 1) + std::string(kVdfMaxDepth + 1, '}'),
         false},
        {"deep but closed before the next", keyed(kVdfMaxDepth) + std::string(kVdfMaxDepth, '}') + keyed(kVdfMaxDepth),
         true},
        {"32 MB of open braces", std::string(size_t(32) << 20, '{'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto tree = parse_vdf(c.input);
        // Has to stop the test on a mismatch, because error() may only be called on a result
        // without a value.
        ASSERT_EQ(tree.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(tree.error(), kError);
        }
    }
    // At the bound the innermost entry is still there.
    auto tree = parse_vdf(keyed(kVdfMaxDepth) + R"("leaf" "x")");
    ASSERT_TRUE(tree.has_value());
    const VdfNode* n = &*tree;
    // Each step goes down one section, so after 64 steps n is the innermost one.
    for (size_t i = 0; i < kVdfMaxDepth; ++i) n = vdf_find(*n, "k");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, object({{"leaf", text("x")}}));
}

// What reading hands on, in order: unclosed sections close at the end, a stray close brace ends
// it all, keyless sections and dropped keys give nothing.
TEST(Vdf, TheVisitorSeesTheEntriesInOrder) {
    // Flattens the calls into one string, which makes their order comparable. A close carries no
    // key, so nesting shows only through the position of the braces.
    struct Recorder final : VdfVisitor {
        std::string seen;
        void text(std::string key, std::string value) override { seen += key + "=" + value + " "; }
        void open(std::string key) override { seen += key + "{ "; }
        void close() override { seen += "} "; }
    };
    struct Case {
        std::string input, seen;
    } cases[] = {
        {R"("a" "1" "s" { "b" "2" } "c" "3")", "a=1 s{ b=2 } c=3 "},
        {R"("s" { "t" { "b" "2")", "s{ t{ b=2 } } "},
        {R"("a" "1" } "b" "2")", "a=1 "},
        {R"({ "x" "y" { } } "k" { "dropped" } "z" "1")", "k{ } z=1 "},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, since seen only grows.
        Recorder r;
        // Input cut short or ended by a stray brace still counts as a successful read.
        ASSERT_TRUE(read_vdf(c.input, r).has_value()) << c.input;
        EXPECT_EQ(r.seen, c.seen) << c.input;
    }
}

TEST(Vdf, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(decode_utf8_lossy("plain \xc3\xa9"), "plain \xc3\xa9");
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(decode_utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // The byte e9 would start a three-byte sequence, but n cannot continue it, so one byte is
    // replaced and the n survives.
    EXPECT_EQ(parse_vdf(decode_utf8_lossy("\"n\" \"G\xe9nial\"")), object({{"n", text("G\xef\xbf\xbdnial")}}));
}

}  // namespace
