/*
 * Reads a folder laid out like Linux's /sys/class/power_supply, one subfolder per supply and one
 * small text file per value, and reduces it to a mains flag and a charge percentage. Batteries are
 * gathered first; their charge then comes from the energy, charge or capacity files, in that order
 * of preference. A default-made state is returned when no believable percentage comes out.
 */
#include "platform/power_supply.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

std::optional<std::string> read_value(const std::string& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<int64_t> read_number(const std::string& file) {
    auto text = read_value(file);
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number: "85" is taken, while "85%" or a value beyond 64 bits gives
    // nothing.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

std::vector<std::string> supplies(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The sum of now over the sum of full for every battery, when each of them has both.
std::optional<double> summed_share(const std::vector<std::string>& batteries, const char* now, const char* full) {
    int64_t sum_now = 0, sum_full = 0;
    for (const std::string& b : batteries) {
        auto n = read_number(b + "/" + now), f = read_number(b + "/" + full);
        // One battery without a usable pair voids the sum, and the caller tries the next kind of
        // file. Batteries at 30 of 50 and 10 of 30 give 100 * 40 / 80 = 50, so the larger one
        // weighs more.
        if (!n || !f || *n < 0 || *f <= 0) return std::nullopt;
        sum_now += *n;
        sum_full += *f;
    }
    return 100.0 * double(sum_now) / double(sum_full);
}

std::optional<double> mean_capacity(const std::vector<std::string>& batteries) {
    double sum = 0;
    for (const std::string& b : batteries) {
        auto c = read_number(b + "/capacity");
        if (!c || *c < 0) return std::nullopt;
        sum += double(*c);
    }
    return sum / double(batteries.size());
}

}  // namespace

PowerSupplyState read_power_supply(const std::string& folder) {
    std::vector<std::string> batteries;
    bool mains_listed = false, mains_online = false;
    for (const std::string& name : supplies(folder)) {
        const std::string dir = folder + "/" + name;
        const std::string type = read_value(dir + "/type").value_or("");
        if (type == "Mains" || type.starts_with("USB")) {
            mains_listed = true;
            if (read_number(dir + "/online") == 1) mains_online = true;
        } else if (type == "Battery") {
            // Scope "Device" marks the battery of a peripheral such as a wireless mouse. A missing
            // scope or present file compares unequal, so that battery is kept.
            if (read_value(dir + "/scope") == "Device") continue;
            if (read_number(dir + "/present") == 0) continue;
            batteries.push_back(dir);
        }
    }
    if (batteries.empty()) return {};

    std::optional<double> percent = summed_share(batteries, "energy_now", "energy_full");
    if (!percent) percent = summed_share(batteries, "charge_now", "charge_full");
    if (!percent) percent = mean_capacity(batteries);
    if (!percent || !std::isfinite(*percent)) return {};
    const long rounded = std::lround(*percent);
    // 100.4 rounds to 100 and passes; 100.5 becomes 101 and the reading is dropped, not capped.
    if (rounded > 100) return {};

    bool on_mains = mains_online;
    if (!mains_listed)
        on_mains = std::any_of(batteries.begin(), batteries.end(), [](const std::string& b) {
            auto status = read_value(b + "/status");
            return status == "Charging" || status == "Full";
        });
    return PowerSupplyState{uint8_t(on_mains ? 1 : 0), uint8_t(rounded)};
}
