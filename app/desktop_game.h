#pragma once
// The game in a desktop window (built with the desktop platform only).
#include <string>

#include "ads/ad_holders.h"
#include "platform/sdl/desktop.h"

namespace wob {

struct DesktopGameOptions {
    std::string content, dataDir, ads = "none";
    AdSettings settings;  // what --settings gave, read once
    bool fullscreen = false;
    bool stats = false;     // frame-time percentiles and the idle share at quit
    bool verbose = false;   // the debug lines on standard error
    bool mute = false;      // no sound
    double quitAfter = 0;
    RendererChoice renderer = RendererChoice::Auto;
    int width = 1280, height = 768;
    std::string script;     // a script played in the window, in real time (app/script_player.h): its name
    std::string scriptText; // and its text, read by the caller before anything opens
    // Timestamps and figures as JSON lines on stdout: the first painted frame, each screen entered and
    // its longest frame, the title ready for a tap, the script's marks and processor times, and at
    // quit the peak memory and what the textures take. "wall" is the system clock (seconds since the
    // epoch), so that a launcher can measure from the moment it started the program.
    bool measure = false;
};

int runDesktopGame(const DesktopGameOptions& o);

}  // namespace wob
