/*
 * Turns the command line into one action and returns its exit status. The first matching option
 * wins, so help comes before version, export before delete, and the game runs only when none of
 * them is given.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/player_data.h"

int main(int argc, char** argv) {
    // Skips the program's own name.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = app::ParseArgs(args, error);
    if (!options) {
        std::cerr << "error: " << error << "\n" << app::kUsage << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << app::HelpText() << "\n";
        return 0;
    }
    if (options->version) {
        std::cout << app::kVersion << "\n";
        return 0;
    }
    if (!options->exportData.empty())
        return app::ExportPlayerData(*options, std::cout, std::cerr);
    if (options->deleteData) return app::DeletePlayerData(*options, std::cin, std::cout, std::cerr);
    return options->headless ? app::RunHeadless(*options) : app::RunDesktop(*options);
}
