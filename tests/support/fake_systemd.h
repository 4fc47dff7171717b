#pragma once
// Stand-ins for systemd-run and systemctl in a folder of their own, to put first on PATH: each
// call appends its program's name, then its arguments one a line, then an end mark, to one
// record, so what was asked and in which order can be read back. Either may be made to fail as
// it does without a user bus.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

class FakeSystemd {
public:
    struct Call {
        std::string program;
        std::vector<std::string> args;
    };
    static constexpr const char* kNoBus = "Failed to connect to bus: No medium found";

    // `bin` is made if need be; `failing` names the programs that fail.
    explicit FakeSystemd(std::filesystem::path bin, const std::vector<std::string>& failing = {})
        : bin_(std::move(bin)), record_(bin_ / "calls.txt") {
        std::filesystem::create_directories(bin_);
        for (const char* program : {"systemd-run", "systemctl"}) {
            bool fails = false;
            for (const auto& f : failing) fails = fails || f == program;
            const std::filesystem::path file = bin_ / program;
            std::ofstream(file) << "#!/bin/sh\n"
                                << "printf '%s\\n' '" << program << "' >> '" << record_.string()
                                << "'\n"
                                << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                                << record_.string() << "'; done\n"
                                << "printf '%s\\n' '--end--' >> '" << record_.string() << "'\n"
                                << (fails ? std::string("echo '") + kNoBus + "' >&2\nexit 1\n"
                                          : std::string());
            ::chmod(file.c_str(), 0755);
        }
    }

    const std::filesystem::path& bin() const { return bin_; }

    // Every call so far, oldest first.
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        std::ifstream in(record_);
        bool open = false;
        for (std::string line; std::getline(in, line);) {
            if (!open) {
                calls.push_back({line, {}});
                open = true;
            } else if (line == "--end--") {
                open = false;
            } else {
                calls.back().args.push_back(line);
            }
        }
        return calls;
    }

private:
    std::filesystem::path bin_;
    std::filesystem::path record_;
};

}  // namespace testsupport
