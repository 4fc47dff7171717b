#pragma once
// Where the running program's file is, so that what was installed beside it can be found.
#include <filesystem>
#include <string>

namespace platform::posix {

// The executable's own path, links resolved; empty, with the reason, when the system cannot say.
std::filesystem::path ExecutablePath(std::string& problem);

}  // namespace platform::posix
