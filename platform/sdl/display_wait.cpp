#include "platform/sdl/display_wait.h"

// Xlib's header (through SDL's) defines short names as macros: it stays in this file.
#include <SDL_syswm.h>
#if defined(__unix__)
#include <poll.h>
#endif

namespace wob {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(__unix__)
#define WOB_WAIT_ON_X11 1
#endif

DisplayWait::DisplayWait(SDL_Window* win) {
#if defined(WOB_WAIT_ON_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (win && SDL_GetWindowWMInfo(win, &wm) && wm.subsystem == SDL_SYSWM_X11 && wm.info.x11.display) {
        display_ = wm.info.x11.display;
        fd_ = ConnectionNumber(wm.info.x11.display);
    }
#else
    (void)win;
#endif
}

bool DisplayWait::queued() const {
#if defined(WOB_WAIT_ON_X11)
    return display_ && QLength(static_cast<Display*>(display_)) > 0;
#else
    return false;
#endif
}

bool DisplayWait::wait(int ms) const {
#if defined(__unix__)
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, ms) != 0;  // an error (a signal) counts as something to read
#else
    SDL_Delay(Uint32(ms));
    return true;
#endif
}

}  // namespace wob
