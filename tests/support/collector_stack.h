#pragma once
// The collector and its store as a publisher deploys them, run by the test: deploy/nginx in front
// of ClickHouse, one server with deploy/clickhouse/schema.sql or the cluster of
// deploy/clickhouse/cluster (ZooKeeper and two shards of two replicas), all started by that
// folder's `cluster` script in a temporary folder, on free loopback ports. Stopped at the end, and
// by the script's own watch if the test process is killed.
#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell_run.h"

namespace testsupport {

class CollectorStack {
  public:
    enum class Kind { Single, Cluster };

    struct Answer {
        long status = 0;  // 0: no answer
        std::string body;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string error;
    };

    // `rate`: the requests a second nginx takes from one address, where every game of a test
    // comes from the same one; empty: deploy/nginx's.
    explicit CollectorStack(Kind kind, const std::string& rate = "") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "plenor-stack-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error_ = "cannot make a temporary folder";
            return;
        }
        dir_ = pattern;
        rate_ = rate;
        // A port taken between the script's pick and the server's bind: another try.
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            const Result r = Script(std::string("start ") + Quote(dir_ / "s") +
                                    (kind == Kind::Single ? " --single" : "") + " --owner " +
                                    std::to_string(::getpid()));
            ready_ = r.code == 0 && ReadEnv();
            if (!ready_) {
                error_ = "the cluster script failed (" + std::to_string(r.code) + "): " + r.err;
                Script("stop " + Quote(dir_ / "s"));
                std::filesystem::remove_all(dir_ / "s");
            }
        }
    }

    ~CollectorStack() {
        if (!dir_.empty()) {
            Script("stop " + Quote(dir_ / "s"));
            std::filesystem::remove_all(dir_);
        }
    }

    CollectorStack(const CollectorStack&) = delete;
    CollectorStack& operator=(const CollectorStack&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    std::string Env(const std::string& key) const {
        auto it = env_.find(key);
        return it == env_.end() ? std::string() : it->second;
    }
    std::string collectorUrl() const { return Env("COLLECTOR_URL"); }
    // The collector's own address with `path`.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + Env("NGINX_PORT") + path;
    }
    int nodes() const { return std::atoi(Env("NODES").c_str()); }
    std::filesystem::path folder() const { return dir_ / "s"; }

    // One statement as the admin on node `node` (1-based), with URL-encoded `settings`; the
    // answer, or nothing with `error`.
    std::optional<std::string> Query(const std::string& sql, std::string* error = nullptr,
                                     int node = 1, const std::string& settings = "") const {
        Answer a = Send("POST",
                        "http://127.0.0.1:" + Env("NODE" + std::to_string(node) + "_HTTP") + "/" +
                            (settings.empty() ? "" : "?" + settings),
                        sql, {}, Env("ADMIN_USER") + ":" + Env("ADMIN_PASSWORD"));
        if (a.status != 200) {
            if (error)
                *error = a.status ? "status " + std::to_string(a.status) + ": " + a.body : a.error;
            return std::nullopt;
        }
        return a.body;
    }

    // Node `node` stopped (SIGTERM: it writes out its Buffer) or killed; started again.
    // error() says why not.
    bool StopNode(int node, bool kill = false) {
        return Done(Script("stop-node " + Quote(dir_ / "s") + " " + std::to_string(node) +
                           (kill ? " --kill" : "")));
    }
    bool StartNode(int node) {
        return Done(Script("start-node " + Quote(dir_ / "s") + " " + std::to_string(node)));
    }

    // Every line nginx logged: "ADDRESS METHOD URI STATUS LENGTH "TYPE" "ENCODING" "ORIGIN" ...".
    std::vector<std::string> AccessLog() const { return Lines(FileText(Env("ACCESS_LOG"))); }

    // One request to any address, as a client sends it.
    static Answer Send(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers = {},
                       const std::string& userPassword = {}) {
        Answer a;
        CURL* curl = curl_easy_init();
        curl_slist* list = nullptr;
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        list = curl_slist_append(list, "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
        if (method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else if (method != "GET" || !body.empty()) {
            if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        if (!userPassword.empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(curl, CURLOPT_USERPWD, userPassword.c_str());
        }
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
                static_cast<std::string*>(u)->append(d, s * n);
                return s * n;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.headers);
        const CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
        else
            a.error = curl_easy_strerror(rc);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        return a;
    }

  private:
    using Headers = std::map<std::string, std::string>;
    static size_t CollectHeader(char* d, size_t s, size_t n, void* user) {
        std::string line(d, s * n);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon), value = line.substr(colon + 1);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\r\n") + 1);
            (*static_cast<Headers*>(user))[name] = value;
        }
        return s * n;
    }

    bool Done(const Result& r) {
        if (r.code != 0)
            error_ = "the cluster script failed (" + std::to_string(r.code) + "): " + r.err;
        return r.code == 0;
    }

    static std::filesystem::path ScriptPath() {
        return std::filesystem::path(PLENOR_SOURCE_DIR) / "deploy/clickhouse/cluster/cluster";
    }

    Result Script(const std::string& args) const {
        const auto err = dir_ / "script.err";
        return RunShell((rate_.empty() ? "" : "COLLECTOR_RATE=" + rate_ + " ") +
                            Quote(ScriptPath()) + " " + args + " 2>" + Quote(err),
                        err);
    }

    bool ReadEnv() {
        env_.clear();
        std::istringstream in(FileText(dir_ / "s" / "stack.env"));
        for (std::string l; std::getline(in, l);)
            if (auto eq = l.find('='); eq != std::string::npos)
                env_[l.substr(0, eq)] = l.substr(eq + 1);
        return !env_["COLLECTOR_URL"].empty();
    }

    std::filesystem::path dir_;
    std::string rate_;
    bool ready_ = false;
    std::string error_;
    std::map<std::string, std::string> env_;
};

}  // namespace testsupport
