#pragma once
// The program's command line: its options (as --help lists them) read into what its runs take, a bad
// one told in one line, and the help and the version printed.
#include <cstdint>
#include <string>

#include "app/desktop_game.h"

namespace wob {

// The window's game as it takes its options whole (the content, the data folder, the size and the
// sound serve the headless runs too; the settings file is read once, as a pipe gives its text only
// once), and what only the headless runs take.
struct CommandLine : DesktopGameOptions {
    std::string screenshot, out, gallery, settingsFile;
    double after = 0;
    uint64_t seed = 1;
    bool headless = false, validate = false, sized = false;
    enum class Asked { Play, Help, Version } asked = Asked::Play;
};

// A bad command line: one line on standard error, and the program ends with status 2.
struct BadCommandLine {
    std::string why;
};

// Reads the options after the program's name, and the settings file they name; throws
// BadCommandLine. After --help or --version nothing further is looked at.
void parseCommandLine(int argc, char** argv, CommandLine& a);

// Prints the help or the version; a write that fails (a full disk) is one line and status 1.
int printInfo(CommandLine::Asked asked);

}  // namespace wob
