#include "engine/image.h"

#if defined(WOB_LIBPNG)
#include <png.h>
#else
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/parallel.h"
#include "engine/read_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Images are made, never declared, const (they are shared as pointers to const): taking the pixels
// back from a shared image changes what it owns, never what it draws.
std::vector<uint64_t> Image::coverageOf(const Image& img) {
    std::vector<uint64_t> bits;
    if (img.opaque || !img.hasPixels()) return bits;
    const size_t n = size_t(img.w) * size_t(img.h);
    bits.assign((n + 63) / 64, 0);
    const uint8_t* a = img.px.data() + 3;
    for (size_t i = 0; i < n; ++i)
        if (a[i * 4]) bits[i >> 6] |= uint64_t(1) << (i & 63);
    return bits;
}

bool Image::handOverPixels() const { return handOverPixels(coverageOf(*this)); }

bool Image::handOverPixels(std::vector<uint64_t> coverage) const {
    if (composeSource_ || !hasPixels()) return false;
    Image& self = const_cast<Image&>(*this);
    self.coverage_ = std::move(coverage);
    std::vector<uint8_t>().swap(self.px);
    return true;
}

bool Image::keepPixelsForComposing() const {
    const_cast<Image&>(*this).composeSource_ = true;
    return hasPixels() || restorePixels();
}

bool Image::restorePixels() const {
    Image& self = const_cast<Image&>(*this);
    if (hasPixels()) return true;
    if (source.empty() || w <= 0 || h <= 0) return false;
    ImagePtr again = loadPng(source);
    if (!again || again->w != w || again->h != h) return false;
    self.px = again->px;
    std::vector<uint64_t>().swap(self.coverage_);
    return true;
}

namespace {

// Straight alpha to premultiplied, in place; opaque and empty pixels (most of any baked art) cost a
// test each.
bool premultiply(uint8_t* p, size_t n) {
    bool opaque = true;
    for (size_t i = 0; i < n; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        opaque = false;
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * a + 127) / 255);
    }
    return opaque;
}

}  // namespace

#if defined(WOB_LIBPNG)
namespace {

struct PngSource {
    const std::string& bytes;
    size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->bytes.size() - src->at) png_error(png, "the file ends early");
    std::memcpy(out, src->bytes.data() + src->at, n);
    src->at += n;
}

void pngError(png_structp png, png_const_charp message) {
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    if (why) *why = message ? message : "cannot decode";
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// Decodes into img: rows of r, g, b, a, each premultiplied as it comes, while it is still in the
// cache. libpng reports errors by longjmp back to here, so nothing here owns anything to free.
bool decodeRows(png_structp png, png_infop info, PngSource& src, Image& img, bool& opaque) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &src, readFromMemory);
#if defined(PNG_IGNORE_ADLER32)
    // The zlib stream's sum asks once more of every inflated byte; a broken stream still fails on its
    // structure, and every chunk's own checksum is still checked.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) png_error(png, "bad image size");
    const int type = png_get_color_type(png, info);
    // Whatever it holds, as 8-bit r, g, b, a.
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected pixel layout");
    img.w = int(w);
    img.h = int(h);
    img.px.resize(size_t(w) * size_t(h) * 4);
    opaque = true;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) {
            png_bytep row = img.px.data() + size_t(y) * size_t(w) * 4;
            png_read_row(png, row, nullptr);
            if (pass == passes - 1) opaque = premultiply(row, w) && opaque;
        }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace
#endif

// libpng where the platform has it (about three times as fast as stb_image); stb_image elsewhere.
ImagePtr decodePng(const std::string& bytes, std::string* error) {
    auto img = std::make_shared<Image>();
#if defined(WOB_LIBPNG)
    std::string why = "not a PNG";
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
        if (error) *error = why;
        return nullptr;
    }
    why = "cannot decode";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngSource src{bytes};
    bool opaque = true;
    const bool ok = png && info && decodeRows(png, info, src, *img, opaque);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        if (error) *error = why;
        return nullptr;
    }
    img->id = Image::nextId();
    img->opaque = opaque;
    return img;
#else
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                int(bytes.size()), &w, &h, &n, 4);
    if (!data) {
        if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "cannot decode";
        return nullptr;
    }
    img->w = w;
    img->h = h;
    img->px.assign(data, data + size_t(w) * size_t(h) * 4);
    stbi_image_free(data);
    img->id = Image::nextId();
    img->opaque = premultiply(img->px.data(), size_t(img->w) * size_t(img->h));
    return img;
#endif
}

ImagePtr loadPng(const std::string& path, std::string* error) {
    std::string bytes, why;
    if (!readFile(path, bytes, &why)) {
        if (error) *error = path + ": " + why;
        return nullptr;
    }
    ImagePtr img = decodePng(bytes, &why);
    if (!img) {
        if (error) *error = path + ": " + why;
        return nullptr;
    }
    std::const_pointer_cast<Image>(img)->source = path;
    return img;
}

namespace {

// For each output sample along one axis: its first source sample and the weights of it and the ones
// after, in 128ths that add up to exactly one (so that every sum fits 16 bits).
struct Taps {
    std::vector<int> first, count;
    std::vector<uint16_t> weight;  // count[i] weights for output i, one after the other
};

constexpr int kWeightOne = 128;

Taps taps(int srcN, int dstN) {
    Taps t;
    const double s = double(dstN) / double(srcN);
    const double r = std::max(1.0, 1.0 / s);  // half-width of the tent, in source samples
    t.first.resize(size_t(dstN));
    t.count.resize(size_t(dstN));
    std::vector<double> w;
    for (int i = 0; i < dstN; ++i) {
        const double c = (i + 0.5) / s - 0.5;
        int j0 = std::clamp(int(std::ceil(c - r)), 0, srcN - 1), j1 = std::clamp(int(std::floor(c + r)), 0, srcN - 1);
        if (j1 < j0) j1 = j0;
        w.clear();
        double sum = 0;
        for (int j = j0; j <= j1; ++j) {
            w.push_back(std::max(0.0, 1.0 - std::abs(j - c) / r));
            sum += w.back();
        }
        // Taps of no weight at either end are left out.
        while (w.size() > 1 && w.back() <= 0) w.pop_back();
        while (w.size() > 1 && w.front() <= 0) {
            w.erase(w.begin());
            ++j0;
        }
        if (sum <= 0) w.assign(1, sum = 1);
        const size_t at = t.weight.size();
        int total = 0;
        for (double v : w) {
            t.weight.push_back(uint16_t(std::lround(v / sum * kWeightOne)));
            total += t.weight.back();
        }
        auto heaviest = std::max_element(t.weight.begin() + long(at), t.weight.end());
        *heaviest = uint16_t(*heaviest + (kWeightOne - total));  // the rounding goes to the heaviest tap
        t.first[size_t(i)] = j0;
        t.count[size_t(i)] = int(w.size());
    }
    return t;
}

}  // namespace

// Separable: the source rows an output row needs are summed down the columns (in 16 bits: weights of
// 128ths over 8-bit values), then each output pixel sums its columns along the row, eight channels at a
// time where SSE2 is there and one at a time elsewhere, with the same integer arithmetic.
std::shared_ptr<Image> resizeImage(const Image& src, int dw, int dh, bool swapRedBlue) {
    auto out = std::make_shared<Image>();
    out->w = std::max(1, dw);
    out->h = std::max(1, dh);
    out->id = Image::nextId();
    out->px.resize(size_t(out->w) * size_t(out->h) * 4);
    if (!src.hasPixels()) {
        std::fill(out->px.begin(), out->px.end(), uint8_t(0));
        return out;
    }
    const Taps tx = taps(src.w, out->w), ty = taps(src.h, out->h);
    const size_t n = size_t(src.w) * 4;
    // Where each output row's weights begin.
    std::vector<size_t> rowWeights(size_t(out->h) + 1, 0);
    for (int y = 0; y < out->h; ++y) rowWeights[size_t(y) + 1] = rowWeights[size_t(y)] + size_t(ty.count[size_t(y)]);
    // Output rows y0 .. y1 - 1.
    auto rows = [&](int y0, int y1) {
        std::vector<uint16_t> mid(n + 8);  // the column sums of one output row (128 times the value)
        for (int y = y0; y < y1; ++y) {
            const int count = ty.count[size_t(y)];
            const uint8_t* first = src.row(ty.first[size_t(y)]);
            const uint16_t* w = ty.weight.data() + rowWeights[size_t(y)];
            size_t i = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            for (; i + 16 <= n; i += 16) {
                __m128i lo = zero, hi = zero;
                for (int k = 0; k < count; ++k) {
                    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + size_t(k) * size_t(src.w) * 4 + i));
                    __m128i wk = _mm_set1_epi16(short(w[k]));
                    lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wk));
                    hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wk));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(mid.data() + i), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(mid.data() + i + 8), hi);
            }
#endif
            for (; i < n; ++i) {
                unsigned v = 0;
                for (int k = 0; k < count; ++k) v += unsigned(w[k]) * first[size_t(k) * size_t(src.w) * 4 + i];
                mid[i] = uint16_t(v);
            }
            uint8_t* o = out->row(y);
            size_t wx = 0;
            for (int x = 0; x < out->w; ++x) {
                const int cnt = tx.count[size_t(x)];
                const uint16_t* a = mid.data() + size_t(tx.first[size_t(x)]) * 4;
                const uint16_t* wt = tx.weight.data() + wx;
                wx += size_t(cnt);
                uint16_t c[4];
#if defined(__SSE2__)
                __m128i sum = _mm_setzero_si128();
                for (int k = 0; k < cnt; ++k) {
                    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + k * 4));
                    sum = _mm_add_epi16(sum, _mm_mulhi_epu16(_mm_slli_epi16(v, 1), _mm_set1_epi16(short(wt[k] << 8))));
                }
                _mm_storel_epi64(reinterpret_cast<__m128i*>(c), sum);
#else
                c[0] = c[1] = c[2] = c[3] = 0;
                for (int k = 0; k < cnt; ++k)
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = uint16_t(c[ch] + ((uint32_t(uint16_t(a[k * 4 + ch] << 1)) * uint32_t(wt[k] << 8)) >> 16));
#endif
                const unsigned al = std::min(255u, unsigned(c[3] + 64) >> 7);
                const int r = swapRedBlue ? 2 : 0;
                o[x * 4 + r] = uint8_t(std::min(al, unsigned(c[0] + 64) >> 7));
                o[x * 4 + 1] = uint8_t(std::min(al, unsigned(c[1] + 64) >> 7));
                o[x * 4 + (2 - r)] = uint8_t(std::min(al, unsigned(c[2] + 64) >> 7));
                o[x * 4 + 3] = uint8_t(al);
            }
        }
    };
    // A big picture (a background) in bands on a few threads: it is often what a screen waits for.
    constexpr int kBandRows = 64;
    const int bands = (out->h + kBandRows - 1) / kBandRows;
    if (size_t(out->w) * size_t(out->h) >= (size_t(1) << 19) && bands > 1)
        parallelFor(size_t(bands), workThreads(), [&](size_t b) {
            rows(int(b) * kBandRows, std::min(out->h, int(b + 1) * kBandRows));
        });
    else
        rows(0, out->h);
    out->opaque = src.opaque;
    if (!out->opaque) out->updateOpaque();
    return out;
}

bool savePng(const Image& img, const std::string& path) {
    if (!img.hasPixels()) return false;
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
