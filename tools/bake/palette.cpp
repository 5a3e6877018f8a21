// The shipped form of a baked picture: at most 256 colours, chosen by libimagequant, and the check
// that the copy still looks like the 32-bit render.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <libimagequant.h>

#include "bake/bake.h"

namespace wob::bake {
namespace {

struct Free {
  void operator()(liq_attr* a) const { liq_attr_destroy(a); }
  void operator()(liq_image* i) const { liq_image_destroy(i); }
  void operator()(liq_result* r) const { liq_result_destroy(r); }
};

// One channel of a pixel as it shows over anything: colours premultiplied by alpha.
inline double channel(const Image& im, std::size_t pixel, int c) {
  const std::uint8_t* p = im.rgba.data() + pixel * 4;
  // Red 200 at alpha 128 counts as about 100.4. Without this, colours hidden under zero alpha
  // would count as differences.
  return c == 3 ? p[3] : p[c] * (p[3] / 255.0);
}

}  // namespace

PaletteImage quantize(const Image& image, int colours) {
  PaletteImage out;
  out.width = image.width;
  out.height = image.height;
  // An empty picture keeps an empty palette and never reaches libimagequant.
  if (image.width == 0 || image.height == 0) return out;
  std::unique_ptr<liq_attr, Free> attr(liq_attr_create());
  if (!attr) throw std::runtime_error("libimagequant: out of memory");
  // Lower speeds search longer for a better palette.
  liq_set_speed(attr.get(), 3);
  liq_set_max_colors(attr.get(), colours);
  // The library's image refers to the caller's pixels rather than copying them, so they must stay
  // alive and unchanged until the remap is done.
  std::unique_ptr<liq_image, Free> in(
      liq_image_create_rgba(attr.get(), image.rgba.data(), image.width, image.height, 0));
  liq_result* raw = nullptr;
  if (!in || liq_image_quantize(in.get(), attr.get(), &raw) != LIQ_OK)
    throw std::runtime_error("libimagequant: cannot quantize");
  std::unique_ptr<liq_result, Free> result(raw);
  liq_set_dithering_level(result.get(), 1.0f);
  out.indices.resize(static_cast<std::size_t>(image.width) * image.height);
  if (liq_write_remapped_image(result.get(), in.get(), out.indices.data(), out.indices.size()) != LIQ_OK)
    throw std::runtime_error("libimagequant: cannot remap");
  // Read after the remap, which may still refine the palette. It belongs to result, so its entries
  // are copied out.
  const liq_palette* pal = liq_get_palette(result.get());
  for (unsigned i = 0; i < pal->count; ++i)
    out.palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b, pal->entries[i].a});
  // A fully transparent entry's colour never shows: one value for it deflates best.
  for (auto& e : out.palette)
    if (e[3] == 0) e = {0, 0, 0, 0};
  return out;
}

Image expand(const PaletteImage& image) {
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(image.indices.size() * 4);
  for (std::size_t i = 0; i < image.indices.size(); ++i) {
    // The checked access throws on an index beyond the palette.
    const auto& e = image.palette.at(image.indices[i]);
    std::copy(e.begin(), e.end(), out.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  return out;
}

Likeness likeness(const Image& a, const Image& b) {
  // Pictures of different sizes cannot be compared; a mean of 0 puts them below the default floor.
  if (a.width != b.width || a.height != b.height) return {0, 0};
  constexpr int kWindow = 8, kStep = 4;
  // SSIM's usual constants for a range of 255. They keep the quotient defined for black or flat
  // windows, where the other terms are 0.
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  const int w = a.width, h = a.height;
  // Pictures smaller than a window are one window.
  const int ww = std::min(kWindow, w), wh = std::min(kWindow, h);
  Likeness out;
  for (std::size_t i = 3; i < a.rgba.size(); i += 4)
    out.alpha = std::max(out.alpha, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  double sums[4] = {0, 0, 0, 0};
  std::size_t windows = 0;
  // Windows overlap by half and must fit whole: across a width of 16 they start at 0, 4 and 8.
  for (int y0 = 0; y0 + wh <= h; y0 += kStep) {
    for (int x0 = 0; x0 + ww <= w; x0 += kStep) {
      bool shows = false;
      for (int y = y0; y < y0 + wh && !shows; ++y)
        for (int x = x0; x < x0 + ww && !shows; ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4 + 3;
          shows = a.rgba[i] != 0 || b.rgba[i] != 0;
        }
      // A window empty in both pictures would score a perfect 1 and let a large transparent margin
      // hide damage to the drawing.
      if (!shows) continue;
      ++windows;
      for (int c = 0; c < 4; ++c) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (int y = y0; y < y0 + wh; ++y)
          for (int x = x0; x < x0 + ww; ++x) {
            const std::size_t px = static_cast<std::size_t>(y) * w + x;
            const double va = channel(a, px, c), vb = channel(b, px, c);
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
          }
        const double n = double(ww) * wh;
        const double ma = sa / n, mb = sb / n;
        // Variances and covariance from the running sums: the mean of the products less the
        // product of the means.
        const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
        // Flat windows of 100 and 104 still score about 0.9992, which is why the shift of 4 is
        // tracked separately below.
        const double s = ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
        sums[c] += s;
        out.shift = std::max(out.shift, std::abs(ma - mb));
      }
    }
  }
  // With nothing visible in either picture, no window counts and mean stays 1.
  if (windows)
    for (double s : sums) out.mean = std::min(out.mean, s / double(windows));
  return out;
}

PaletteImage shipped(const std::string& name, const Image& render, const QualityFloor& floor) {
  PaletteImage copy;
  Likeness l;
  // Fewest colours first, stopping at the first copy within every limit. If none is, copy and l
  // hold the attempt with 256.
  for (int colours : {32, 64, 128, 256}) {
    copy = quantize(render, colours);
    l = likeness(render, expand(copy));
    if (l.mean >= floor.mean && l.shift <= floor.shift && l.alpha <= floor.alpha) break;
  }
  // Looser than the loop's test in shift alone: with the default floor, a shift of 6 makes the
  // loop try more colours, but at 256 it is accepted, being under 8. The mean and alpha limits are
  // not relaxed.
  if (l.mean < floor.mean || l.shift > floor.most_shift || l.alpha > floor.alpha) {
    char why[240];
    std::snprintf(why, sizeof why,
                  "over its quality budget: SSIM %.4f (at least %.3f), an area shifted by %.1f levels (at most "
                  "%.1f), an edge's alpha moved by %d (at most %d) against its 32-bit render, in %zu colours",
                  l.mean, floor.mean, l.shift, floor.most_shift, l.alpha, floor.alpha, copy.palette.size());
    throw std::runtime_error(name + ": " + why);
  }
  return copy;
}

}  // namespace wob::bake
