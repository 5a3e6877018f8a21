#pragma once
// The game in a desktop window (built with the desktop platform only; its options are read by
// every build's command line).
#include <string>

#include "ads/ad_holders.h"
#include "platform/sdl/desktop_options.h"

namespace wob {

struct DesktopGameOptions {
    std::string content, ads = "none";
    AdSettings settings;     // what --settings gave, read once
    DesktopOptions window;   // the window's own, taken whole (the program gives it its icon)
    std::string script;      // a script played in the window, in real time (app/script_player.h): its name
    std::string scriptText;  // and its text, read by the caller before anything opens
    // Timestamps and figures as JSON lines on stdout: the first painted frame, each screen entered and
    // its longest frame, the title ready for a tap, the script's marks and processor times, and at
    // quit the peak memory and what the textures take. "wall" is the system clock (seconds since the
    // epoch), so that a launcher can measure from the moment it started the program.
    bool measure = false;
};

int runDesktopGame(const DesktopGameOptions& o);

}  // namespace wob
