#include "sdk/identity.h"

#include <cstdio>
#include <iostream>
#include <random>

#include "engine/storage.h"
#include "engine/text.h"

namespace sdk {

namespace {

bool IsId(const std::string& s) {
    if (s.size() < 16 || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string Identity::RandomId() {
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
        out += buf;
    }
    return out;
}

Identity::Identity(std::string app, std::string platform)
    : app_(app.empty() ? "0" : std::move(app)),
      platform_(std::move(platform)),
      session_(RandomId()) {}

const std::string& Identity::Install(engine::DataFiles& files) {
    if (!install_.empty()) return install_;
    auto r = files.Read(kInstallFile, 4096);
    if (r.status == engine::DataFiles::ReadStatus::Ok) {
        const std::string id = engine::TrimSpace(r.data);
        if (IsId(id)) return install_ = id;
        std::cerr << kInstallFile << ": not an installation id; starting a new one\n";
    } else if (r.status == engine::DataFiles::ReadStatus::Refused) {
        std::cerr << kInstallFile << ": cannot be read (" << r.problem
                  << "); this run counts as an installation of its own\n";
        return install_ = RandomId();
    }
    install_ = RandomId();
    if (!files.Write(kInstallFile, install_ + "\n"))
        std::cerr << kInstallFile
                  << ": cannot be written; this run counts as an installation of "
                     "its own\n";
    return install_;
}

void Identity::Forget(engine::DataFiles& files) {
    files.Remove(kInstallFile);
    install_.clear();
}

}  // namespace sdk
