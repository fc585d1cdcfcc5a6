#pragma once
// Downloading the PS3 system software from Sony's update service through curl. The download runs
// on a worker of its own; it shares one locked record, the FirmwareJob, with the UI, which polls
// it on a timer. Nothing here touches the App.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/locked.h"
#include "core/version.h"
#include "platform/clock.h"
#include "platform/process.h"

// How far a firmware download is.
struct PhaseLocating {};  // reading the update lists and asking for the file's size
struct PhaseTransferring {};
struct PhaseSaved {
    std::string path;
};
struct PhaseFailed {
    std::string message;
};
using DownloadPhase = std::variant<PhaseLocating, PhaseTransferring, PhaseSaved, PhaseFailed>;

// A snapshot of a running download, as the firmware panel shows it.
struct DownloadProgress {
    DownloadPhase phase;
    uint64_t bytes_done = 0;
    uint64_t total = 0;  // 0 while unknown
    double speed = 0;    // bytes per second
};

// Where the firmware comes from. Built-in defaults, each replaced by its environment variable when
// that is set and not empty (URVO_PS3_UPDATE_HOST, URVO_PS3_UPDATE_DOMAIN, URVO_PS3_SUPPORT_PAGE),
// read once; never stored in config.json.
struct FirmwareSettings {
    std::string update_host;    // host (and port) serving the update lists
    std::string update_domain;  // firmware addresses must lie on it or below it
    std::string support_page;   // Sony's PS3 system-software page
};
FirmwareSettings firmware_settings();
// Replaces the settings for the whole process (tests).
void set_firmware_settings(FirmwareSettings settings);

constexpr uint64_t kFirmwareMinSize = 52'428'800;  // 50 MiB: anything smaller is not a firmware
// A firmware file is about 200 MB: a transfer that passes 1 GiB is stopped (and its file deleted)
// before it fills the disk.
constexpr uint64_t kFirmwareMaxSize = 1ull << 30;
// Real update lists are a few hundred bytes; a server that answers on and on is cut off here.
constexpr size_t kUpdateListMaxBytes = 1u << 20;
constexpr std::string_view kFirmwareUserAgent = "URVO/" URVO_VERSION " (PS3 firmware setup)";

// What one download shares between its worker and the UI.
struct FirmwareJobState {
    std::optional<ProcessHandle> curl;  // the curl run under way
    DownloadPhase phase = PhaseLocating{};
    uint64_t total = 0;  // from the size query; 0 while unknown
    bool cancelled = false;
};
// The shared record behind its lock, which is only ever held for short steps.
using FirmwareJob = Locked<FirmwareJobState>;

struct FirmwareDownloadRequest {
    std::vector<std::string> list_urls;  // the update lists, tried in order
    std::string target;                  // where the firmware ends up
    std::string partial;                 // the file curl writes into and continues
    std::string curl;                    // the curl program
    uint64_t min_size = kFirmwareMinSize;
    std::function<bool(std::string_view)> url_check;  // is_firmware_url on the configured domain
    std::shared_ptr<FirmwareJob> job;
};

// The App's record of the download that runs.
struct FirmwareDownload {
    std::string partial;
    std::vector<std::pair<MonoTime, uint64_t>> samples;  // (when, bytes on disk) for the speed
    std::shared_ptr<FirmwareJob> job;
    std::string rpcs3;                   // the RPCS3 program that installs the file
    std::optional<std::string> game_id;  // the game to start once it is installed
    int32_t last_percent = -1;           // of the last progress toast
};

// One failed curl run.
struct CurlError {
    std::optional<int> exit_code;
    std::string message;  // for the user
    std::string detail;   // the last line of curl's error output that is not blank
    bool too_long = false;  // its output passed the limit, and curl was ended
};

// The update lists of the host, in the order they are asked: us, eu, uk, jp.
std::vector<std::string> update_list_urls(std::string_view host);

// The body of the download thread: finds the firmware's address, asks its size, fetches it into
// the partial file (continuing what is there), checks it and renames it to the target. It ends
// with the job in PhaseSaved or PhaseFailed.
void download_firmware(FirmwareDownloadRequest request);

// Runs curl with the arguments, keeping it in the job while it runs and ending it after the time
// limit or on cancel, or as soon as either of its outputs passes max_output bytes. With a file size
// limit curl cannot write a file past it (and is ended when it tries). Its standard output, or
// what went wrong.
std::expected<std::string, CurlError> run_curl(const std::string& program, const std::vector<std::string>& args,
                                               FirmwareJob& job, uint64_t limit_seconds,
                                               size_t max_output = kUpdateListMaxBytes,
                                               std::optional<uint64_t> max_file_size = std::nullopt);

// Whether the text is an http(s) address of PS3UPDAT.PUP on the update domain (or below it),
// without anything curl would read as more than one address.
bool is_firmware_url(std::string_view text, std::string_view domain);
// The same on the configured domain.
bool is_firmware_url(std::string_view text);

// The firmware address an update list names: a "cdn" field, else an address anywhere in it.
std::optional<std::string> firmware_url_in_list(std::string_view list,
                                                const std::function<bool(std::string_view)>& url_check);
// The size in the last header block of curl's header output (redirects give several blocks).
std::optional<uint64_t> content_length_in(std::string_view headers);

std::string firmware_save_error(std::string_view error);

// The job's phase and total with the bytes on disk and the speed of the last 4 seconds; records a
// speed sample. UI thread.
DownloadProgress firmware_download_status(FirmwareDownload& download);
// Sets the cancel flag and ends the curl run under way. Never fails.
void cancel_firmware_download(FirmwareJob& job);
bool is_download_cancelled(FirmwareJob& job);
// "12.3 MB of 200.0 MB   -   2.0 MB/s   -   about 2 min left"
std::string download_progress_text(const DownloadProgress& progress);
