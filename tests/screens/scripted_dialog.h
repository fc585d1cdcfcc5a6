#pragma once
// A file dialog answered by script: the only folder on PATH holds a zenity that records its
// arguments, prints the prepared answer and exits with the prepared code.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

class ScriptedDialog {
public:
    ScriptedDialog() : path_("PATH", dir_.path()) {
        write_text(dir_ / "zenity", "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_ / "args" + "\"\n"
                                    "/bin/cat \"" + dir_ / "answer" + "\"\n"
                                    "exit $(/bin/cat \"" + dir_ / "code" + "\")\n");
        ::chmod((dir_ / "zenity").c_str(), 0755);
        answer({}, 1);
    }
    // The host paths the user picks; code 1 is a cancel.
    void answer(const std::vector<std::string>& paths, int code = 0) {
        std::string text;
        for (const std::string& p : paths) text += p + "\n";
        write_text(dir_ / "answer", text);
        write_text(dir_ / "code", std::to_string(code));
        std::filesystem::remove(dir_ / "args");
    }
    bool shown() const { return std::filesystem::exists(dir_ / "args"); }
    std::string args() const { return shown() ? read_text(dir_ / "args") : ""; }

private:
    TempDir dir_;
    ScopedEnv path_;
};

