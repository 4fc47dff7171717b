#pragma once
// The services' files in the data folder, for the desktop and headless backends. Every name is
// checked with engine::IsSafeDataName and resolved one folder at a time without following a
// symbolic link, so nothing reaches outside the data folder; a link at a name is no data file.
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/storage.h"

namespace platform {

namespace posix {
class Fd;
}

class PosixDataFiles final : public engine::DataFiles {
  public:
    using Now = engine::AsideClock;

    // The folder and the folders inside it are created when a file is first written there.
    explicit PosixDataFiles(std::filesystem::path folder, Now now = {});

    ReadResult Read(const std::string& name, std::size_t maxBytes) const override;
    bool Write(const std::string& name, const std::string& data) override;
    bool Append(const std::string& name, const std::string& data) override;
    std::optional<std::uint64_t> Size(const std::string& name) const override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& name) override;
    std::string KeepAside(const std::string& name) override;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    // The open folder holding the last part of `name`, which goes to `leaf`.
    posix::Fd OpenParent(const std::string& name, bool create, std::string& leaf,
                         std::string& problem) const;
    void Report(const char* what, const std::string& name, const std::string& problem) const;

    std::filesystem::path folder_;
    Now now_;
};

}  // namespace platform
