// The firmware download: the address check, the update lists, curl's runs (a fake curl for its
// exit codes and time limits) and whole downloads with the real curl against a loopback server.
#include "launch/firmware_download.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/log.h"
#include "core/pathutil.h"
#include "launch/fake_program.h"
#include "launch/launch_support.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"
#include "tools/loopback_http.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kDomain = "ps3.update.playstation.net";
// A little over the smallest size accepted, so the usual file passes the size check while staying
// as small as it can for a test.
constexpr size_t kPupSize = kFirmwareMinSize + 4096;

// ---- The address check ----

TEST(FirmwareUrl, AcceptsOnlyTheFirmwareOnSonysDomain) {
    // The host must be the domain itself or end with a dot and the domain, and the path must end
    // in /PS3UPDAT.PUP. Letter case is ignored in both, but not in the scheme.
    struct Case {
        std::string url;
        bool ok;
    };
    const std::string good = "http://dus01.ps3.update.playstation.net/update/ps3/image/us/2024_0227/PS3UPDAT.PUP";
    const std::vector<Case> cases = {
        {good, true},
        {"https://ps3.update.playstation.net/PS3UPDAT.PUP", true},  // the domain itself
        {"http://DUS01.PS3.Update.PlayStation.NET/x/ps3updat.pup", true},  // letter case
        {"http://dus01.ps3.update.playstation.net:8080/PS3UPDAT.PUP", true},
        {"http://dus01.ps3.update.playstation.net/PS3UPDAT.PUP?sig=1#top", true},  // query and fragment
        {"  " + good + "\t", true},  // blanks around are trimmed
        {"http://evil.example/ps3.update.playstation.net/PS3UPDAT.PUP", false},  // other host
        {"http://xps3.update.playstation.net/PS3UPDAT.PUP", false},  // ends with the domain, no dot
        {"http://ps3.update.playstation.net.evil.example/PS3UPDAT.PUP", false},
        {"http://ps3.update.playstation.net@evil.example/PS3UPDAT.PUP", false},  // the host is after the "@"
        {"http://evil.example@dus01.ps3.update.playstation.net/PS3UPDAT.PUP", true},
        {"http://a@b@dus01.ps3.update.playstation.net/PS3UPDAT.PUP", true},  // after the last "@"
        {"http://dus01.ps3.update.playstation.net/file.bin?name=/PS3UPDAT.PUP", false},  // only in the query
        {"http://dus01.ps3.update.playstation.net/PS3UPDAT.PUP.exe", false},
        {"HTTP://dus01.ps3.update.playstation.net/PS3UPDAT.PUP", false},
        {"ftp://dus01.ps3.update.playstation.net/PS3UPDAT.PUP", false},
        {"dus01.ps3.update.playstation.net/PS3UPDAT.PUP", false},
        {"", false},
        {"http://dus01.ps3.update.playstation.net/PS3 UPDAT.PUP", false},  // inner blank
        {"http://dus01.ps3.update.playstation.net/a\u00a0/PS3UPDAT.PUP", false},  // inner no-break space
        {"http://dus01.ps3.update.playstation.net/\"/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/'/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/`/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/\x01/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/\x7f/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/\u0085/PS3UPDAT.PUP", false},  // a C1 control
        // Globs curl would expand into many requests.
        {"http://dus0[1-9].ps3.update.playstation.net/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/{a,b}/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/a]/PS3UPDAT.PUP", false},
        {"http://dus01.ps3.update.playstation.net/a}/PS3UPDAT.PUP", false},
    };
    // The refused characters are tried in otherwise good addresses, so each case fails for one
    // reason only.
    for (const Case& c : cases) EXPECT_EQ(is_firmware_url(c.url, kDomain), c.ok) << c.url;
    // The loopback domain the tests use works the same way, port and all.
    EXPECT_TRUE(is_firmware_url("http://127.0.0.1:4711/fw/PS3UPDAT.PUP", "127.0.0.1"));
    // Begins with the allowed host but is another one: the whole host is compared, not its start.
    EXPECT_FALSE(is_firmware_url("http://127.0.0.10/fw/PS3UPDAT.PUP", "127.0.0.1"));
}

// ---- The update lists ----

TEST(UpdateList, FindsTheFirmwareAddress) {
    // The list reader is given the address check as a function, so a candidate that fails it is
    // passed over and the search goes on.
    auto check = [](std::string_view url) { return is_firmware_url(url, kDomain); };
    const std::string url = "http://dus01.ps3.update.playstation.net/update/ps3/image/us/2024/PS3UPDAT.PUP";
    struct Case {
        std::string list;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"# header\r\nDest=84;CompatibleSystemSoftwareVersion=4.9100-;\r\n"
         "Dest=84;ImageVersion=0001;SystemSoftwareVersion=4.9100;CDN=" + url + ";CDN_Timeout=30;\r\n",
         url},
        {"Dest=84; cDn = " + url + " ;", url},  // the key in any case, blanks around
        {"CDN=http://evil.example/PS3UPDAT.PUP;\nCDN=" + url + ";", url},  // another host is passed over
        {"<a href=\"" + url + "\">download</a>", url},  // no field: the address inside quotes
        {"see '" + url + "' here", url},
        {"CDN=cdn=" + url + ";", url},  // leading CDN= and cdn= are stripped
        {"CDN=CDN=" + url, url},
        {"nothing to see here\n", std::nullopt},
        {"CDN=http://evil.example/PS3UPDAT.PUP", std::nullopt},
        {"", std::nullopt},
    };
    // Several cases hold a wrong or oddly written address beside the good one. What comes back is
    // the bare address, without quotes, blanks or a leading CDN=.
    for (const Case& c : cases) EXPECT_EQ(firmware_url_in_list(c.list, check), c.found) << c.list;
    // The first address is the us list, the one a download asks first.
    EXPECT_EQ(update_list_urls("fus01.ps3.update.playstation.net")[0],
              "http://fus01.ps3.update.playstation.net/update/ps3/list/us/ps3-updatelist.txt");
}

// ---- A download against the loopback server with the real curl ----

struct DownloadRig {
    // A rig of a server, a job and the two paths. Tests change routes or paths first and then call
    // run(), which builds its request from what the rig holds at that moment.
    TempDir dir;
    // Before the server: its threads may still be answering with it while the rig is taken down.
    std::string file_path = "/fw/PS3UPDAT.PUP";
    LoopbackHttp server;
    // Shared, because the server's handlers keep the data as well and run on other threads.
    std::shared_ptr<const std::string> pup = make_firmware_bytes(kPupSize);
    std::string target = dir / "firmware/PS3UPDAT.PUP";
    std::string partial = target + ".part";
    // Shared with each request, so a test can watch or cancel a download that runs on another
    // thread.
    std::shared_ptr<FirmwareJob> job = std::make_shared<FirmwareJob>();

    DownloadRig() {
        for (std::string region : {"us", "eu", "uk", "jp"})
            server.route("/update/ps3/list/" + region + "/ps3-updatelist.txt", [this](const auto&) {
                // The address is put together when the list is asked for, so it follows the
                // server's own host and port and the file_path of that moment.
                return LoopbackHttp::text(200, "Dest=84;SystemSoftwareVersion=4.9100;CDN=" + server.url(file_path) + ";\n");
            });
        serve(pup);
    }
    // A later call takes the place of the route the constructor set. With ranges off the server
    // sends the whole file even when asked for a part.
    void serve(std::shared_ptr<const std::string> data, bool ranges = true) {
        server.route(file_path, [data, ranges](const auto& req) { return LoopbackHttp::file(req, data, ranges); });
    }
    FirmwareDownloadRequest request() {
        FirmwareDownloadRequest r;
        // The four list addresses, pointed at the loopback server instead of the real host.
        r.list_urls = update_list_urls(server.host());
        r.target = target;
        r.partial = partial;
        r.curl = "/usr/bin/curl";
        // The same check as for the real domain, only with the loopback host, so the downloads go
        // through it instead of around it.
        r.url_check = [](std::string_view url) { return is_firmware_url(url, "127.0.0.1"); };
        r.job = job;
        return r;
    }
    // Runs the download on the calling thread and returns the phase it ended in, read under the
    // job's lock.
    DownloadPhase run() {
        download_firmware(request());
        return job->lock()->phase;
    }
    // Counts only GET requests. The size query is a HEAD and is left out, so 0 means that none of
    // the file's content was asked for.
    size_t gets() const { return server.count(file_path, "GET"); }
    // One entry for each run that fetched the file, in order: its Range header, or "" for a run
    // from the start.
    std::vector<std::string> ranges_asked() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.path == file_path && r.method == "GET") out.push_back(r.header("range"));
        return out;
    }
};

// Gives "" for a download that did not fail, so comparing it with a message also fails when the
// file was saved by mistake.
std::string failure(const DownloadPhase& phase) {
    auto* failed = std::get_if<PhaseFailed>(&phase);
    return failed ? failed->message : "";
}

// Checks the end of a good download: the target holds the server's bytes and the partial file is
// gone.
void expect_saved(DownloadRig& rig, const DownloadPhase& phase) {
    auto* saved = std::get_if<PhaseSaved>(&phase);
    // The pointer is used below. The ASSERT leaves only this helper; the test that called it goes
    // on.
    ASSERT_NE(saved, nullptr) << failure(phase);
    EXPECT_EQ(saved->path, rig.target);
    // Compared inside EXPECT_TRUE so that a difference does not print both files, which are far
    // too large for a log.
    EXPECT_TRUE(read_text(rig.target) == *rig.pup) << "the saved file is the server's";
    EXPECT_FALSE(fs::exists(rig.partial));
}

TEST(FirmwareDownload, FullDownloadIsSavedAsTheTarget) {
    DownloadRig rig;
    expect_saved(rig, rig.run());
    // The total comes from the size query and stays in the job after the end.
    EXPECT_EQ(rig.job->lock()->total, kPupSize);
    EXPECT_FALSE(rig.job->lock()->curl.has_value());
    EXPECT_EQ(rig.ranges_asked(), std::vector<std::string>{""});
    // The first list named the file: the others were not asked.
    EXPECT_EQ(rig.server.count("/update/ps3/list/eu/ps3-updatelist.txt"), 0u);
}

TEST(FirmwareDownload, HalfAPartialFileIsContinued) {
    DownloadRig rig;
    // The download makes this folder itself, but here the partial file has to be there before it
    // starts.
    fs::create_directories(rig.dir / "firmware");
    write_text(rig.partial, rig.pup->substr(0, kPupSize / 2));
    expect_saved(rig, rig.run());
    // Continues at the partial file's size: a file of N bytes holds 0 to N-1, so the next one
    // wanted is N. That the halves fit together is checked by expect_saved.
    EXPECT_EQ(rig.ranges_asked(), std::vector<std::string>{"bytes=" + std::to_string(kPupSize / 2) + "-"});
}

TEST(FirmwareDownload, APartialFileLargerThanTheTotalStartsOver) {
    DownloadRig rig;
    fs::create_directories(rig.dir / "firmware");
    // More bytes than the server's total cannot be the start of its file, so they are thrown away
    // without asking for a range.
    write_text(rig.partial, *rig.pup + "junk past the end");
    expect_saved(rig, rig.run());
    EXPECT_EQ(rig.ranges_asked(), std::vector<std::string>{""});
}

TEST(FirmwareDownload, AServerThatIgnoresRangesGetsOneFreshRun) {
    DownloadRig rig;
    rig.serve(rig.pup, false);
    fs::create_directories(rig.dir / "firmware");
    write_text(rig.partial, rig.pup->substr(0, 1000));
    expect_saved(rig, rig.run());  // curl's exit 33, the partial file deleted, one run more
    // First the attempt to continue at byte 1000, then a run from the start. The second entry is
    // also the last: there is no third try.
    EXPECT_EQ(rig.ranges_asked(), (std::vector<std::string>{"bytes=1000-", ""}));
}

TEST(FirmwareDownload, AlreadyCompletePartialFileIsSaved) {
    // Known total: nothing is fetched at all.
    {
        DownloadRig rig;
        fs::create_directories(rig.dir / "firmware");
        write_text(rig.partial, *rig.pup);
        expect_saved(rig, rig.run());
        // The partial file is as long as the total from the size query, so it only has to be
        // checked and moved.
        EXPECT_EQ(rig.gets(), 0u);
    }
    // Unknown total: the server answers 416 (curl's exit 22), which starts over once.
    {
        DownloadRig rig;
        // The HEAD is dropped without a proper answer, so the total stays unknown and the complete
        // file cannot be recognised by its size.
        rig.server.route(rig.file_path, [&rig](const auto& req) {
            if (req.method == "HEAD") return LoopbackHttp::text(200, "").with_drop();
            return LoopbackHttp::file(req, rig.pup);
        });
        fs::create_directories(rig.dir / "firmware");
        write_text(rig.partial, *rig.pup);
        expect_saved(rig, rig.run());
        // The first range starts just past the last byte, which the server cannot serve. The
        // second run fetches the file anew.
        EXPECT_EQ(rig.ranges_asked(), (std::vector<std::string>{"bytes=" + std::to_string(kPupSize) + "-", ""}));
    }
}

TEST(FirmwareDownload, FailedSizeQueryLeavesOnlyTheFileChecks) {
    DownloadRig rig;
    // Another length than the rig's own file, so expect_saved would not fit here; the phase alone
    // is checked.
    auto shorter = make_firmware_bytes(kFirmwareMinSize + 10);
    rig.server.route(rig.file_path, [&](const auto& req) {
        if (req.method == "HEAD") return LoopbackHttp::text(200, "").with_drop();
        return LoopbackHttp::file(req, shorter);
    });
    DownloadPhase phase = rig.run();
    EXPECT_TRUE(std::holds_alternative<PhaseSaved>(phase)) << failure(phase);
    // 0 stands for an unknown total. The check for missing bytes is then skipped, and only the
    // file's smallest size and first bytes count.
    EXPECT_EQ(rig.job->lock()->total, 0u);
}

// The launcher holds the target in its own form; the message names the folder as the system does.
TEST(FirmwareDownload, AFolderThatCannotBeMadeIsNamedAsTheSystemWritesIt) {
    DownloadRig rig;
    write_text(rig.dir / "blocked", "a file in the way");
    // Turned into the launcher's form with backslashes, while the expected message has slashes.
    rig.target = normalize_path(rig.dir / "blocked/firmware/PS3UPDAT.PUP");
    rig.partial = rig.target + ".part";
    // "blocked" is a file, so making a folder below it fails with the system's error 20, which the
    // message passes on.
    EXPECT_EQ(failure(rig.run()), "Could not create " + rig.dir / "blocked/firmware" + ": Not a directory (os error 20)");
    EXPECT_EQ(rig.gets(), 0u);
}

TEST(FirmwareDownload, AFileThatIsNotFirmwareIsDeleted) {
    DownloadRig rig;
    // The right length but other first bytes, so the size checks pass and only the look at the
    // content can refuse it.
    rig.serve(make_firmware_bytes(kPupSize, "XXXXX"));
    EXPECT_EQ(failure(rig.run()), "The downloaded file is not a complete PS3 firmware. Please try again.");
    // Deleted, not kept: its length equals the total, so the next try would take it for complete
    // and fail in the same way.
    EXPECT_FALSE(fs::exists(rig.partial));
    EXPECT_FALSE(fs::exists(rig.target));

    // Too small to be one, whatever its first bytes.
    DownloadRig small;
    // Here the first bytes are right and the length agrees with the server's, but 1000 bytes are
    // under the smallest size accepted.
    small.serve(make_firmware_bytes(1000));
    EXPECT_EQ(failure(small.run()), "The downloaded file is not a complete PS3 firmware. Please try again.");
    EXPECT_FALSE(fs::exists(small.partial));
}

TEST(FirmwareDownload, AShortFileIsKeptForTheNextTry) {
    DownloadRig rig;
    // The HEAD promises 5000 bytes more than the GET sends. The GET is complete in itself, so curl
    // reports no error and only the comparison with the total notices.
    auto announced = make_firmware_bytes(kPupSize + 5000);
    rig.server.route(rig.file_path, [&](const auto& req) {
        return LoopbackHttp::file(req, req.method == "HEAD" ? announced : rig.pup);
    });
    EXPECT_EQ(failure(rig.run()), "The download is incomplete. Press Try again to continue it.");
    // What arrived is kept, because the next try can continue from it.
    EXPECT_EQ(fs::file_size(rig.partial), kPupSize);
    EXPECT_FALSE(fs::exists(rig.target));
}

// Watches a download while it runs: the highest resident memory of this process above where it
// started, and the largest the partial file got. Past a gigabyte of memory it cancels the job, so
// that a download without bounds fails the test instead of taking the machine's memory.
class DownloadWatch {
public:
    // The peak is reset before the thread starts, so growth is counted from here and not from what
    // earlier tests used.
    explicit DownloadWatch(DownloadRig& rig) : rig_(rig), start_(hostile::reset_peak_resident()) {
        thread_ = std::thread([this] {
            while (!stop_) {
                // The partial file may not exist yet or may just have been deleted. With the error
                // code that is no exception, which would end the whole program from this thread.
                std::error_code ec;
                const auto size = fs::file_size(rig_.partial, ec);
                if (!ec) largest_partial_ = std::max<uint64_t>(largest_partial_, size);
                if (grown() > (1ull << 30)) cancel_firmware_download(*rig_.job);
                // The file is looked at about 50 times a second, so a size between two looks can
                // be missed.
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    // The thread uses the rig, so it must have ended before the rig goes. A watch is therefore
    // declared after its rig, and its destructor waits for the thread.
    ~DownloadWatch() {
        stop_ = true;
        thread_.join();
    }
    uint64_t grown() const { return hostile::peak_growth_since(start_); }
    uint64_t largest_partial() const { return largest_partial_; }

private:
    DownloadRig& rig_;
    uint64_t start_;
    // Written by the watching thread and read by the test while both run, hence atomic.
    std::atomic<uint64_t> largest_partial_{0};
    std::atomic<bool> stop_{false};
    // Started in the constructor's body, when the members it uses are ready.
    std::thread thread_;
};

TEST(FirmwareDownload, AnUpdateListWithoutEndNamesNoFirmware) {
    DownloadRig rig;
    for (std::string region : {"us", "eu", "uk", "jp"})
        rig.server.route("/update/ps3/list/" + region + "/ps3-updatelist.txt", [](const auto&) {
            // Good list lines without a CDN field, sent without end. The fetch has to stop by
            // itself.
            return LoopbackHttp::repeated("Dest=84;SystemSoftwareVersion=4.9100;\n", LoopbackHttp::kForever);
        });
    DownloadWatch watch(rig);
    // The cut-off list is treated like one that names no file, so the next region is asked, and
    // each of them only once.
    EXPECT_EQ(failure(rig.run()), "Sony's update list did not name a firmware file.");
    for (std::string region : {"us", "eu", "uk", "jp"})
        EXPECT_EQ(rig.server.count("/update/ps3/list/" + region + "/ps3-updatelist.txt"), 1u) << region;
    EXPECT_EQ(rig.gets(), 0u);
    // 64 MiB is far above what a list needs and far below what an endless one would take if it
    // were kept whole.
    EXPECT_LT(watch.grown(), 64ull << 20);
    EXPECT_FALSE(rig.job->lock()->curl.has_value()) << "each curl was ended";
}

// The server sends more than a firmware can be: with its size announced (curl refuses it at once)
// or without (the transfer is stopped at the limit). Either way the download fails and what was
// written is deleted; the partial file never passes the limit.
TEST(FirmwareDownload, AFileOverOneGibibyteIsStoppedAndDeleted) {
    for (const bool announced : {true, false}) {
        DownloadRig rig;
        // 1 MiB that starts like a real firmware, so only the size can be the reason for the
        // failure.
        const std::string chunk = *make_firmware_bytes(1 << 20);
        rig.server.route(rig.file_path, [chunk, announced](const auto&) {
            // One byte over the limit is enough when the size is announced. Without it a whole MiB
            // more is sent, so the transfer really runs past the limit.
            return LoopbackHttp::repeated(chunk, kFirmwareMaxSize + (announced ? 1 : 1 << 20), announced);
        });
        DownloadWatch watch(rig);
        // Both ways end with curl's own exit code 63 and the same message.
        EXPECT_EQ(failure(rig.run()), "The download failed (curl 63: curl: (63) Maximum file size exceeded).")
            << announced;
        EXPECT_FALSE(fs::exists(rig.partial)) << announced;
        EXPECT_FALSE(fs::exists(rig.target)) << announced;
        // Holds while the download runs, not only after it, which is why the watch is needed.
        EXPECT_LE(watch.largest_partial(), kFirmwareMaxSize) << announced;
        if (announced) { EXPECT_EQ(watch.largest_partial(), 0u) << "nothing was written"; }
    }
}

TEST(FirmwareDownload, OnlyTheLastHeaderBlockGivesTheSize) {
    // A redirect page with a length, then the file's own answer without one: the size is unknown,
    // not the redirect page's.
    DownloadRig rig;
    // The size query meets this redirect as well, so its output holds two header blocks, one for
    // each answer.
    rig.server.route(rig.file_path, [&rig](const auto&) { return LoopbackHttp::redirect(rig.server.url("/fw/real/PS3UPDAT.PUP")); });
    rig.server.route("/fw/real/PS3UPDAT.PUP", [&rig](const auto& req) {
        LoopbackHttp::Response r = LoopbackHttp::file(req, rig.pup);
        // Only the HEAD answer loses its length; the GET sends the file as usual.
        if (req.method == "HEAD") r.content_length = false;
        return r;
    });
    DownloadPhase phase = rig.run();
    // Unknown, and the file is saved all the same. A length taken from the redirect page would not
    // match the file.
    EXPECT_EQ(rig.job->lock()->total, 0u);
    EXPECT_TRUE(std::holds_alternative<PhaseSaved>(phase)) << failure(phase);

    // The 5 belongs to the 302 page. The last block has no length, so the answer is none and not
    // 5.
    EXPECT_EQ(content_length_in("HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"), std::nullopt);
    // The header's name is matched in any letter case, and a plus sign before the number is
    // accepted.
    EXPECT_EQ(content_length_in("HTTP/1.1 302 Found\r\ncontent-length: 5\r\n\r\nHTTP/1.1 200 OK\r\nCONTENT-LENGTH: +77\r\n"),
              77u);
    // A value that is not a number to its end counts as no length; it is not read as 12.
    EXPECT_EQ(content_length_in("HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n"), std::nullopt);
}

TEST(FirmwareDownload, UpdateListsAreAskedInOrderAndTheLastFailureCounts) {
    // No list names a file: all four asked, us, eu, uk, jp.
    {
        DownloadRig rig;
        for (std::string region : {"us", "eu", "uk", "jp"})
            rig.server.route("/update/ps3/list/" + region + "/ps3-updatelist.txt",
                             [](const auto&) { return LoopbackHttp::text(200, "Dest=84;\n"); });
        EXPECT_EQ(failure(rig.run()), "Sony's update list did not name a firmware file.");
        std::vector<std::string> asked;
        // The whole log of requests, so a list asked twice or a stray request for the file would
        // show as well.
        for (const auto& r : rig.server.requests()) asked.push_back(r.path);
        EXPECT_EQ(asked, (std::vector<std::string>{"/update/ps3/list/us/ps3-updatelist.txt",
                                                   "/update/ps3/list/eu/ps3-updatelist.txt",
                                                   "/update/ps3/list/uk/ps3-updatelist.txt",
                                                   "/update/ps3/list/jp/ps3-updatelist.txt"}));
    }
    // The last list's failure is the message: a server that does not answer after empty lists...
    {
        DownloadRig rig;
        FirmwareDownloadRequest request = rig.request();
        // Nothing is expected to listen on port 1, so the connection is refused at once. It stands
        // last because the last list decides the message.
        request.list_urls = {rig.server.url("/empty"), rig.server.url("/empty"), rig.server.url("/empty"),
                             "http://127.0.0.1:1/update/ps3/list/jp/ps3-updatelist.txt"};
        download_firmware(request);
        EXPECT_EQ(failure(rig.job->lock()->phase), "Sony's server did not answer. Check your internet connection or firewall.");
    }
    // ... and an empty list after servers that do not answer.
    {
        DownloadRig rig;
        FirmwareDownloadRequest request = rig.request();
        // The same four in reverse: three refused connections and then a server that answers but
        // names no file.
        request.list_urls = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c", rig.server.url("/empty")};
        download_firmware(request);
        EXPECT_EQ(failure(rig.job->lock()->phase), "Sony's update list did not name a firmware file.");
    }
}

TEST(FirmwareDownload, CancelDuringTheListFetch) {
    DownloadRig rig;
    rig.server.route("/update/ps3/list/us/ps3-updatelist.txt", [](const auto&) {
        // 100 bytes at one byte each 200 ms take 20 seconds, long enough to cancel while curl is
        // still busy with the list.
        LoopbackHttp::Response r = LoopbackHttp::text(200, std::string(100, 'x'));
        r.trickle_bytes = 1;
        r.trickle_ms = 200;
        return r;
    });
    // The thread has its own copy of the request, which shares the job with the rig.
    std::thread worker([request = rig.request()] { download_firmware(request); });
    // Waits until the job holds a running curl, so that the cancel meets a transfer and not the
    // time before it.
    ASSERT_TRUE(eventually([&] {
        return rig.job->lock()->curl.has_value();
    }));
    cancel_firmware_download(*rig.job);
    // The phase is final only when the worker has ended, so join before looking at it.
    worker.join();
    EXPECT_EQ(failure(rig.job->lock()->phase), "Download cancelled.");
    EXPECT_FALSE(rig.job->lock()->curl.has_value());
    EXPECT_EQ(rig.server.count("/update/ps3/list/eu/ps3-updatelist.txt"), 0u) << "no list is asked after the cancel";
}

// ---- curl's runs, with a fake curl ----

struct FakeCurl {
    // Installs a fake curl with the given behaviour in a folder of its own and runs it through
    // run_curl with a job of its own.
    TempDir dir;
    std::string program = dir / "curl";
    std::string record = dir / "runs.jsonl";
    FirmwareJob job;
    explicit FakeCurl(FakeBehaviour b) {
        // Set here for each fake, so tests need not ask for a record to be able to count the runs.
        b.record = record;
        install_fake_program(program, b);
    }
    // The limit is in seconds. The two arguments only have to arrive; the fake does nothing with
    // them.
    std::expected<std::string, CurlError> run(uint64_t limit = 60) { return run_curl(program, {"-sS", "x"}, job, limit); }
};

// A curl that ends with the code at once, after writing err to its error output when there is any.
FakeBehaviour curl_exit(int code, std::string err = "") {
    FakeBehaviour b = fake_exit(code);
    b.stderr_text = std::move(err);
    return b;
}

TEST(RunCurl, ExitCodesBecomeTheirMessages) {
    // Some codes share a message: 18 and 56 are both a dropped connection, 35 and 60 both a secure
    // connection that failed. 9 stands for the codes without a text of their own.
    const std::vector<std::pair<int, std::string>> cases = {
        {6, "Sony's server could not be found. Check that this PC is online."},
        {7, "Sony's server did not answer. Check your internet connection or firewall."},
        {18, "The connection dropped during the download."},
        {56, "The connection dropped during the download."},
        {22, "Sony's server refused the request."},
        {23, "The file could not be written. Is the disk full?"},
        {28, "The connection to Sony timed out."},
        {35, "A secure connection to Sony could not be made."},
        {60, "A secure connection to Sony could not be made."},
        {9, "The download failed (curl error 9)."},
    };
    for (const auto& [code, message] : cases) {
        FakeCurl curl(curl_exit(code));
        auto r = curl.run();
        // Asking a result that holds a value for its error is undefined, so the test stops here
        // instead.
        ASSERT_FALSE(r.has_value()) << code;
        EXPECT_EQ(r.error().exit_code, code);
        EXPECT_EQ(r.error().message, message);
    }
}

TEST(RunCurl, OtherCodesCarryTheLastErrorLine) {
    FakeCurl curl(curl_exit(9, "x"));
    // With text on the error output the message takes the form "curl 9: ..."; without it, as in
    // the test above, it says "curl error 9".
    EXPECT_EQ(curl.run().error().message, "The download failed (curl 9: x).");

    FakeCurl lines(curl_exit(9, "first line"));
    // Adds to the side file that the constructor wrote. The last line holds only blanks, so the
    // detail must come from the one before it.
    std::ofstream(lines.program + ".fake", std::ios::app) << "stderr second line\nstderr  \n";
    EXPECT_EQ(lines.run().error().detail, "second line");

    // The blanks around are trimmed first and the rest is then cut to 160 characters, so the two
    // leading blanks do not count towards them.
    FakeCurl long_detail(curl_exit(9, "  " + std::string(200, 'e') + "  "));
    EXPECT_EQ(long_detail.run().error().message, "The download failed (curl 9: " + std::string(160, 'e') + ").");
}

TEST(RunCurl, SuccessGivesTheOutputAndTheArguments) {
    FakeBehaviour b;
    b.print = "Dest=84;";
    FakeCurl curl(b);
    // The output comes back as it was written, with its line end.
    EXPECT_EQ(curl.run().value(), "Dest=84;\n");
    auto runs = read_fake_runs(curl.record);
    ASSERT_EQ(runs.size(), 1u);
    // The program's path comes first, as usual in argv, and then the arguments unchanged and in
    // order.
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{curl.program, "-sS", "x"}));
    EXPECT_FALSE(curl.job.lock()->curl.has_value()) << "the ended run is taken out of the job";
}

TEST(RunCurl, NoCurlToRun) {
    FirmwareJob job;
    auto r = run_curl("", {}, job, 60);
    ASSERT_FALSE(r.has_value());
    // No exit code at all tells a curl that could not be started from one that ran and failed.
    EXPECT_EQ(r.error().exit_code, std::nullopt);
    EXPECT_EQ(r.error().message,
              "Windows could not run curl.exe (No such file or directory (os error 2)). It is part of Windows 10 version "
              "1803 and later.");
}

TEST(RunCurl, TheTimeLimitEndsIt) {
    // Sleeps for 30 seconds, far longer than the limit of one second given below.
    FakeCurl curl(fake_sleep(30000));
    auto started = std::chrono::steady_clock::now();
    auto r = curl.run(1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().exit_code, 1);  // what a forced end reports
    EXPECT_EQ(r.error().message, "The download failed (curl error 1).");
    // Generous for a slow machine, yet under the 30 seconds the fake would sleep, so it shows that
    // the run was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(RunCurl, CancelEndsTheRunningCurl) {
    FakeCurl curl(fake_sleep(30000));
    // download_firmware wants a shared job, so this one is used and the job inside FakeCurl stays
    // idle.
    auto job = std::make_shared<FirmwareJob>();
    FirmwareDownloadRequest request;
    // This host is never contacted, because the fake curl only sleeps.
    request.list_urls = update_list_urls("127.0.0.1:1");
    request.target = curl.dir / "fw/PS3UPDAT.PUP";
    request.partial = request.target + ".part";
    request.curl = curl.program;
    // Accepts any address; the cancel comes during the first list, before there is one to check.
    request.url_check = [](std::string_view) { return true; };
    request.job = job;
    std::thread worker([request] { download_firmware(request); });
    // The fake writes its record before it goes to sleep, so a record means that it is running and
    // its pid is known.
    ASSERT_TRUE(eventually([&] { return !read_fake_runs(curl.record).empty(); }));
    const int pid = read_fake_runs(curl.record)[0].pid;
    cancel_firmware_download(*job);
    worker.join();
    EXPECT_EQ(failure(job->lock()->phase), "Download cancelled.");
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH also means that it
    // was waited for, since an ended process nobody has collected would still be found.
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "curl is gone";
    EXPECT_EQ(read_fake_runs(curl.record).size(), 1u) << "no other list is asked";
}

// ---- The status and its text ----

TEST(FirmwareProgress, StatusText) {
    constexpr uint64_t MB = 1048576;
    // Builds the status by hand, so the text is tested without a file, a clock or a job.
    auto text = [](uint64_t done, uint64_t total, double speed) {
        return download_progress_text(DownloadProgress{PhaseTransferring{}, done, total, speed});
    };
    // 187.7 MB are left, which at 2 MB/s takes about 94 seconds and is given in minutes.
    EXPECT_EQ(text(uint64_t(12.3 * MB), 200 * MB, 2.0 * MB), "12.3 MB of 200.0 MB   -   2.0 MB/s   -   about 2 min left");
    // 9.3 MB at 1 MB/s are 9.3 seconds. Under a minute the time is given in whole seconds, without
    // "about".
    EXPECT_EQ(text(uint64_t(190.7 * MB), 200 * MB, 1.0 * MB), "190.7 MB of 200.0 MB   -   1.0 MB/s   -   9 s left");
    // Exactly 60 seconds are left: the first value that is told in minutes.
    EXPECT_EQ(text(uint64_t(140 * MB), 200 * MB, 1.0 * MB), "140.0 MB of 200.0 MB   -   1.0 MB/s   -   about 1 min left");
    EXPECT_EQ(text(5 * MB, 0, 0), "5.0 MB");
    EXPECT_EQ(text(5 * MB, 0, 2.0 * MB), "5.0 MB   -   2.0 MB/s");  // no time left without a total
    EXPECT_EQ(text(5 * MB, 10 * MB, 1024), "5.0 MB of 10.0 MB");     // too slow to tell
    // Nothing is left to fetch, so the time is dropped while the speed stays.
    EXPECT_EQ(text(10 * MB, 10 * MB, 3.0 * MB), "10.0 MB of 10.0 MB   -   3.0 MB/s");
}

TEST(FirmwareProgress, SpeedOverTheLastFourSeconds) {
    FakeClock clock;
    TempDir dir;
    // The samples are kept in the download itself: each question for the status adds one and drops
    // those that are too old, so the speed depends on when the earlier questions came.
    FirmwareDownload download;
    download.partial = dir / "PS3UPDAT.PUP.part";
    download.job = std::make_shared<FirmwareJob>();
    download.job->lock()->phase = PhaseTransferring{};
    download.job->lock()->total = 100'000'000;
    // Gives the partial file the wanted size and asks for the status, which reads the progress
    // from the file's size.
    auto at = [&](uint64_t bytes) {
        fs::resize_file(download.partial, bytes);
        return firmware_download_status(download);
    };
    write_text(download.partial, "");
    EXPECT_EQ(at(1'000'000).speed, 0);  // one sample tells nothing
    clock.advance(2s);
    DownloadProgress p = at(5'000'000);
    EXPECT_EQ(p.bytes_done, 5'000'000u);
    EXPECT_EQ(p.total, 100'000'000u);
    // From 1,000,000 to 5,000,000 bytes in 2 seconds.
    EXPECT_DOUBLE_EQ(p.speed, 2'000'000);
    clock.advance(3s);  // the first sample is now more than 4 s old
    // Counted from the sample at 2 s: 3,000,000 bytes in 3 seconds. With the first one still in,
    // it would be 7,000,000 in 5 seconds, or 1,400,000.
    EXPECT_DOUBLE_EQ(at(8'000'000).speed, 1'000'000);
    EXPECT_EQ(download.samples.size(), 2u);
    fs::remove(download.partial);
    EXPECT_EQ(firmware_download_status(download).bytes_done, 0u);  // no partial file: nothing yet
}

}  // namespace
