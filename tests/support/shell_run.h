#pragma once
// Command lines through the shell, for the tests that run the real binaries: what a command
// printed, what it said on stderr and how it ended.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct Result {
    int code;  // the exit status, or 128 + the signal that ended the shell
    std::string out, err;
};

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// `command` sends its standard error to `errFile`, which becomes the result's err.
inline Result RunShell(const std::string& command, const std::filesystem::path& errFile) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {-1, "", "cannot start a shell"};
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, out, FileText(errFile)};
}

}  // namespace testsupport
