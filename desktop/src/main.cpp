/*
 * Turns the command line into an exit code: 2 for bad options, 0 after the help or version text
 * (help wins if both are set), otherwise what the shell returns.
 */
#include <iostream>

#include "startup.h"

int main(int argc, char** argv) {
    auto options = halvo::parseOptions(argc, argv);
    if (!options) {
        std::cerr << "halvo-desktop: " << options.error().message << "\n" << halvo::usageLine();
        return 2;
    }
    if (options->showHelp) {
        std::cout << halvo::helpText();
        return 0;
    }
    if (options->showVersion) {
        std::cout << "halvo-desktop " << halvo::kShellVersion << "\n";
        return 0;
    }
    return halvo::runShell(*options, halvo::embeddedFiles(), halvo::platform::createApp);
}
