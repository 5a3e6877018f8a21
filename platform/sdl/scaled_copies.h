#pragma once
// Drawing in software, every image is drawn from a copy of it at the window's scale, made once and kept
// while the image lives. Copies can be made ahead on other threads (the library's, as it decodes an
// image for a screen to come); the image's first draw takes its copy over. An image whose copy stands
// in for it gives up its own pixels, unless others are composed from it.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/image.h"

namespace wob {

class ScaledCopies {
public:
    // The copies' bytes are b, g, r, a, as the window's pixels: composed, they go to the window as
    // they are. (At the images' own scale the images are drawn, r, g, b, a, and turned on the way.)
    static constexpr bool kSwapped = SDL_BYTEORDER == SDL_LIL_ENDIAN;

    // Whether copies are made ahead, and for which scale (output pixels an image pixel).
    void expect(bool ahead, double factor);
    bool ahead() const { return ahead_; }
    // The window's scale as it is drawn now: copies made ahead for another one are dropped.
    void drawingAt(double factor);
    // Makes the copy of an image nothing else uses yet, ahead of its first draw (after which the image's
    // own pixels go, unless others are composed from it). Safe from any thread.
    void copyAhead(const ImagePtr& img);

    // The image as drawn at `factor`: its copy, made now when there is none (counted in `uploads`), or
    // the image itself at a factor of 1. Null when it cannot be drawn.
    const Image* atScale(const Image& img, double factor, size_t& uploads);
    // The copies that `images` need and nothing made ahead, several at once.
    void makeFor(const std::vector<const Image*>& images, double factor, size_t& uploads);
    // The copies made for this frame only (of images nothing can know again) go, and those at a scale
    // of their own that this frame did not draw.
    void endFrame();
    // What belonged to images that ended goes (those made ahead, once a second).
    void sweep(double now);
    void clear() {
        scaled_.clear();
        extra_.clear();
    }

    size_t count() const { return scaled_.size() + extra_.size(); }
    size_t bytes() const;

private:
    struct Scaled {
        std::weak_ptr<const Image> img;
        std::shared_ptr<const Image> copy;  // null: the image itself is at the window's scale
        double factor = 0;
    };
    static std::shared_ptr<Image> copyOf(const Image& img, double factor);

    std::unordered_map<uint64_t, Scaled> scaled_;
    // Copies at another scale than the window's (a soft shadow drawn at its own size, as large as
    // what casts it): kept only while each frame draws them, beside the image's copy at the window's
    // scale, which they never replace.
    struct Extra {
        Scaled sc;
        bool drawn = false;
    };
    std::unordered_map<uint64_t, Extra> extra_;
    // Made ahead on other threads, taken over at the image's first draw.
    mutable std::mutex madeAheadMu_;
    std::unordered_map<uint64_t, Scaled> madeAhead_;
    std::atomic<double> factor_{0};  // the window's scale as last drawn: what copies are made for
    std::atomic<bool> ahead_{false};
    std::vector<std::shared_ptr<const Image>> transient_;
    double lastSweep_ = 0;
};

}  // namespace wob
