/*
 * One thread accepts and gives each connection a thread of its own, which reads a whole request,
 * counts it, calls the handler and writes the reply. Both kinds of thread poll a shared wake pipe
 * beside their socket whenever they wait for input, so one byte from the destructor ends those
 * waits. A mutex guards the request count and the list of connection threads. The handler is
 * called without that mutex and may run on several threads at once, so a test must guard whatever
 * its handler shares.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, on a port of its own: each connection gets one
// reply from the handler, then is closed. Only the loopback is ever used.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_http {

struct Request {
    std::string method, path, body;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

    // The first header of that name wins, and an absent one gives the same empty string as an
    // empty one. The name must be passed in lower case, since Serve lowers the names it stores.
    std::string Header(const std::string& lowerName) const {
        for (auto& [n, v] : headers)
            if (n == lowerName) return v;
        return {};
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool silent = false;    // accept, read the request, never answer
    bool noLength = false;  // no Content-Length: the body ends when the connection closes
};

inline Reply Answer(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

class LoopbackHttpServer {
public:
    // Runs on the connection's thread; may block until the test lets it go.
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so tests running side by side don't collide;
        // getsockname below reads back which one it was.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on the loopback");
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket listens and the port is known, because the thread uses the
        // members at once.
        acceptor_ = std::thread([this] { Accept(); });
    }

    ~LoopbackHttpServer() {
        // Set before the byte is written, so a thread woken by the pipe already sees stopping() as
        // true.
        stopping_ = true;
        const char c = 'x';
        // Nobody reads this byte back, so the pipe stays readable and wakes later polls as well as
        // those now waiting.
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
        acceptor_.join();
        // With the acceptor joined the list can't grow any more. It is swapped out so that the
        // joins run without the mutex, which a connection thread may still need to count its
        // request. A handler that blocks holds the destructor here until it returns.
        std::vector<std::thread> connections;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connections.swap(connections_);
        }
        for (auto& t : connections) t.join();
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

    // Requests read so far.
    int requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Waits until `n` requests were read; false if the server stopped first.
    bool WaitForRequests(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        seen_.wait(lock, [&] { return requests_ >= n || stopping_; });
        return requests_ >= n;
    }
    bool stopping() const { return stopping_; }

private:
    void Accept() {
        while (true) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Waits for the socket, or for the server to stop (false).
    bool WaitReadable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        // The wake pipe alone decides: if both are ready, stopping wins. A client that hung up
        // also ends the poll with true, and the read that follows then reports the end.
        return !fds[1].revents;
    }

    void Serve(int fd) {
        std::string in;
        char buf[4096];
        std::size_t headerEnd;
        // A request may arrive in pieces, so bytes are gathered until the blank line that ends the
        // headers; the last read may already bring part of the body.
        while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
            if (!WaitReadable(fd)) return Close(fd);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return Close(fd);
            in.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        std::size_t lineEnd = in.find("\r\n");
        const std::string first = in.substr(0, lineEnd);
        // The path lies between the first and the last space: for "GET /a HTTP/1.1" they are at 3
        // and 6, which gives the two characters from 4, "/a".
        const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        r.method = first.substr(0, sp1);
        r.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t length = 0;
        for (std::size_t at = lineEnd + 2; at < headerEnd;) {
            const std::size_t end = in.find("\r\n", at);
            const std::string line = in.substr(at, end - at);
            at = end + 2;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (name == "content-length") length = std::stoul(value);
            r.headers.emplace_back(name, value);
        }
        r.body = in.substr(headerEnd + 4);
        // Content-Length says how much is still to come; without it the length is 0 and the body
        // is whatever arrived with the headers.
        while (r.body.size() < length) {
            if (!WaitReadable(fd)) return Close(fd);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return Close(fd);
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        {
            // Counted before the handler runs, so a test can wait for a request whose handler
            // blocks or whose reply is silent.
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
        }
        seen_.notify_all();
        const Reply reply = handler_(r);
        if (reply.silent) {
            // Holds the connection open until the client gives up or the server stops.
            while (WaitReadable(fd) && ::read(fd, buf, sizeof buf) > 0) {
            }
            return Close(fd);
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
        for (auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
        if (!reply.noLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n" + reply.body;
        for (std::size_t done = 0; done < out.size();) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test process. A send may take only part of the bytes, hence the
            // loop.
            const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        Close(fd);
    }

    static void Close(int fd) { ::close(fd); }

    Handler handler_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<std::thread> connections_;
    int requests_ = 0;
};

}  // namespace testing_http
