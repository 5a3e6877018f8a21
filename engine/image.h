#pragma once
// An RGBA image in premultiplied alpha, 8 bits a channel, rows top to bottom.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wob {

// Art is baked at twice the stage's logical size: one logical pixel is two image pixels.
inline constexpr double kContentScale = 2.0;

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // premultiplied r, g, b, a
    bool opaque = false;      // every alpha is 255 (lets drawing copy rows)
    uint64_t id = 0;          // unique per image, for renderers that keep textures

    Image() = default;
    Image(int width, int height);
    uint8_t* row(int y) { return px.data() + size_t(y) * size_t(w) * 4; }
    const uint8_t* row(int y) const { return px.data() + size_t(y) * size_t(w) * 4; }
    uint8_t alphaAt(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3];
    }
    void clear(uint32_t rgba = 0);
    void updateOpaque();
    static uint64_t nextId();
};

using ImagePtr = std::shared_ptr<const Image>;

// Decodes a PNG (straight alpha) into a premultiplied image. Empty pointer and a reason on failure.
ImagePtr loadPng(const std::string& path, std::string* error = nullptr);
ImagePtr decodePng(const std::string& bytes, std::string* error = nullptr);
// Writes straight-alpha RGBA PNG.
bool savePng(const Image& img, const std::string& path);

}  // namespace wob
