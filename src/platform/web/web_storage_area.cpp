/*
 * Two storage areas with the same contract, one over the page's localStorage functions and one
 * over its file functions. Values cross with their length, and each buffer the page returns is
 * copied and then freed here. PageStorage picks its area once; PageFiles has just the one.
 */
#include "platform/web/web_storage_area.h"

#include <cstdio>
#include <cstdlib>

#include "platform/web/web_js.h"

namespace platform {

std::optional<std::string> WebStorageArea::Get(const std::string& key) const {
    int length = 0;
    char* v = plenor_js_storage_get(key.c_str(), &length);
    // Null means there is no value and becomes nullopt; a stored empty value comes back as an
    // empty string instead.
    if (!v) return std::nullopt;
    // Built from the length, so zero bytes inside the value survive.
    std::string out(v, static_cast<std::size_t>(length));
    std::free(v);
    return out;
}

bool WebStorageArea::Set(const std::string& key, const std::string& value) {
    return plenor_js_storage_set(key.c_str(), value.c_str(), static_cast<int>(value.size())) != 0;
}

void WebStorageArea::Remove(const std::string& key) { plenor_js_storage_remove(key.c_str()); }

namespace {
// Takes over `joined` and frees it; null gives an empty list. Empty lines are skipped and the last
// key needs no break: "a\n\nb" gives a and b. A key must not hold a line break, or it would come
// back as two.
std::vector<std::string> SplitKeys(char* joined) {
    std::vector<std::string> keys;
    if (!joined) return keys;
    const std::string all = joined;
    std::free(joined);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) keys.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}
}  // namespace

std::vector<std::string> WebStorageArea::Keys() const { return SplitKeys(plenor_js_storage_keys()); }

std::optional<std::string> FileStorageArea::Get(const std::string& key) const {
    int length = 0;
    // The same rules as for localStorage: null is no value, and the buffer is ours to free.
    char* v = plenor_js_files_get(key.c_str(), &length);
    if (!v) return std::nullopt;
    std::string out(v, static_cast<std::size_t>(length));
    std::free(v);
    return out;
}

bool FileStorageArea::Set(const std::string& key, const std::string& value) {
    return plenor_js_files_set(key.c_str(), value.c_str(), static_cast<int>(value.size())) != 0;
}

void FileStorageArea::Remove(const std::string& key) { plenor_js_files_remove(key.c_str()); }

std::vector<std::string> FileStorageArea::Keys() const { return SplitKeys(plenor_js_files_keys()); }

StorageArea& PageFiles() {
    static FileStorageArea files;
    return files;
}

StorageArea& PageStorage() {
    static WebStorageArea page;
    static MemoryStorageArea memory;
    // Chosen at the first call and kept, so all callers share one area and the warning is printed
    // once.
    static StorageArea* chosen = nullptr;
    if (!chosen) {
        if (plenor_js_storage_usable()) {
            chosen = &page;
        } else {
            std::fprintf(stderr,
                         "storage: the browser keeps no storage for this page; the game will "
                         "not be saved\n");
            // Set before the area is handed out, so its first user can already see why nothing
            // will be saved.
            memory.problem = "the browser keeps no storage for this page";
            chosen = &memory;
        }
    }
    return *chosen;
}

}  // namespace platform
