#pragma once
// What the tests of the store read from a data folder: every analytics line kept, and the name a
// store keeps each line under.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace eventlines {

inline const std::string kStreams[] = {"analytics/events.jsonl", "analytics/app-events.jsonl"};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every line kept in a data folder, both streams, old copies first.
inline std::vector<std::string> LinesOf(const std::filesystem::path& data) {
    std::vector<std::string> out;
    for (const std::string& stream : kStreams) {
        std::vector<std::filesystem::path> files;
        for (int k = 1; std::filesystem::exists(data / (stream + "." + std::to_string(k))); ++k)
            files.insert(files.begin(), data / (stream + "." + std::to_string(k)));
        files.push_back(data / stream);
        for (auto& f : files) {
            std::istringstream in(ReadAll(f));
            for (std::string l; std::getline(in, l);) out.push_back(l);
        }
    }
    return out;
}

// (install, session, stream, seq): what names a line in the store.
inline std::string KeyOf(const nlohmann::json& row) {
    return row["install"].get<std::string>() + "/" + row["session"].get<std::string>() + "/" +
           row["stream"].get<std::string>() + "/" + std::to_string(row["seq"].get<std::uint64_t>());
}

// Only single cells fit, then one is dropped: the game ends (as GameFixture::EndTheGame, on a
// board cleared first, so that it works on whatever board a run resumed).
inline std::string EndAnyGame() {
    std::string cmd = "clear";
    for (int cell = 0; cell < 100; ++cell) cmd += " " + std::to_string(cell);
    cmd += "\nfill";
    for (int cell = 0; cell < 100; ++cell) {
        int r = cell / 10, c = cell % 10;
        if (c != (2 * r) % 10 && c != (2 * r + 5) % 10) cmd += " " + std::to_string(cell);
    }
    return cmd + "\noffer 0:0 1:0 1:90\ndrag 0 0\n";
}

}  // namespace eventlines
