/*
 * Downloads the PS3 firmware by running curl as a child process, one run for each step: the update
 * lists, a header query for the size, then the file itself. download_firmware runs on a worker and
 * calls run_download, which sends its curl runs through run_curl. The FirmwareJob record carries
 * the phase, the total, the cancel flag and the live curl process between that worker and the UI,
 * which polls with firmware_download_status and stops with cancel_firmware_download. The bytes
 * collect in a partial file that outlives a dropped connection, and it takes the target's name
 * once its length and first bytes have passed the checks.
 */
#include "launch/firmware_download.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <thread>

#include "app/workers.h"
#include "core/lines.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

using std::chrono::milliseconds;

std::mutex g_settings_lock;
// Empty until the first firmware_settings or set_firmware_settings call, and read or written under
// g_settings_lock. Once it is filled, later changes to the environment variables have no effect.
std::optional<FirmwareSettings> g_settings;

FirmwareSettings settings_from_env() {
    auto value = [](const char* name, std::string fallback) {
        auto v = env_var(name);
        return v && !v->empty() ? *v : fallback;
    };
    return FirmwareSettings{
        value("URVO_PS3_UPDATE_HOST", "fus01.ps3.update.playstation.net"),
        value("URVO_PS3_UPDATE_DOMAIN", "ps3.update.playstation.net"),
        value("URVO_PS3_SUPPORT_PAGE", "https://www.playstation.com/en-us/support/hardware/ps3/system-software/"),
    };
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Each line that is not blank replaces the one before, so text made of blank lines gives an empty
// string. With -sS curl prints no progress, which leaves its error text as what is found here.
std::string last_nonblank_line(std::string_view text) {
    std::string_view last;
    for (std::string_view line : split_lines(text, {.cr = LineSplit::Cr::Always}))
        if (std::string_view t = trim_white_space(line); !t.empty()) last = t;
    return std::string(last);
}

// Exit codes the user can act on get a plain sentence. The rest keep the number, and the detail
// shortened at 160 when there is one: code 52 with no detail gives "The download failed (curl
// error 52)."
std::string curl_message(int code, std::string_view detail) {
    switch (code) {
        case 6: return "Sony's server could not be found. Check that this PC is online.";
        case 7: return "Sony's server did not answer. Check your internet connection or firewall.";
        case 18:
        case 56: return "The connection dropped during the download.";
        case 22: return "Sony's server refused the request.";
        case 23: return "The file could not be written. Is the disk full?";
        case 28: return "The connection to Sony timed out.";
        case 35:
        case 60: return "A secure connection to Sony could not be made.";
    }
    if (detail.empty()) return fmt::format("The download failed (curl error {}).", code);
    return fmt::format("The download failed (curl {}: {}).", code, utf8_prefix(detail, 160));
}

// Bytes that are not valid UTF-8 become an empty string. An update list like that then names no
// firmware, and an error detail like that leaves curl_message with the bare code.
std::string as_text(std::string bytes) { return is_valid_utf8(bytes) ? std::move(bytes) : std::string(); }

// The cancel flag wins over the message: ending curl by force makes its run fail with an ordinary
// error, which would otherwise be shown for a stop the user asked for. Flag and phase are handled
// under one lock, so a cancel cannot slip in between.
void fail(FirmwareJob& job, std::string message) {
    auto state = job.lock();
    state->phase = PhaseFailed{state->cancelled ? std::string("Download cancelled.") : std::move(message)};
}

// A file that cannot be looked up gives no value, which run_download keeps apart from an empty
// file of size 0.
std::optional<uint64_t> file_size(const std::string& path) {
    auto info = file_info(path);
    if (!info) return std::nullopt;
    return info->size;
}

// There is no --fail here, so an HTTP error page comes back as ordinary text and is searched for
// an address like a list. curl restarts --max-time at each retry, so three tries could take 75
// seconds; the 60 seconds given to run_curl bound them all together.
std::vector<std::string> list_args(const std::string& url) {
    return {"-sS", "-L", "--max-time", "25", "--retry", "2", "-A", std::string(kFirmwareUserAgent), url};
}

// -I asks for the headers without the body. Because -L follows redirects, the answer can hold
// several header blocks, which content_length_in sorts out.
std::vector<std::string> size_args(const std::string& url) {
    return {"-sS", "-I", "-L", "--max-time", "20", "-A", std::string(kFirmwareUserAgent), url};
}

// "-C -" makes curl continue at the partial file's present length. --fail turns an HTTP error into
// exit code 22 and keeps the error page out of the partial file. A slow link may need hours, so
// instead of --max-time the transfer ends when it stays under 1024 bytes per second for 60
// seconds.
std::vector<std::string> download_args(const std::string& partial_host, const std::string& url) {
    return {"-sS", "--fail", "-L", "--proto-redir", "=http,https", "--max-redirs", "5", "-C", "-", "--retry", "4",
            "--retry-delay", "3", "--connect-timeout", "20", "--speed-limit", "1024", "--speed-time", "60",
            "--max-filesize", std::to_string(kFirmwareMaxSize), "-A", std::string(kFirmwareUserAgent), "-o",
            partial_host, url};
}

// The transfer passed the firmware's size limit: curl refused a size announced over it (its exit
// code 63), or the system stopped it at the limit when no size was announced.
bool too_large(const CurlError& e, const std::string& partial) {
    if (e.exit_code == 63) return true;
    auto info = file_info(partial);
    // Equality counts as too large, because a file stopped by the system at the limit ends there
    // and does not grow past it.
    return info && info->size >= kFirmwareMaxSize;
}

// The server would not continue at the partial file's size: exit 33, or (curl 7.88) exit 22 with
// HTTP 416, which a partial already as long as the file gets.
bool range_refused(const CurlError& e) {
    return e.exit_code == 33 || (e.exit_code == 22 && e.detail.find("416") != std::string::npos);
}

// Returns with the job in PhaseSaved or PhaseFailed. The partial file is deleted when it can't be
// continued or isn't a firmware, and kept when the transfer merely broke off, so the next attempt
// carries on from there. The job's lock is taken for single steps and not held across run_curl,
// which takes it itself.
void run_download(const FirmwareDownloadRequest& req) {
    FirmwareJob& job = *req.job;
    const std::string folder = parent_dir(req.target);
    if (auto made = create_dirs(folder); !made)
        return fail(job, fmt::format("Could not create {}: {}", shown_path(folder), made.error()));

    // The firmware's address, from the first update list that names one.
    std::string pending = "Sony's update list did not name a firmware file.";
    std::optional<std::string> url;
    // The first list with an accepted address ends the loop. When none has one, the user sees the
    // reason from the last list tried: if "us" times out and "jp" answers without an address, the
    // message is the one about naming no file.
    for (const std::string& list : req.list_urls) {
        if (is_download_cancelled(job)) return fail(job, pending);
        auto text = run_curl(req.curl, list_args(list), job, 60, kUpdateListMaxBytes);
        // A list that runs on past the limit names no firmware.
        if (!text && text.error().too_long) {
            pending = "Sony's update list did not name a firmware file.";
            continue;
        }
        if (!text) {
            pending = text.error().message;
            continue;
        }
        if ((url = firmware_url_in_list(*text, req.url_check))) break;
        pending = "Sony's update list did not name a firmware file.";
    }
    if (!url) return fail(job, pending);

    // Its size; without one only the size minimum and the file's first bytes are checked.
    if (auto headers = run_curl(req.curl, size_args(*url), job, 40))
        if (auto length = content_length_in(*headers)) job.lock()->total = *length;
    // A failed size query is not an error, so without this check a cancel during it would go
    // unnoticed until the transfer had been prepared.
    if (is_download_cancelled(job)) return fail(job, "Download cancelled.");
    const uint64_t total = job.lock()->total;

    const auto partial_size = file_size(req.partial);
    // A partial longer than the server's file cannot be its beginning, so the transfer starts from
    // nothing. partial_size keeps the old, larger value, which also makes "whole" false below.
    if (total != 0 && partial_size && *partial_size > total) (void)remove_file(req.partial);
    job.lock()->phase = PhaseTransferring{};
    // A partial file that is already whole (the launcher closed between curl's end and the
    // rename) would only be refused by the server: it goes straight to the checks.
    const bool whole = total != 0 && partial_size && *partial_size == total;
    if (!whole) {
        const std::string partial_host = host_argument(req.partial);
        // Shared by both tries: once the partial is deleted, the same "-C -" starts at byte 0. The
        // run may take 14400 seconds, four hours. The size limit is given to curl in its arguments
        // and again to run_curl, which covers a server that announces no size.
        auto fetch = [&] {
            return run_curl(req.curl, download_args(partial_host, *url), job, 14400, kUpdateListMaxBytes,
                            kFirmwareMaxSize);
        };
        auto fetched = fetch();
        // A refused continuation gets one fresh start; a second refusal falls through to the error
        // below. The cancel check keeps the partial file of a user who has just stopped the
        // download.
        if (!fetched && range_refused(fetched.error()) && !is_download_cancelled(job)) {
            (void)remove_file(req.partial);
            fetched = fetch();
        }
        // Tested before the general failure because this partial must go: kept, it would make the
        // next attempt continue at the limit and fail again.
        if (!fetched && too_large(fetched.error(), req.partial)) {
            (void)remove_file(req.partial);
            return fail(job, curl_message(63, "curl: (63) Maximum file size exceeded"));
        }
        if (!fetched) return fail(job, fetched.error().message);
    }

    // The checks.
    std::optional<uint64_t> size;  // of a partial file that starts like a firmware
    // The size stays empty when the file cannot be opened, is shorter than min_size, or does not
    // begin with "SCEUF". The length is tested first, so the first bytes are read just from a file
    // that is long enough.
    if (auto file = ReadOnlyFile::open(req.partial); file && file->size() >= req.min_size && file->read_at(0, 5) == "SCEUF")
        size = file->size();
    if (!size) {
        (void)remove_file(req.partial);
        return fail(job, "The downloaded file is not a complete PS3 firmware. Please try again.");
    }
    // The beginning is right but bytes are missing, so the partial stays on disk and the next
    // attempt asks for the rest. With an unknown total this comparison is skipped.
    if (total != 0 && *size != total) return fail(job, "The download is incomplete. Press Try again to continue it.");
    // The previous target is removed only after its replacement has passed the checks, so a failed
    // download leaves it in place.
    if (is_file(req.target)) (void)remove_file(req.target);
    if (auto moved = rename_path(req.partial, req.target); !moved) return fail(job, firmware_save_error(moved.error()));
    // Set after the rename, so whoever sees PhaseSaved can look for the file at its final path.
    job.lock()->phase = PhaseSaved{req.target};
}

}  // namespace

// Returns a copy, so callers can go on using it while another thread replaces the settings.
FirmwareSettings firmware_settings() {
    std::lock_guard lock(g_settings_lock);
    if (!g_settings) g_settings = settings_from_env();
    return *g_settings;
}

void set_firmware_settings(FirmwareSettings settings) {
    std::lock_guard lock(g_settings_lock);
    g_settings = std::move(settings);
}

std::vector<std::string> update_list_urls(std::string_view host) {
    std::vector<std::string> out;
    for (const char* region : {"us", "eu", "uk", "jp"})
        out.push_back(fmt::format("http://{}/update/ps3/list/{}/ps3-updatelist.txt", host, region));
    return out;
}

// The request is taken by value: the worker has its own strings and a share in the job, which
// stays alive even if the UI lets go of it. Without a job there is nowhere to report to, so
// nothing is started.
void download_firmware(FirmwareDownloadRequest request) {
    if (!request.job) return;
    try {
        run_download(request);
    } catch (const std::exception& e) {
        // The panel must not wait for ever on a job that can no longer end by itself.
        log_panic(e.what());
        fail(*request.job, e.what());
    }
}

// Polls curl every 150 ms instead of blocking on it. The process handle lives in the job, so the
// UI thread can end it between two looks, and the lock is free while this thread sleeps.
std::expected<std::string, CurlError> run_curl(const std::string& program, const std::vector<std::string>& args,
                                               FirmwareJob& job, uint64_t limit_seconds, size_t max_output,
                                               std::optional<uint64_t> max_file_size) {
    auto started = spawn_piped(program, args, true, max_file_size);
    if (!started)
        return std::unexpected(CurlError{std::nullopt,
                                         fmt::format("Windows could not run curl.exe ({}). It is part of Windows 10 "
                                                     "version 1803 and later.",
                                                     started.error().text),
                                         {}});
    // Both pipes are drained while curl runs, so it never stalls on a full one. The readers own
    // what they fill, so a reader left behind never writes into freed memory.
    // An answer that runs on past the limit is not read further: curl is ended instead.
    auto out = std::make_shared<std::string>();
    auto err = std::make_shared<std::string>();
    // Set by either reader thread and read by the polling loop, hence atomic; shared, so that a
    // detached reader can still write to it.
    auto too_long = std::make_shared<std::atomic<bool>>(false);
    auto reader = [max_output, too_long](std::shared_ptr<std::string> text, PipeReader pipe) {
        return [max_output, too_long, text = std::move(text), pipe = std::move(pipe)]() mutable {
            *text = pipe.read_to_end(max_output);
            // An output of exactly max_output bytes is still accepted; one byte more sets the
            // flag.
            if (text->size() > max_output) *too_long = true;
        };
    };
    std::optional<JoinedWorker> out_reader, err_reader;
    try {
        out_reader.emplace(reader(out, std::move(started->out)));
        err_reader.emplace(reader(err, std::move(started->err)));
    } catch (const std::system_error& e) {
        // curl is ended before the join: the first reader returns when its pipe closes, and a
        // running curl would keep that open.
        started->process.end_by_force();
        if (out_reader) out_reader->join();
        return std::unexpected(CurlError{std::nullopt, e.what(), {}});
    }
    {
        auto state = job.lock();
        state->curl = std::move(started->process);
        // A cancel that came before the handle was stored found no process to end. Storing the
        // handle and testing the flag under one lock closes that gap: either the cancel finds
        // curl, or this line sees the cancel.
        if (state->cancelled) state->curl->end_by_force();
    }

    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(limit_seconds);
    std::optional<int> code;
    for (;;) {
        bool lost = false, ended = false;
        {
            auto state = job.lock();
            // An empty handle means the process was taken out of the record elsewhere. Its pipes
            // may still be open, so the readers are detached below instead of joined, which could
            // block.
            if (!state->curl) {
                lost = true;
            } else if (!state->curl->running()) {
                ended = true;
                code = state->curl->exit_code();
                state->curl.reset();
            } else if (*too_long || std::chrono::steady_clock::now() - start > limit) {
                state->curl->end_by_force();  // its exit code 1 is read on the next turn
            }
        }
        if (lost) {
            out_reader->detach();
            err_reader->detach();
            return std::unexpected(CurlError{std::nullopt, "stopped", {}});
        }
        if (ended) break;
        std::this_thread::sleep_for(milliseconds(150));
    }
    // The readers fill out and err, so both must have finished before either string is used. The
    // joins also make too_long final.
    out_reader->join();
    err_reader->join();
    // Comes before the exit code, because a curl that wrote too much may have ended by itself with
    // code 0 before the loop saw the flag.
    if (*too_long) {
        CurlError e{code, fmt::format("The download failed (curl's answer passed {} bytes).", max_output), {}};
        e.too_long = true;
        return std::unexpected(std::move(e));
    }
    if (!code) return std::unexpected(CurlError{std::nullopt, os_error_text(ECHILD), {}});
    if (*code == 0) return as_text(std::move(*out));
    std::string detail = last_nonblank_line(as_text(std::move(*err)));
    return std::unexpected(CurlError{code, curl_message(*code, detail), std::move(detail)});
}

// Accepts a single http or https address whose host is the domain or lies below it and whose path
// ends in the firmware's file name. Blanks around the text are ignored; blanks or control
// characters inside it refuse it.
bool is_firmware_url(std::string_view text, std::string_view domain) {
    std::string_view t = trim_white_space(text);
    for (size_t pos = 0; pos < t.size();) {
        char32_t c = utf8_next(t, pos);
        if (c < 32 || (c >= 127 && c <= 159) || is_white_space(c)) return false;
        // Quotes, and the brackets and braces curl would expand into a whole set of addresses.
        if (c == '"' || c == '\'' || c == '`' || c == '[' || c == ']' || c == '{' || c == '}') return false;
    }
    std::string_view rest;
    if (t.starts_with("http://"))
        rest = t.substr(7);
    else if (t.starts_with("https://"))
        rest = t.substr(8);
    else
        return false;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A user name in front of the host is cut at the last '@', so that the comparison sees the
    // host curl would contact: "a@b:80" is compared as "b", the port being cut off next.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const std::string host = ascii_lower(authority.substr(0, authority.find(':')));
    const std::string dom = ascii_lower(domain);
    // The added dot makes the match end at a label: for the domain "b.net", the host "a.b.net"
    // passes and "ab.net" does not. An empty domain accepts nothing.
    if (dom.empty() || (host != dom && !host.ends_with("." + dom))) return false;
    // Query and fragment are cut off first, so a file name standing in the query does not count as
    // the path's end.
    return ascii_lower(t.substr(0, t.find_first_of("?#"))).ends_with("/ps3updat.pup");
}

bool is_firmware_url(std::string_view text) { return is_firmware_url(text, firmware_settings().update_domain); }

// Looks through the "key=value" fields between semicolons first, and falls back to loose addresses
// when no field gives one. url_check has the last word in both passes, so a "cdn" field it refuses
// does not end the search.
std::optional<std::string> firmware_url_in_list(std::string_view list,
                                                const std::function<bool(std::string_view)>& url_check) {
    for (std::string_view line : split_lines(list, {.cr = LineSplit::Cr::Always})) {
        size_t start = 0;
        while (start <= line.size()) {
            size_t end = line.find(';', start);
            if (end == std::string_view::npos) end = line.size();
            std::string_view field = line.substr(start, end - start);
            // Moved on before any "continue", so a field without '=' cannot stall the loop. After
            // the last field start is line.size() + 1, which ends it; a line ending in ';' yields
            // one more, empty field, which is skipped.
            start = end + 1;
            // Splits at the first '=', so further ones in an address's query stay in the value.
            size_t eq = field.find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view key = trim_white_space(field.substr(0, eq));
            std::string_view value = trim_white_space(field.substr(eq + 1));
            if (ascii_iequal(key, "cdn") && url_check(value)) return std::string(value);
        }
    }
    // No field: any address in the text, wherever it stands (in quotes, in markup).
    size_t pos = 0;
    // Cuts the text at blanks, quotes, semicolons and angle brackets. "before" marks where the
    // separator starts, while pos already stands behind it, so the piece excludes the separator
    // and the next one begins after it. Neighbouring separators give empty pieces, which fail the
    // test for a scheme.
    while (pos < list.size()) {
        size_t start = pos;
        std::string_view piece;
        for (;;) {
            if (pos >= list.size()) {
                piece = list.substr(start);
                break;
            }
            size_t before = pos;
            char32_t c = utf8_next(list, pos);
            if (is_white_space(c) || c == '"' || c == '\'' || c == ';' || c == '<' || c == '>') {
                piece = list.substr(start, before - start);
                break;
            }
        }
        while (piece.starts_with("CDN=")) piece.remove_prefix(4);
        while (piece.starts_with("cdn=")) piece.remove_prefix(4);
        if ((piece.starts_with("http://") || piece.starts_with("https://")) && url_check(piece)) return std::string(piece);
    }
    return std::nullopt;
}

std::optional<uint64_t> content_length_in(std::string_view headers) {
    std::optional<uint64_t> length;
    for (std::string_view line : split_lines(headers, {.cr = LineSplit::Cr::Always})) {
        // Each response of a redirect chain starts a new block; only the last one's length counts.
        if (line.starts_with("HTTP/")) {
            // With a redirect of length 154 followed by an answer of 200000000, the second number
            // is returned. If the last block has no length the result is empty, not 154.
            length.reset();
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!ascii_iequal(trim_white_space(line.substr(0, colon)), "Content-Length")) continue;
        std::string_view value = trim_white_space(line.substr(colon + 1));
        // from_chars does not accept a leading plus sign.
        if (value.starts_with('+')) value.remove_prefix(1);
        uint64_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole value must be a number: "123abc" stops early and an overflow sets an error,
        // and both are ignored.
        if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) length = n;
    }
    return length;
}

std::string firmware_save_error(std::string_view error) { return fmt::format("Could not save the firmware file: {}", error); }

// Copies the phase and total under the lock and looks at the disk after releasing it, so a slow
// disk does not hold up the worker.
DownloadProgress firmware_download_status(FirmwareDownload& download) {
    DownloadProgress p;
    {
        auto state = download.job->lock();
        p.phase = state->phase;
        p.total = state->total;
    }
    const auto* saved = std::get_if<PhaseSaved>(&p.phase);
    // After the rename the partial file is gone, so its size would read as 0; a saved download is
    // measured at its new path.
    p.bytes_done = file_size(saved ? saved->path : download.partial).value_or(0);

    const MonoTime now = mono_now();
    download.samples.emplace_back(now, p.bytes_done);
    // The sample just added has age 0 and survives, so front and back below exist even after a
    // long pause between polls.
    std::erase_if(download.samples, [&](const auto& s) { return now - s.first > std::chrono::seconds(4); });
    const auto& [t0, b0] = download.samples.front();
    const auto& [t1, b1] = download.samples.back();
    const double seconds = seconds_between(t0, t1);
    // Fewer bytes than before means the partial was deleted and begun again; the unsigned
    // difference would wrap, so the speed stays 0. A lone sample spans 0 seconds and gives 0 too.
    // 10 MiB growing to 18 MiB over 4 seconds gives 2 MiB per second.
    if (seconds > 0 && b1 >= b0) p.speed = double(b1 - b0) / seconds;
    return p;
}

// Leaves the phase alone: the worker notices the flag or the ended curl and sets PhaseFailed
// itself, so the panel sees the end at a later poll.
void cancel_firmware_download(FirmwareJob& job) {
    auto state = job.lock();
    state->cancelled = true;
    if (state->curl) state->curl->end_by_force();
}

bool is_download_cancelled(FirmwareJob& job) {
    return job.lock()->cancelled;
}

std::string download_progress_text(const DownloadProgress& p) {
    constexpr double kMB = 1048576.0;
    std::string text = p.total ? fmt::format("{:.1f} MB of {:.1f} MB", double(p.bytes_done) / kMB, double(p.total) / kMB)
                               : fmt::format("{:.1f} MB", double(p.bytes_done) / kMB);
    // At 1024 bytes per second or less, neither speed nor remaining time is shown, which also
    // keeps the division below away from zero.
    if (p.speed > 1024) {
        text += fmt::format("   -   {:.1f} MB/s", p.speed / kMB);
        // False while the total is unknown (0), so no time is shown then, and the unsigned
        // subtraction cannot wrap.
        if (p.bytes_done < p.total) {
            const double seconds = std::round(double(p.total - p.bytes_done) / p.speed);
            // Seconds are rounded first and minutes rounded up: 59.6 seconds becomes 60 and reads
            // "about 1 min", while 61 seconds reads "about 2 min".
            if (seconds < 60)
                text += fmt::format("   -   {} s left", int64_t(seconds));
            else
                text += fmt::format("   -   about {} min left", int64_t(std::ceil(seconds / 60)));
        }
    }
    return text;
}
