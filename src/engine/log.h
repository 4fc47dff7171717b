#pragma once
// The engine's diagnostic log on stderr. The game turns it off at start; messages that players or
// maintainers must always see go straight to stderr instead.
#include <string>

namespace engine {

class Log {
  public:
    static void SetEnabled(bool enabled);
    static bool Enabled();

    // printf-style.
    static void Info(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    static void Error(const std::string& message);
};

}  // namespace engine
