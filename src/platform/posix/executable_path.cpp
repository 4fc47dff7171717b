#include "platform/posix/executable_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::posix {

std::filesystem::path ExecutablePath(std::string& problem) {
    // readlink does not say whether it cut the name: a buffer it fills is tried again larger.
    for (std::size_t size = 256; size <= 65536; size *= 4) {
        std::vector<char> buffer(size);
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            problem = std::string("cannot read /proc/self/exe: ") + std::strerror(errno);
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    problem = "the executable's path is too long";
    return {};
}

}  // namespace platform::posix
