/*
 * Writes prefixed lines to stderr while a process-wide switch is on. Info formats into a buffer
 * sized to the message, so long ones are not cut.
 */
#include "engine/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace engine {

namespace {
// Relaxed access is enough, as the flag guards no other data.
std::atomic<bool> g_enabled{true};

// One fputs per message so that lines from several threads do not interleave.
void WriteLine(const char* prefix, const char* text) {
    std::string line = std::string(prefix) + text + "\n";
    std::fputs(line.c_str(), stderr);
}
}  // namespace

void Log::SetEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

bool Log::Enabled() { return g_enabled.load(std::memory_order_relaxed); }

void Log::Info(const char* format, ...) {
    if (!Enabled() || !format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up an argument list, so it gets a copy and the original stays for the real
    // formatting.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length >= 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        WriteLine("[info] ", text.data());
    }
    va_end(args);
}

void Log::Error(const std::string& message) {
    if (Enabled()) WriteLine("[error] ", message.c_str());
}

}  // namespace engine
