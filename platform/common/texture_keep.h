#pragma once
// How long a painter keeps what it made to draw an image (a texture of the graphics device's, an
// image bitmap of the page's): what belonged to an image that ended goes at once; one not drawn for
// a few seconds goes too, if its image can make it again from its own pixels (one that stands in for
// pixels the image gave up stays while the image lives). Idle ones are looked at once a second. The
// window's SDL renderer and the browser's canvas keep their textures so.
namespace wob {

class TextureKeep {
public:
    static constexpr double kIdleSeconds = 3;

    // Once a frame, after its drawing (so what it shows is never let go): whether this sweep looks
    // at idle textures too.
    bool idleSweep(double now) {
        if (now - lastIdleSweep_ < 1) return false;
        lastIdleSweep_ = now;
        return true;
    }
    // Whether a texture goes in this sweep. `remakeable()` (asked only of an idle one): its image has
    // its pixels still.
    template <class Remakeable>
    static bool goes(bool imageEnded, bool idleSweep, double lastDrawn, double now, Remakeable remakeable) {
        return imageEnded || (idleSweep && now - lastDrawn > kIdleSeconds && remakeable());
    }

private:
    double lastIdleSweep_ = 0;
};

}  // namespace wob
