/*
 * Runs a small HTTP server on a background thread that takes one connection at a time, reads a
 * whole request, picks its answer, stores the body's lines, then replies and closes. A test queues
 * answers first, points the uploader at the url, waits for a number of requests and then reads
 * copies of what came in. The two threads share the queues and records behind one mutex, and a
 * condition variable announces each recorded request.
 */
#pragma once
// A tiny HTTP collector on 127.0.0.1 for upload tests: it records every request and answers
// the requests of each log with the statuses it is given for that log (200 once they run out),
// each with the header lines given with it.
// Batches whose Idempotency-Key it has seen are acknowledged without being stored again, as a
// collector honouring the key does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class LoopbackCollector {
public:
    struct Request {
        std::string method, path, body;
        std::map<std::string, std::string> headers;  // lower-case names
    };

    LoopbackCollector() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below, so
        // collectors in parallel tests do not collide.
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        // Started last, once the socket listens and the port is known: a client may connect as
        // soon as the constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackCollector() {
        // Set before the shutdown, so that when accept fails the loop sees the flag and ends
        // instead of trying again.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/collect"; }
    // `headerLines`: "Retry-After: 2\r\n" and the like.
    void AnswerNext(const std::string& log, std::vector<int> statuses,
                    const std::string& headerLines = "") {
        std::lock_guard<std::mutex> l(m_);
        for (int s : statuses) statuses_[log].emplace_back(s, headerLines);
    }
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }
    // Lines stored, per log, in the order they arrived.
    std::vector<std::string> stored(const std::string& log) const {
        std::lock_guard<std::mutex> l(m_);
        auto it = stored_.find(log);
        return it == stored_.end() ? std::vector<std::string>{} : it->second;
    }
    // Blocks until `n` requests have come in (or a generous time has passed).
    bool WaitFor(std::size_t n) const {
        std::unique_lock<std::mutex> l(m_);
        // Counts requests of all logs, refused and repeated ones included; false means the 20
        // seconds ran out.
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return requests_.size() >= n; });
    }

private:
    void Serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                if (stop_) return;
                continue;
            }
            Handle(c);
            ::close(c);
        }
    }
    void Handle(int c) {
        std::string data;
        char buf[8192];
        std::size_t headerEnd = std::string::npos, need = 0;
        while (true) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // A peer that closes or fails before its request is complete gets no reply and leaves
            // no record.
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos &&
                (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                auto cl = Lower(data.substr(0, headerEnd)).find("content-length:");
                // 15 is the length of "content-length:", and lowering keeps offsets, so
                // "Content-Length: 12" gives 12. With the blank line at offset 100, reading then
                // stops at 100 + 4 + 12 = 116 bytes.
                need = cl == std::string::npos ? 0 : std::stoul(data.substr(cl + 15));
            }
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + need) break;
        }
        Request r;
        std::istringstream head(data.substr(0, headerEnd));
        std::string line;
        std::getline(head, line);
        std::istringstream first(line);
        first >> r.method >> r.path;
        while (std::getline(head, line)) {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string v = line.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
            r.headers[Lower(line.substr(0, colon))] = v;
        }
        r.body = data.substr(headerEnd + 4, need);
        int status = 200;
        std::string extra;
        {
            std::lock_guard<std::mutex> l(m_);
            auto& mine = statuses_[r.headers["x-plenor-log"]];
            if (!mine.empty()) {
                std::tie(status, extra) = mine.front();
                mine.pop_front();
            }
            // The status is tested first, so a batch answered 503 does not use up its key and a
            // retry with the same key is still stored.
            if (status / 100 == 2 && keys_.insert(r.headers["idempotency-key"]).second) {
                std::istringstream in(r.body);
                for (std::string l2; std::getline(in, l2);)
                    stored_[r.headers["x-plenor-log"]].push_back(l2);
            }
            // Recorded whatever the status, and under the same lock as the stored lines, so a test
            // woken by WaitFor finds both.
            requests_.push_back(r);
        }
        cv_.notify_all();
        // The extra header lines go in as they are, so each must bring its own line ending.
        // MSG_NOSIGNAL keeps a client that has hung up from killing the test process with SIGPIPE.
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extra +
                            "Content-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    static std::string Lower(std::string s) {
        for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards the four containers below; mutable so that the const readers can lock it.
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::map<std::string, std::deque<std::pair<int, std::string>>> statuses_;
    std::vector<Request> requests_;
    std::set<std::string> keys_;
    std::map<std::string, std::vector<std::string>> stored_;
};
