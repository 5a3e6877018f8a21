#pragma once
// Waiting for a window's input on its display's connection itself, where there is one to wait on (an
// X11 display), rather than in SDL's wait (see desktop.cpp).
#include <SDL.h>

namespace wob {

class DisplayWait {
public:
    explicit DisplayWait(SDL_Window* win = nullptr);
    // There is a connection to wait on.
    bool usable() const { return fd_ >= 0; }
    // Events read off the connection already (with a reply the drawing waited for), held in the
    // display's own queue, where waiting on the connection would not see them.
    bool queued() const;
    // Sleeps until the connection has something to read (true), or `ms` milliseconds have passed.
    bool wait(int ms) const;

private:
    void* display_ = nullptr;
    int fd_ = -1;
};

}  // namespace wob
