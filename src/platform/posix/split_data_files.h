#pragma once
// The services' files where the player's desktop keeps each kind: the settings with the
// configuration (XDG_CONFIG_HOME), the analytics events and the reminders' last notice with the
// state that may be lost without harm to the game (XDG_STATE_HOME), everything else with the data
// (XDG_DATA_HOME).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/posix_data_files.h"

namespace platform {

class SplitDataFiles final : public engine::DataFiles {
public:
    struct Folders {
        std::filesystem::path data, config, state;
    };
    // The folders of an XDG desktop for this game, from the environment, with the standard
    // places under the home folder ($HOME, else the user database's) for the variables not set.
    // Nullopt, with the error, when one of them is needed and there is no home folder.
    static std::optional<Folders> FromEnvironment(std::string& error);

    // A settings file or event files that an earlier version left in the data folder are moved
    // to their new folders first, once, so that nothing of them is lost.
    explicit SplitDataFiles(Folders folders, PosixDataFiles::Now now = {});

    ReadResult Read(const std::string& name, std::size_t maxBytes) const override;
    bool Write(const std::string& name, const std::string& data) override;
    bool Append(const std::string& name, const std::string& data) override;
    std::optional<std::uint64_t> Size(const std::string& name) const override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& name) override;
    std::string KeepAside(const std::string& name) override;

    // The data folder's part: the store's folder, and where files the game made for itself go.
    PosixDataFiles& data() { return *data_; }
    const Folders& folders() const { return folders_; }

    // Which folder a name lives in.
    enum class Place { Data, Config, State };
    static Place PlaceOf(const std::string& name);

private:
    PosixDataFiles& At(const std::string& name) const;
    void MoveEarlierFiles() const;

    Folders folders_;
    std::unique_ptr<PosixDataFiles> data_, config_, state_;
};

}  // namespace platform
