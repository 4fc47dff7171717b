#pragma once
// The services' files in browser storage. A file is a header entry "plenor.file.<name>" saying
// which generation of chunks holds it, how many and how many bytes, and the chunk entries
// "plenor.file.<name>#<generation>.<index>". A write puts the new content under a new generation
// and switches the header last, so a reader sees the old or the new file; an append adds a chunk
// and then moves the header on. Chunks no header names (an interrupted write) are swept at start.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"
#include "platform/web/storage_area.h"

namespace platform {

class BrowserDataFiles final : public engine::DataFiles {
  public:
    using Now = engine::AsideClock;
    // Appends after this many chunks fold the file into one.
    static constexpr std::uint64_t kMaxChunks = 64;
    static constexpr const char* kPrefix = "plenor.file.";

    explicit BrowserDataFiles(StorageArea& area, Now now = {});

    ReadResult Read(const std::string& name, std::size_t maxBytes) const override;
    bool Write(const std::string& name, const std::string& data) override;
    bool Append(const std::string& name, const std::string& data) override;
    std::optional<std::uint64_t> Size(const std::string& name) const override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& name) override;
    // To a name beside it by the rule of kept_aside.h.
    std::string KeepAside(const std::string& name) override;

  private:
    struct Header {
        std::uint64_t generation = 0, chunks = 0, bytes = 0;
    };
    enum class Found { Missing, Damaged, Ok };

    static std::string HeaderKey(const std::string& name);
    static std::string ChunkKey(const std::string& name, std::uint64_t generation,
                                std::uint64_t index);
    static bool ParseHeader(const std::string& text, Header& header);
    Found ReadHeader(const std::string& name, Header& header) const;
    bool WriteHeader(const std::string& name, const Header& header);
    // Every chunk entry of `name` except those of generation `keep` (0: all of them).
    void RemoveChunks(const std::string& name, std::uint64_t keep);
    // The next generation for `name`: past its header's and past any chunk left behind.
    std::uint64_t NextGeneration(const std::string& name) const;
    bool Store(const std::string& name, const std::vector<std::string>& chunks,
               std::uint64_t bytes);
    void Sweep();
    void Report(const char* what, const std::string& name, const std::string& problem) const;

    StorageArea& area_;
    Now now_;
};

}  // namespace platform
