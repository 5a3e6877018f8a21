// wob-bake: renders SVG art into straight-alpha textures, shipped as palette PNGs of at most 256
// colours (libimagequant, then deflated by zopfli) held to a quality floor against the full 32-bit
// render.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace wob::bake {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight (not premultiplied) alpha, rows top to bottom
};

// A part of an SVG's canvas in its own units, shown in place of its viewBox: what lies outside the
// viewBox (a background's scene around the stage) is drawn too.
struct View {
  double x = 0, y = 0, w = 0, h = 0;
};

struct Job {
  std::string svg;
  double scale = 1;
  std::string png;
  std::optional<View> view;
  bool mask = false;  // composed with other pictures by its alpha: held to mask_floor()
};

// Renders `svg_path` at `scale` times its logical size into a ceil(W*scale) x ceil(H*scale) image; with
// a view, that part of its canvas at `scale` times the view's size (W and H being the view's, in the
// SVG's logical pixels as its viewBox gives them).
// Throws std::runtime_error naming the file when it cannot be read or has no size.
Image render_svg(const std::string& svg_path, double scale, const std::optional<View>& view = std::nullopt);

// Writes an RGBA PNG (through a temporary file, so a half-written PNG never looks finished).
void write_png(const std::string& path, const Image& image);

// A picture of at most 256 colours: straight-alpha RGBA entries and one index a pixel.
struct PaletteImage {
  int width = 0;
  int height = 0;
  std::vector<std::array<std::uint8_t, 4>> palette;
  std::vector<std::uint8_t> indices;  // rows top to bottom
};

// The nearest picture of at most `colours` colours (libimagequant, dithered where that looks closer).
PaletteImage quantize(const Image& image, int colours = 256);
Image expand(const PaletteImage& image);

// How alike two pictures of one size look: SSIM over 8 x 8 windows (a step of 4) of each channel of
// the premultiplied colours and of alpha, only where either picture shows something. `mean` is the
// lowest channel's mean SSIM; `shift` the most any window's average of a channel moved (0-255), which
// a local change of colour shows and dithering, averaged out, does not.
// `alpha` is the most any pixel's alpha moved: where a shape's edge lies, which composed masks (the
// jigsaw's pieces, whose neighbours' edges add up to opaque) show exactly.
struct Likeness {
  double mean = 1;
  double shift = 0;
  int alpha = 0;
};
Likeness likeness(const Image& a, const Image& b);

// What every shipped picture is held to against its 32-bit render. At these floors a palette copy
// and its render cannot be told apart at the stage's size nor at the baked size.
struct QualityFloor {
  double mean = 0.99;
  double shift = 5;
  int alpha = 255;  // a mask's: 4
  // A picture that 256 colours cannot keep within `shift` (a wide smooth gradient) may move up to
  // this; beyond it the picture is over its budget.
  double most_shift = 8;
};
inline QualityFloor mask_floor() {
  QualityFloor f;
  f.alpha = 4;
  return f;
};

// Writes a palette PNG (the same way as write_png).
void write_png(const std::string& path, const PaletteImage& image);

// The picture as it ships: its palette copy of the fewest colours (32, 64, 128 or 256) that stays
// within the floor, or a runtime_error naming `name` with its figures when even 256 colours fall
// below it (the picture is over its budget).
PaletteImage shipped(const std::string& name, const Image& render, const QualityFloor& floor = {});

// Reads a job list: one `SVG_PATH SCALE OUT_PNG [VIEW_X VIEW_Y VIEW_W VIEW_H] [mask]` a line; blank lines and lines starting with '#' are skipped.
// Malformed lines are reported in `errors` (naming `list_name` and the line) and left out.
std::vector<Job> parse_list(std::istream& in, const std::string& list_name, std::vector<std::string>& errors);

// Bakes every job whose PNG is missing or older than its SVG (or than this program), on `threads` threads (0: one per core).
// Returns the errors, in job order; the jobs that can be baked are baked whatever the others do.
std::vector<std::string> bake_all(const std::vector<Job>& jobs, unsigned threads = 0);

// The whole tool. Returns the exit code; errors go to `err`.
int run(const std::string& list_path, std::ostream& err, unsigned threads = 0);

}  // namespace wob::bake
