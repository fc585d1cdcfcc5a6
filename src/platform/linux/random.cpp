/*
 * Fills a buffer with random bytes from the installed source alone when there is one, otherwise
 * from getrandom, with /dev/urandom as the fallback when that call fails.
 */
#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fs.h"

namespace {

// Not owned: a source must stay alive until no call can still be using it.
std::atomic<RandomSource*> g_random_source{nullptr};

std::expected<void, std::string> from_urandom(std::span<uint8_t> out) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read of 0 bytes sets no errno, so it counts as EIO; errno is saved before close
            // can change it.
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(os_error_text(err));
        }
        done += size_t(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

std::expected<void, std::string> random_bytes(std::span<uint8_t> out) {
    if (RandomSource* source = g_random_source.load()) {
        if (source->fill(out)) return {};
        return std::unexpected(std::string("The random source failed."));
    }
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Refills the whole span, overwriting the bytes getrandom already gave.
            return from_urandom(out);
        }
        done += size_t(n);
    }
    return {};
}

void set_random_source(RandomSource* source) { g_random_source.store(source); }
