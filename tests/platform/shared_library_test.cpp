/*
 * Checks loading a library at run time and binding its functions by name: a failed open returns
 * the error itself, while a failed bind nulls the pointer and keeps its message for error().
 */
#include "platform/linux/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SharedLibrary, AMissingLibraryIsAnErrorThatNamesIt) {
    auto library = SharedLibrary::open("liburvo-not-installed.so.7");
    ASSERT_FALSE(library);
    EXPECT_NE(library.error().find("liburvo-not-installed.so.7 could not be loaded"), std::string::npos)
        << library.error();
}

TEST(SharedLibrary, FunctionsAreFoundAndAMissingOneIsNamed) {
    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    decltype(::strlen)* length = nullptr;
    library->bind(length, "strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(library->error(), "");

    // Starts non-null, so the check below proves that bind clears the pointer on failure instead
    // of leaving it untouched.
    decltype(::strlen)* missing = &::strlen;
    library->bind(missing, "urvo_no_such_function");
    EXPECT_EQ(missing, nullptr);
    // A later failure does not hide the first one.
    decltype(::strlen)* other = nullptr;
    library->bind(other, "urvo_other_missing_function");
    // Searching back from position 0 matches only a prefix.
    EXPECT_EQ(library->error().rfind("libc.so.6 has no function urvo_no_such_function", 0), 0u) << library->error();
}

}  // namespace
