#include "support/fixtures.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/datadir.h"
#include "core/log.h"

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "urvo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* v = getenv(name_.c_str())) old_ = v;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedDataDir::ScopedDataDir() : old_(data_dir()) {
    override_data_dir(dir_.path());
    open_log();
}

ScopedDataDir::~ScopedDataDir() {
    override_data_dir(old_);
    open_log();
}

FakeClock::FakeClock() : sys_(std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + std::chrono::hours(21)) {
    set_clock_source(this);
}

FakeClock::~FakeClock() { set_clock_source(nullptr); }

LocalTime FakeClock::local(SysTime t) {
    // Fake local time is UTC, so tests do not depend on the machine's time zone.
    using namespace std::chrono;
    auto day = floor<days>(t);
    year_month_day ymd(day);
    hh_mm_ss hms(floor<milliseconds>(t - day));
    return LocalTime{int(ymd.year()),         int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                     int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()),
                     int(hms.subseconds().count()), int(weekday(day).c_encoding()), 0};
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}
