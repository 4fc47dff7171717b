// The saved document's reader: whatever it accepts, the writer writes under the size limit and
// the reader reads back as the same document; whatever it refuses leaves the target untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/data_game.h"

namespace {

// Aborts because a fuzzer records a crash as a finding, while a plain return counts as a pass. The
// heading says written, but the checks made before the write pass the raw input instead.
[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "document round trip: %s\n--- written ---\n%s\n", what, text.c_str());
    std::abort();
}

// Fills a plain field, a top-level list and a nested one, so a refused read that touched one of
// these before giving up shows in the comparison.
DataGame Sentinel() {
    DataGame d;
    d.Coin = -424242;
    d.DailyRewardStatus = {true, false, true};
    d.PlayData.ListAvailBlock = {{5, 90, true}};
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    DataGame read = Sentinel();
    const ParseResult result = ReadDocument(input, read);
    if (!result) {
        if (result.Error.empty()) Fail("refused without a reason", input);
        if (!(read == Sentinel())) Fail("a refused text changed the target", input);
        return 0;
    }
    if (read.PlayData.BoardStatus.size() != PlayData::BoardCells) Fail("board not 100 cells", input);
    if (read.PlayData.ListAvailBlock.size() > PlayData::MaxBlocks) Fail("tray over 3", input);
    if (read.DailyRewardStatus.size() > DataGame::MaxDailyRewardStatus) Fail("list over", input);

    const std::string written = WriteDocument(read);
    if (written.size() > MaxDocumentBytes) Fail("written over the limit", written);
    DataGame back = Sentinel();
    const ParseResult again = ReadDocument(written, back);
    if (!again) Fail(("written text refused: " + again.Error).c_str(), written);
    if (!(back == read)) Fail("read back differently", written);
    // Compares bytes as well as values: writing the document that was read back must reproduce the
    // first text, so repeated saves of unchanged data settle at once.
    if (WriteDocument(back) != written) Fail("written differently the second time", written);
    return 0;
}
