#include "engine/image.h"

#include <atomic>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_FALLBACK
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace wob {

Image::Image(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0), id(nextId()) {}

uint64_t Image::nextId() {
    static std::atomic<uint64_t> counter{1};
    return counter++;
}

void Image::clear(uint32_t rgba) {
    uint8_t c[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
    for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], c, 4);
    opaque = c[3] == 255;
}

void Image::updateOpaque() {
    opaque = true;
    for (size_t i = 3; i < px.size(); i += 4)
        if (px[i] != 255) { opaque = false; return; }
}

static ImagePtr fromStb(unsigned char* data, int w, int h) {
    auto img = std::make_shared<Image>(w, h);
    size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i) {
        unsigned a = data[i * 4 + 3];
        for (int k = 0; k < 3; ++k) img->px[i * 4 + k] = uint8_t((data[i * 4 + k] * a + 127) / 255);
        img->px[i * 4 + 3] = uint8_t(a);
    }
    img->updateOpaque();
    return img;
}

ImagePtr decodePng(const std::string& bytes, std::string* error) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                int(bytes.size()), &w, &h, &n, 4);
    if (!data) {
        if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "cannot decode";
        return nullptr;
    }
    auto img = fromStb(data, w, h);
    stbi_image_free(data);
    return img;
}

ImagePtr loadPng(const std::string& path, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = "cannot open " + path;
        return nullptr;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load_from_file(f, &w, &h, &n, 4);
    std::fclose(f);
    if (!data) {
        if (error) *error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot decode");
        return nullptr;
    }
    auto img = fromStb(data, w, h);
    stbi_image_free(data);
    return img;
}

bool savePng(const Image& img, const std::string& path) {
    std::vector<uint8_t> straight(img.px.size());
    for (size_t i = 0; i < img.px.size(); i += 4) {
        unsigned a = img.px[i + 3];
        for (int k = 0; k < 3; ++k)
            straight[i + k] = a ? uint8_t(std::min(255u, (img.px[i + k] * 255u + a / 2) / a)) : 0;
        straight[i + 3] = uint8_t(a);
    }
    return stbi_write_png(path.c_str(), img.w, img.h, 4, straight.data(), img.w * 4) != 0;
}

}  // namespace wob
