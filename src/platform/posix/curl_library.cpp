/*
 * Loads libcurl at run time and fills a table of typed function pointers from it. `Curl` runs
 * `Load` under a `once_flag`, so threads that ask together wait for one attempt and share its
 * result in static storage. A failure is kept like a success: later calls get null and the same
 * reason, with no second try.
 */
#include "platform/posix/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {

namespace {

#if defined(__APPLE__)
constexpr const char* kFile = "libcurl.4.dylib";
#else
constexpr const char* kFile = "libcurl.so.4";
#endif

struct Loaded {
    CurlLibrary api{};
    bool ok = false;
    std::string problem;
};

Loaded Load() {
    Loaded l;
    void* handle = dlopen(kFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        l.problem = std::string("cannot load ") + kFile + (why ? std::string(": ") + why : "");
        return l;
    }
    bool ok = true;
    // The cast takes its type from the field passed in, so each pointer keeps the signature in
    // curl.h. Only the first missing name is reported: without both curl_multi_poll and
    // curl_multi_wakeup, `problem` names curl_multi_poll.
    auto find = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        if (!fn && ok) {
            ok = false;
            l.problem = std::string(kFile) + " lacks " + name;
        }
    };
    CurlLibrary& a = l.api;
    find(a.global_init, "curl_global_init");
    find(a.easy_init, "curl_easy_init");
    find(a.easy_cleanup, "curl_easy_cleanup");
    find(a.easy_setopt, "curl_easy_setopt");
    find(a.easy_getinfo, "curl_easy_getinfo");
    find(a.easy_strerror, "curl_easy_strerror");
    find(a.free, "curl_free");
    find(a.slist_append, "curl_slist_append");
    find(a.slist_free_all, "curl_slist_free_all");
    find(a.multi_init, "curl_multi_init");
    find(a.multi_cleanup, "curl_multi_cleanup");
    find(a.multi_add_handle, "curl_multi_add_handle");
    find(a.multi_remove_handle, "curl_multi_remove_handle");
    find(a.multi_perform, "curl_multi_perform");
    find(a.multi_poll, "curl_multi_poll");
    find(a.multi_wakeup, "curl_multi_wakeup");
    find(a.multi_info_read, "curl_multi_info_read");
    find(a.url, "curl_url");
    find(a.url_cleanup, "curl_url_cleanup");
    find(a.url_get, "curl_url_get");
    find(a.url_set, "curl_url_set");
    // `ok` is tested first because global_init may be null when a lookup failed.
    if (ok && a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        ok = false;
        l.problem = std::string(kFile) + " would not initialise";
    }
    l.ok = ok;
    return l;
}

}  // namespace

const CurlLibrary* Curl(std::string* problem) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.ok && problem) *problem = loaded.problem;
    return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace platform
