#pragma once
// An RGBA image in premultiplied alpha, 8 bits a channel, rows top to bottom.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wob {

// Art is baked at twice the stage's logical size: one logical pixel is two image pixels.
inline constexpr double kContentScale = 2.0;

struct Image : std::enable_shared_from_this<Image> {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // premultiplied r, g, b, a; empty once handed over (see below)
    bool opaque = false;      // every alpha is 255 (lets drawing copy rows)
    uint64_t id = 0;          // unique per image, for renderers that keep textures
    std::string source;       // the file it was decoded from, if any (to decode it again)

    Image() = default;
    Image(int width, int height);
    uint8_t* row(int y) { return px.data() + size_t(y) * size_t(w) * 4; }
    const uint8_t* row(int y) const { return px.data() + size_t(y) * size_t(w) * 4; }
    // The alpha at a pixel; 0 outside. Once the pixels are handed over it is 255 wherever the alpha
    // was above 0 and 0 elsewhere, which is all a hit test asks.
    uint8_t alphaAt(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        size_t i = size_t(y) * size_t(w) + size_t(x);
        if (!px.empty()) return px[i * 4 + 3];
        if (opaque) return 255;
        return (i >> 6) < coverage_.size() && (coverage_[i >> 6] >> (i & 63) & 1) ? 255 : 0;
    }
    void clear(uint32_t rgba = 0);
    void updateOpaque();
    static uint64_t nextId();

    // Images are shared read-only. A renderer that keeps its own copy of the pixels (a software
    // renderer's surface) may take them: the image then keeps one bit a pixel for hit tests, and its
    // size, id and opacity. An image another image is composed from keeps its pixels.
    bool hasPixels() const { return px.size() >= size_t(w) * size_t(h) * 4 && w > 0 && h > 0; }
    bool handedOver() const { return px.empty() && w > 0 && h > 0; }
    bool handOverPixels() const;  // false (and nothing changes) for a compose source
    // The same with the hit mask worked out ahead (coverageOf), on any thread.
    bool handOverPixels(std::vector<uint64_t> coverage) const;
    static std::vector<uint64_t> coverageOf(const Image& img);
    // Marks the image as a source of composition (its pixels are read again later), and makes sure it
    // has its pixels, decoding them again from its file if they were handed over. False if it has none.
    bool keepPixelsForComposing() const;
    bool composeSource() const { return composeSource_; }
    // Decodes the pixels again from the image's file after a hand-over. False if it cannot.
    bool restorePixels() const;
    size_t bytes() const { return px.size() + coverage_.size() * 8; }

private:
    std::vector<uint64_t> coverage_;  // bit i: pixel i has alpha > 0 (only once handed over)
    bool composeSource_ = false;
};

using ImagePtr = std::shared_ptr<const Image>;

// Decodes a PNG (straight alpha) into a premultiplied image. Empty pointer and a reason on failure.
ImagePtr loadPng(const std::string& path, std::string* error = nullptr);
ImagePtr decodePng(const std::string& bytes, std::string* error = nullptr);
// The image resampled to dw x dh (premultiplied, so edges do not darken): a tent filter as wide as a
// source pixel or an output pixel, whichever is wider, so it neither blocks nor aliases.
// With `swapRedBlue` the result's bytes are b, g, r, a (what a window's 32-bit pixels are on most
// machines), for drawing straight into it.
std::shared_ptr<Image> resizeImage(const Image& src, int dw, int dh, bool swapRedBlue = false);
// Writes straight-alpha RGBA PNG.
bool savePng(const Image& img, const std::string& path);

}  // namespace wob
