#pragma once
// File dialogs answered by a script: a zenity on PATH that records its arguments and gives the
// prepared answer. ScriptedDialog answers every dialog alike; QueuedDialogs answers the Nth dialog
// with the Nth queued answer.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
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

// The Nth dialog shown records its arguments and gives the Nth queued answer (host paths, one a
// line) with its exit code; a dialog past the queue is cancelled. The folder it lives in goes first
// on PATH (or is the whole PATH).
class QueuedDialogs {
public:
    // With rest_of_path, the folder is put before it; without, it is the only folder on PATH.
    explicit QueuedDialogs(std::optional<std::string> rest_of_path = std::nullopt)
        : path_("PATH", rest_of_path ? dir_.path() + ":" + *rest_of_path : dir_.path()) {
        const std::string d = dir_.path();
        write_text(dir_ / "zenity", "#!/bin/sh\n"
                                    "n=$(/bin/cat \"" + d + "/count\")\n"
                                    "echo $((n + 1)) > \"" + d + "/count\"\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + d + "/args.$n\"\n"
                                    "[ -f \"" + d + "/answer.$n\" ] || exit 1\n"
                                    "/bin/cat \"" + d + "/answer.$n\"\n"
                                    "exit $(/bin/cat \"" + d + "/code.$n\")\n");
        ::chmod((dir_ / "zenity").c_str(), 0755);
        write_text(dir_ / "count", "0");
    }
    const std::string& folder() const { return dir_.path(); }
    // Queues the answer of the next dialog not yet answered.
    void answer(const std::string& host_path) { queue(host_path + "\n", 0); }
    void cancel() { queue("", 1); }
    // How many dialogs were shown, and the arguments the Nth one (from 0) got, one a line.
    int shown() const { return std::stoi(read_text(dir_ / "count")); }
    std::string args(int n) const { return read_text(dir_ / ("args." + std::to_string(n))); }

private:
    void queue(const std::string& text, int code) {
        write_text(dir_ / ("answer." + std::to_string(queued_)), text);
        write_text(dir_ / ("code." + std::to_string(queued_)), std::to_string(code));
        ++queued_;
    }
    TempDir dir_;
    ScopedEnv path_;
    int queued_ = 0;
};
