/*
 * Accepts local connections on one thread and answers each on a thread of its own: the request
 * head is parsed and recorded, the handler for its path is looked up, and the Response it returns
 * is written out. The static builders make the usual Responses, and make_firmware_bytes makes a
 * large body for them. Routes, recorded requests and connection threads are shared under one
 * mutex, which is released before a handler runs, so handlers can overlap and must guard what they
 * share. An atomic stop flag, looked at between short waits, ends the loops once the destructor
 * sets it.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 inside the test process, standing in for Sony's update
// service: a handler per path, a record of every request, files served with byte ranges (206, and
// 416 with "Content-Range: bytes */N" past the end), redirects and slow trickles. Every connection
// is closed after one answer, and the whole server stops within a second of being dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class LoopbackHttp {
public:
    struct Request {
        std::string method, path;
        std::map<std::string, std::string> headers;  // names in lower case
        // The name must be given in lower case, as read_request stores it. A missing header and an
        // empty one both give "".
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? "" : it->second;
        }
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        // Shared, so many answers can send one large buffer without copying it. It must not be
        // null: serve reads through it.
        std::shared_ptr<const std::string> body = std::make_shared<std::string>();
        // A handler that fills body by hand must set length too, since 0 sends nothing. serve does
        // not check that offset + length stays within body.
        size_t offset = 0, length = 0;  // the part of body that is sent
        bool content_length = true;     // false: no Content-Length, the body ends with the connection
        bool send_body = true;
        size_t trickle_bytes = 0;  // when set, this many bytes ...
        int trickle_ms = 0;        // ... every so many milliseconds
        // The request is still recorded, so a test can count dropped attempts.
        bool drop = false;         // the connection is closed without an answer
        // When set, the body is sent over and over until this many bytes have gone (kForever: until
        // the client goes), so an answer of any size costs the server no memory.
        uint64_t repeat_to = 0;

        Response with_drop() const {
            Response r = *this;
            r.drop = true;
            return r;
        }
    };
    using Handler = std::function<Response(const Request&)>;
    // serve does not count this value down, so only a failed send or the server's stop ends the
    // sending.
    static constexpr uint64_t kForever = UINT64_MAX;

    LoopbackHttp() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the system picks a free one and getsockname reads it back;
        // test processes running side by side do not collide.
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 32) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("bind");
        port_ = ntohs(addr.sin_port);
        // Started last, when port_ and all the members the thread uses are ready.
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackHttp() {
        stopping_ = true;
        // Joined before the connections are collected, so no new one can be added after the move
        // below.
        acceptor_.join();
        ::close(fd_);
        std::vector<std::thread> conns;
        {
            std::lock_guard lock(lock_);
            conns = std::move(connections_);
        }
        // Joined without the lock: serve takes it to record its request, and holding it here could
        // deadlock. A handler that blocks holds this up, as nothing interrupts it.
        for (auto& t : conns) t.join();
    }
    // The running threads hold this object's address, so it can be neither copied nor moved.
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    // The path is given without a query. A route can be replaced while the server runs; a request
    // already looked up keeps its copy of the old handler.
    void route(const std::string& path, Handler handler) {
        std::lock_guard lock(lock_);
        routes_[path] = std::move(handler);
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(lock_);
        return requests_;
    }
    // How many requests asked for the path (any method).
    size_t count(const std::string& path, const std::string& method = "") const {
        // Compares the path as it was sent, query included: "/a?v=2" is served by the route "/a"
        // but is not counted under "/a".
        std::lock_guard lock(lock_);
        return size_t(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
            return r.path == path && (method.empty() || r.method == method);
        }));
    }

    // ---- Answers ----

    static Response text(int status, std::string body) {
        Response r;
        r.status = status;
        r.body = std::make_shared<std::string>(std::move(body));
        r.length = r.body->size();
        r.headers.push_back({"Content-Type", "text/plain"});
        return r;
    }
    static Response redirect(const std::string& location, bool with_length = true) {
        Response r = text(302, "moved");
        r.headers.push_back({"Location", location});
        r.content_length = with_length;
        return r;
    }
    // The text sent over and over until `to` bytes have gone (kForever: until the client goes),
    // with that length announced or not.
    static Response repeated(std::string text, uint64_t to, bool announced = false) {
        // The class name is needed because the parameter text hides the function.
        Response r = LoopbackHttp::text(200, std::move(text));
        r.repeat_to = to;
        r.content_length = announced;
        return r;
    }
    // A file with byte ranges: "Range: bytes=N-" gives 206 from N, or 416 when N is at or past the
    // end; HEAD gives the headers alone. With ranges off every GET gets the whole file (200).
    static Response file(const Request& req, std::shared_ptr<const std::string> data, bool ranges = true) {
        Response r;
        r.body = std::move(data);
        r.length = r.body->size();
        r.headers.push_back({"Content-Type", "application/octet-stream"});
        if (ranges) r.headers.push_back({"Accept-Ranges", "bytes"});
        r.send_body = req.method != "HEAD";
        std::string range = req.header("range");
        if (ranges && range.starts_with("bytes=")) {
            // Parsing stops at the dash, so an end is ignored: "bytes=100-199" sends from 100 to
            // the end of the file.
            size_t from = std::stoull(range.substr(6));
            // Refusing from == size also covers empty data, where size() - 1 below would wrap
            // around.
            if (from >= r.body->size()) {
                Response refused = text(416, "");
                refused.headers.push_back({"Content-Range", "bytes */" + std::to_string(r.body->size())});
                return refused;
            }
            r.status = 206;
            // With 1000 bytes and "bytes=400-", length is 600 and the header says "bytes
            // 400-999/1000", as the last position is inclusive.
            r.offset = from;
            r.length = r.body->size() - from;
            r.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                      std::to_string(r.body->size() - 1) + "/" +
                                                      std::to_string(r.body->size())});
        }
        return r;
    }

private:
    static const char* reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 206: return "Partial Content";
            case 302: return "Found";
            case 404: return "Not Found";
            case 416: return "Range Not Satisfiable";
        }
        return "Status";
    }

    void accept_loop() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard lock(lock_);
            // A finished thread stays in the list until the destructor joins it. The socket is
            // closed here, whichever way serve returns.
            connections_.emplace_back([this, c] {
                serve(c);
                ::close(c);
            });
        }
    }

    bool send_all(int c, const char* data, size_t n) {
        while (n > 0 && !stopping_) {
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a
            // SIGPIPE that would end the test process.
            ssize_t sent = ::send(c, data, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            n -= size_t(sent);
        }
        return n == 0;
    }

    // Reads the head only; a request body is not interpreted. Gives nothing when the client
    // closes, takes over 5 seconds or sends more than 64 KiB without a blank line.
    std::optional<Request> read_request(int c) {
        std::string head;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (stopping_ || std::chrono::steady_clock::now() > deadline || head.size() > 65536) return std::nullopt;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            head.append(buf, size_t(n));
        }
        Request req;
        size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        // The path lies between the first and last space: "GET /a HTTP/1.1" has them at 3 and 6,
        // giving "/a". A line with a single space is refused.
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        if (sp1 == std::string::npos || sp2 <= sp1) return std::nullopt;
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = line_end + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == pos || end == std::string::npos) break;
            std::string line = head.substr(pos, end - pos);
            pos = end + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            size_t v = line.find_first_not_of(' ', colon + 1);
            // A header sent twice keeps its last value.
            req.headers[name] = v == std::string::npos ? "" : line.substr(v);
        }
        return req;
    }

    void serve(int c) {
        auto req = read_request(c);
        if (!req) return;
        Handler handler;
        {
            std::lock_guard lock(lock_);
            // Recorded before the handler runs, so the handler already finds its own request in
            // requests().
            requests_.push_back(*req);
            std::string path = req->path.substr(0, req->path.find('?'));
            if (auto it = routes_.find(path); it != routes_.end()) handler = it->second;
        }
        Response r = handler ? handler(*req) : text(404, "not found");
        if (r.drop) return;
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
        for (auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
        if (r.content_length) head += "Content-Length: " + std::to_string(r.repeat_to ? r.repeat_to : r.length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // HEAD never gets a body, even when the handler ignores the method; the headers stay those
        // of the full answer.
        if (!send_all(c, head.data(), head.size()) || !r.send_body || req->method == "HEAD") return;
        if (r.repeat_to) {
            // A 4-byte body repeated to 10 goes out as 4, 4 and 2 bytes. An empty body ends the
            // loop at once, as it would make no progress. Offset, length and trickling play no
            // part here.
            for (uint64_t left = r.repeat_to; left > 0 && !stopping_ && !r.body->empty();) {
                const size_t n = size_t(std::min<uint64_t>(left, r.body->size()));
                if (!send_all(c, r.body->data(), n)) return;
                if (left != kForever) left -= n;
            }
            return;
        }
        const char* data = r.body->data() + r.offset;
        size_t left = r.length;
        if (r.trickle_bytes == 0) {
            send_all(c, data, left);
            return;
        }
        while (left > 0 && !stopping_) {
            size_t n = std::min(left, r.trickle_bytes);
            if (!send_all(c, data, n)) return;
            data += n;
            left -= n;
            // Sleeps in 10 ms slices to notice a stop early, so the pause rounds up: 25 ms becomes
            // 30.
            for (int waited = 0; waited < r.trickle_ms && !stopping_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
};

// A firmware file's bytes: "SCEUF" and then a repeating pattern, size bytes in all.
inline std::shared_ptr<const std::string> make_firmware_bytes(size_t size, std::string_view magic = "SCEUF") {
    auto data = std::make_shared<std::string>(size, '\0');
    for (size_t i = 0; i < std::min<size_t>(size, 4096); ++i) (*data)[i] = char('a' + i % 23);
    // Doubles the filled part: for 10000 bytes it copies 4096, then the remaining 1808. The
    // pattern therefore starts afresh every 4096 bytes.
    for (size_t done = 4096; done < size; done *= 2) std::copy_n(data->begin(), std::min(done, size - done), data->begin() + ptrdiff_t(done));
    // Written after the doubling so that the magic is not repeated through the file; a size below
    // its length cuts it short.
    std::copy_n(magic.begin(), std::min(magic.size(), size), data->begin());
    return data;
}
