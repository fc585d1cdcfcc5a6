#include "support/fixtures.h"

#include <dirent.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/datadir.h"
#include "core/log.h"
#include "core/save_queue.h"
#include "gfx/picture_cache.h"

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "urvo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // A save still waiting for the writer may be headed for this folder.
    wait_for_saves();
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

ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(mode_t(mask))) {}

ScopedUmask::~ScopedUmask() { ::umask(mode_t(old_)); }

int mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

ScopedDataDir::ScopedDataDir() : old_(data_dir()) {
    override_data_dir(dir_.path());
    open_log();
}

ScopedDataDir::~ScopedDataDir() {
    wait_for_saves();
    override_data_dir(old_);
    open_log();
}

FakeClock::FakeClock() : sys_(std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + std::chrono::hours(21)) {
    set_clock_source(this);
}

FakeClock::~FakeClock() {
    // The picture threads and the save writer read the clock for their log lines' times: they
    // are done with this one before it goes, not only once the test has ended.
    (void)wait_for_pictures();
    wait_for_saves();
    set_clock_source(nullptr);
}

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

std::optional<LocalTime> FakeClock::local_seconds(int64_t unix_seconds) {
    // UTC over every year an int holds, as the system calendar reaches; the date by the usual
    // days-to-civil steps, since the standard calendar types end at year 32767.
    int64_t days = unix_seconds / 86400, secs = unix_seconds % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year > std::numeric_limits<int>::max() || year < std::numeric_limits<int>::min()) return std::nullopt;
    const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
    return LocalTime{int(year), int(month), int(day), int(secs / 3600), int(secs / 60 % 60), int(secs % 60), 0,
                     int(weekday), 0};
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string read_saved(const std::string& host_path) {
    wait_for_saves();
    return read_text(host_path);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> names_as_read(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error("cannot list " + folder);
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

void make_scattered_entries(const std::string& folder, int n, bool folders, std::string (*name)(int index)) {
    std::filesystem::create_directories(folder);
    // 7919 is a prime, so for any n that is not a multiple of it k * 7919 mod n visits every index once.
    for (int k = 0; k < n; ++k) {
        const std::string path = folder + "/" + name(int((int64_t(k) * 7919) % n));
        if (folders)
            std::filesystem::create_directory(path);
        else
            write_text(path, "");
    }
}
