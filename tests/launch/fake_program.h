#pragma once
// The fake program (tests/tools/fake_program.cpp) installed under any name, with its behaviour,
// and the runs it recorded.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

struct FakeBehaviour {
    int exit_code = 0;
    int sleep_ms = 0;
    bool ignore_term = false;
    std::string print;
    std::string record;  // host path of the record file; empty for none
    std::string stderr_text;
    std::string touch;  // host path of a file the program creates; empty for none
    bool window = false;  // an X window that ends the program when asked to close
};

inline FakeBehaviour fake_exit(int code) {
    FakeBehaviour b;
    b.exit_code = code;
    return b;
}
inline FakeBehaviour fake_sleep(int ms, bool ignore_term = false) {
    FakeBehaviour b;
    b.sleep_ms = ms;
    b.ignore_term = ignore_term;
    return b;
}

struct FakeRun {
    std::vector<std::string> argv;
    std::string cwd;
    std::map<std::string, std::string> env;
    int pid = 0;
};

inline std::string fake_program_binary() { return std::string(URVO_TEST_TOOLS_DIR) + "/fake_program"; }

// Copies the fake program to the host path (an executable file of that name) with its side file.
inline void install_fake_program(const std::string& path, const FakeBehaviour& b) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    // Through a new file and a rename: the old copy may still be running.
    fs::copy_file(fake_program_binary(), path + ".new", fs::copy_options::overwrite_existing);
    ::chmod((path + ".new").c_str(), 0755);
    fs::rename(path + ".new", path);
    std::ofstream side(path + ".fake", std::ios::trunc);
    // Ignoring SIGTERM comes first, so a recorded run is already deaf to it.
    if (b.ignore_term) side << "ignore_term\n";
    if (!b.record.empty()) side << "record " << b.record << "\n";
    if (!b.print.empty()) side << "print " << b.print << "\n";
    if (!b.stderr_text.empty()) side << "stderr " << b.stderr_text << "\n";
    if (!b.touch.empty()) side << "touch " << b.touch << "\n";
    if (b.sleep_ms > 0) side << "sleep_ms " << b.sleep_ms << "\n";
    if (b.window) side << "window\n";
    side << "exit " << b.exit_code << "\n";
}

// The runs recorded so far, oldest first.
inline std::vector<FakeRun> read_fake_runs(const std::string& record_path) {
    std::vector<FakeRun> runs;
    std::ifstream in(record_path);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        FakeRun r;
        r.argv = j["argv"].get<std::vector<std::string>>();
        r.cwd = j["cwd"].get<std::string>();
        r.env = j["env"].get<std::map<std::string, std::string>>();
        r.pid = j["pid"].get<int>();
        runs.push_back(std::move(r));
    }
    return runs;
}
