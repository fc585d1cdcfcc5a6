/*
 * Judges graphics cards by their names: which are NVIDIA's, which are Windows' basic display
 * adapters, and which NVIDIA card of a list should be named. Names noted by
 * remember_nvidia_adapter sit in a process-wide list behind a lock, and is_nvidia_name falls back
 * on it when the words in a name settle nothing. pick_nvidia_adapter filters with is_nvidia_name
 * and ranks with model_number, so its answer can change once an adapter has been noted.
 */
#include "launch/gpu.h"

#include <algorithm>
#include <mutex>

#include "core/unicode.h"
#include "core/utf8.h"

// The rules for graphics card names, apart from the probe and the advice: the RPCS3 settings
// writer needs them without the App.

namespace {

// The names of the adapters the system reported with NVIDIA's vendor id; it only grows.
std::mutex g_nvidia_lock;
// Allocated once and never freed, so a thread still running while the process exits cannot touch a
// destroyed vector.
std::vector<std::string>& g_nvidia_names = *new std::vector<std::string>;

std::string trimmed_name(std::string_view s) { return std::string(trim_white_space(s)); }

}  // namespace

void remember_nvidia_adapter(std::string_view name) {
    std::lock_guard lock(g_nvidia_lock);
    if (std::ranges::none_of(g_nvidia_names, [&](const std::string& n) { return ascii_iequal(n, name); }))
        g_nvidia_names.emplace_back(name);
}

uint32_t model_number(std::string_view name) {
    uint32_t best = 0;
    size_t i = 0;
    while (i < name.size()) {
        if (name[i] < '0' || name[i] > '9') {
            ++i;
            continue;
        }
        uint64_t value = 0;
        bool fits = true;
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
            value = value * 10 + uint64_t(name[i] - '0');
            // Pinning the value at the 32-bit maximum keeps the next multiplication by ten inside
            // 64 bits, however long the run of digits is; fits stays false, so such a run never
            // counts.
            if (value > UINT32_MAX) fits = false, value = UINT32_MAX;
        }
        if (fits && value >= 100 && value <= 99999) best = std::max(best, uint32_t(value));
    }
    return best;
}

std::string strip_nvidia_prefix(std::string_view name) {
    std::string_view t = trim_white_space(name);
    if (t.size() >= 7 && (t.starts_with("NVIDIA ") || t.starts_with("Nvidia ") || t.starts_with("nvidia ")))
        return trimmed_name(t.substr(7));
    return std::string(t);
}

bool is_nvidia_name(std::string_view name) {
    std::string lower = unicode_lower(name);
    if (lower.find("nvidia") != std::string::npos || lower.find("geforce") != std::string::npos ||
        lower.starts_with("quadro") || lower.starts_with("tesla") || lower.starts_with("titan"))
        return true;
    std::string_view wanted = trim_white_space(name);
    std::lock_guard lock(g_nvidia_lock);
    return std::ranges::any_of(g_nvidia_names,
                               [&](const std::string& n) { return ascii_iequal(trim_white_space(n), wanted); });
}

bool is_basic_display_name(std::string_view name) {
    std::string lower = unicode_lower(name);
    return lower.find("microsoft basic display") != std::string::npos ||
           lower.find("microsoft basic render") != std::string::npos;
}

std::optional<std::string> pick_nvidia_adapter(const GpuList& names) {
    std::vector<const std::string*> candidates;
    for (const std::string& n : names)
        if (is_nvidia_name(n)) candidates.push_back(&n);
    if (candidates.empty()) return std::nullopt;
    const std::string* chosen = nullptr;
    // These three models win outright over larger numbers: with an RTX 4090 and an RTX 3050
    // listed, the 3050 is chosen.
    for (const std::string* c : candidates) {
        std::string lower = unicode_lower(*c);
        if (lower.find("rtx 2050") != std::string::npos || lower.find("rtx 3050") != std::string::npos ||
            lower.find("rtx 4050") != std::string::npos) {
            chosen = c;
            break;
        }
    }
    if (!chosen) {
        uint32_t best = 0;
        // The first candidate is taken even when its number is 0, and a tie goes to the later one.
        for (const std::string* c : candidates)
            if (uint32_t n = model_number(*c); !chosen || n >= best) {
                chosen = c;
                best = n;
            }
    }
    std::string name = trimmed_name(*chosen);
    if (name.empty()) return std::nullopt;
    return name;
}
