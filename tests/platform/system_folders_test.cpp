// The Windows folder the fonts and sounds are looked up in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system_folders.h"
#include "support/fixtures.h"

namespace {

// A WINDIR that is unset, empty or not valid UTF-8 is passed over for SystemRoot, and an unset or
// empty SystemRoot for the fixed folder: the bytes FF FE beside D:\WinNT give D:\WinNT.
TEST(SystemFolders, TheWindowsFolderFromWindirThenSystemRootThenDriveC) {
    struct Case {
        const char* what;
        std::optional<std::string> windir, system_root;
        const char* folder;
    } cases[] = {
        {"both set", "E:\\W", "D:\\WinNT", "E:\\W"},
        {"WINDIR unset", std::nullopt, "D:\\WinNT", "D:\\WinNT"},
        {"neither", std::nullopt, std::nullopt, "C:\\Windows"},
        {"WINDIR not valid text", "\xff\xfe", "D:\\WinNT", "D:\\WinNT"},
        {"WINDIR empty, as Windows has none", "", "D:\\WinNT", "D:\\WinNT"},
        {"both empty", "", "", "C:\\Windows"},
    };
    for (const Case& c : cases) {
        // Both variables are given in every case, so values from the machine running the test
        // can't decide the result.
        ScopedEnv windir("WINDIR", c.windir);
        ScopedEnv system_root("SystemRoot", c.system_root);
        EXPECT_EQ(windows_folder(), c.folder) << c.what;
    }
}

}  // namespace
