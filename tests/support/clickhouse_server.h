/*
 * Gives a test a private database server for the lifetime of one object. The constructor finds the
 * program, makes the folder and calls Start, which writes the configuration, forks the server and
 * polls it with a trivial query until it answers or ends. Failures are kept in error() rather than
 * thrown, so a test has to check ready() before it sends statements. Everything after that goes
 * through Query over HTTP, including Apply and RowsInserted. The destructor stops the process
 * first and deletes the folder afterwards.
 */
#pragma once
// Debian's clickhouse-server run as a process of the test's own: a temporary folder for its
// configuration, data and logs, HTTP on a free loopback port, nothing of the system's server or
// its configuration touched. Ends with the test process, killed or not.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ClickHouseServer {
  public:
    // Where the package puts it; empty when it is not installed.
    static std::string Binary() {
        std::vector<std::string> dirs;
        if (const char* path = std::getenv("PATH")) {
            std::stringstream in(path);
            for (std::string d; std::getline(in, d, ':');) dirs.push_back(d);
        }
        // Searched after PATH, because the sbin folders are often absent from an ordinary user's
        // PATH. The first executable match wins.
        for (const char* d : {"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/bin"})
            dirs.push_back(d);
        for (const auto& d : dirs) {
            const std::string candidate = d + "/clickhouse-server";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return {};
    }

    // Starts it and waits until it answers; error() says why not.
    ClickHouseServer() {
        const std::string binary = Binary();
        if (binary.empty()) {
            error_ = "clickhouse-server is not installed: run scripts/setup";
            return;
        }
        // mkdtemp replaces the six X in place, so the string has to be writable. The member is set
        // only after success, which keeps the destructor from deleting anything when no folder was
        // made.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "plenor-clickhouse-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error_ = "cannot make a temporary folder";
            return;
        }
        dir_ = pattern;
        // A port taken between the probe and the server's bind makes it exit: another try.
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) Start(binary);
    }

    ~ClickHouseServer() {
        // The check matters because kill with -1 would signal every process the user may reach; -1
        // is the value when no child is running.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            // Allows up to 200 waits of 50 ms, about ten seconds, for an orderly stop.
            for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // If the loop already collected the child, this call returns -1 and the block is
            // skipped. Only 0, meaning still running, leads to SIGKILL and a blocking wait.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Rows the inserts into `table` wrote, duplicates and all (what merges may since have folded).
    std::uint64_t RowsInserted(const std::string& table) const {
        // The query log is written in batches, at intervals of a second by the configuration
        // below, so recent inserts may be absent without this flush.
        Query("SYSTEM FLUSH LOGS");
        auto n = Query(
            "SELECT sum(written_rows) FROM system.query_log WHERE type = 2 AND "
            "query LIKE 'INSERT INTO " +
            table + " %'");
        // A failed query counts as 0 rows. The answer is text with a line end, at which the number
        // parsing stops.
        return n ? std::strtoull(n->c_str(), nullptr, 10) : 0;
    }

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string Url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }

    // Runs one statement (the POST body is the query); the server's answer, or nothing with
    // `error` set.
    std::optional<std::string> Query(const std::string& sql, std::string* error = nullptr,
                                     const std::string& settings = "") const {
        long status = 0;
        std::string body;
        // The settings become the URL's query string as they are, so the caller passes name=value
        // pairs already encoded.
        const std::string url = Url("/" + (settings.empty() ? "" : "?" + settings));
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sql.c_str());
        // curl does not copy the body, which is fine as `sql` outlives the call. The explicit size
        // keeps it from measuring the text up to the first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sql.size()));
        // Ignores any proxy set in the environment, which could not reach this machine's loopback
        // address.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
        // The plus turns the lambda into a plain function pointer, which a variadic call needs.
        // Returning anything but the full byte count would make curl abort the transfer.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
                static_cast<std::string*>(u)->append(d, s * n);
                return s * n;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        // Two kinds of failure: no HTTP exchange, described by curl, or an answer other than 200,
        // whose body holds the server's own message.
        if (rc != CURLE_OK || status != 200) {
            if (error)
                *error = rc != CURLE_OK ? curl_easy_strerror(rc)
                                        : "status " + std::to_string(status) + ": " + body;
            return std::nullopt;
        }
        return body;
    }

    // Each statement of an SQL file ("--" comments, ";" between statements).
    bool Apply(const std::filesystem::path& file, std::string* error) const {
        std::ifstream in(file);
        if (!in) {
            *error = "cannot read " + file.string();
            return false;
        }
        // Comments and separators are found by plain text search, so the SQL files must keep "--"
        // and ";" out of string literals. Where a line has no comment, find gives npos and substr
        // keeps it whole.
        std::string text, line;
        while (std::getline(in, line)) text += line.substr(0, line.find("--")) + "\n";
        std::stringstream statements(text);
        for (std::string statement; std::getline(statements, statement, ';');) {
            // Skips the blank rest after the last ";", which the server would refuse as an empty
            // query.
            if (statement.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            // Stops at the first failure; the statements before it stay applied.
            if (!Query(statement, error)) return false;
        }
        return true;
    }

  private:
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back in network
    // byte order. The socket is closed again, so the port is free only at that moment and another
    // process may take it.
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    void Start(const std::string& binary) {
        // Each attempt probes new ports and rewrites the configuration, so a lost port is not
        // tried again by design.
        port_ = FreePort();
        const int tcp = FreePort();
        const std::string d = dir_.string();
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the server is forked.
        std::ofstream(dir_ / "config.xml") << R"(<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>)" << d
                                           << R"(/server.log</log><errorlog>)" << d
                                           << R"(/server.err.log</errorlog></logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>)" << port_ << R"(</http_port>
  <tcp_port>)" << tcp << R"(</tcp_port>
  <path>)" << d << R"(/data/</path>
  <tmp_path>)" << d << R"(/data/tmp/</tmp_path>
  <user_files_path>)" << d << R"(/data/user_files/</user_files_path>
  <format_schema_path>)" << d << R"(/data/format_schemas/</format_schema_path>
  <users_config>users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <timezone>UTC</timezone>
  <mark_cache_size>67108864</mark_cache_size>
  <uncompressed_cache_size>67108864</uncompressed_cache_size>
  <max_concurrent_queries>200</max_concurrent_queries>
  <query_log><database>system</database><table>query_log</table>
    <flush_interval_milliseconds>1000</flush_interval_milliseconds></query_log>
  <merge_tree>
    <parts_to_delay_insert>100000</parts_to_delay_insert>
    <parts_to_throw_insert>100000</parts_to_throw_insert>
  </merge_tree>
</yandex>
)";
        // Query logging is switched on here; without it RowsInserted would find no inserts to add
        // up.
        std::ofstream(dir_ / "users.xml") << R"(<?xml version="1.0"?>
<yandex>
  <profiles><default><log_queries>1</log_queries></default></profiles>
  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>
    <profile>default</profile><quota>default</quota></default></users>
  <quotas><default></default></quotas>
</yandex>
)";
        const std::string config = "--config-file=" + (dir_ / "config.xml").string();
        const std::string out = (dir_ / "console.log").string();
        pid_ = ::fork();
        // The child never returns from this block: either execl replaces it or it leaves with 127,
        // which the parent sees as an early end. _exit skips the exit handlers inherited from the
        // test process.
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Opened for appending, so the output of earlier attempts stays in the log and in the
            // error text built from it.
            if (std::FILE* f = std::fopen(out.c_str(), "a")) {
                ::dup2(::fileno(f), 1);
                ::dup2(::fileno(f), 2);
            }
            ::execl(binary.c_str(), "clickhouse-server", config.c_str(), nullptr);
            ::_exit(127);
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child has been collected and its id may be reused, so the destructor must
                // not signal it.
                pid_ = -1;
                std::ifstream log(out);
                std::stringstream text;
                text << log.rdbuf();
                error_ = "clickhouse-server ended at its start: " + text.str();
                return;
            }
            // Until the server listens, the connection is refused and this returns at once, so the
            // loop runs at about the 50 ms of its pause.
            if (auto v = Query("SELECT 1")) {
                ready_ = true;
                // Removes the message an earlier failed attempt may have left.
                error_.clear();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = "clickhouse-server did not answer within a minute";
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
    std::string error_;
};

}  // namespace testsupport
