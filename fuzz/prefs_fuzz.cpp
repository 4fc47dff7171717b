// The preference store's file parser: any text either gives entries or a reason, never a crash,
// and a refused text leaves the entries as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/posix/pref_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::map<std::string, std::string> before = {{"PlenorHexaTorvel", "<DataGame />"}};
    std::map<std::string, std::string> values = before;
    std::string problem;
    if (platform::ParsePrefsFile(text, values, problem)) {
        // The same text gives the same entries: nothing depends on what was there before.
        std::map<std::string, std::string> again;
        std::string ignored;
        if (!platform::ParsePrefsFile(text, again, ignored) || again != values) {
            std::fprintf(stderr, "prefs: a second parse of the same text differs\n");
            std::abort();
        }
    } else if (problem.empty() || values != before) {
        std::fprintf(stderr, "prefs: refused without a reason, or changed the entries\n");
        std::abort();
    }
    return 0;
}
