// wob-bake: renders SVG art into straight-alpha RGBA PNG textures.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace wob::bake {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight (not premultiplied) alpha, rows top to bottom
};

struct Job {
  std::string svg;
  double scale = 1;
  std::string png;
};

// Renders `svg_path` at `scale` times its logical size into a ceil(W*scale) x ceil(H*scale) image.
// Throws std::runtime_error naming the file when it cannot be read or has no size.
Image render_svg(const std::string& svg_path, double scale);

// Writes an RGBA PNG (through a temporary file, so a half-written PNG never looks finished).
void write_png(const std::string& path, const Image& image);

// Reads a job list: one `SVG_PATH SCALE OUT_PNG` a line; blank lines and lines starting with '#' are skipped.
// Malformed lines are reported in `errors` (naming `list_name` and the line) and left out.
std::vector<Job> parse_list(std::istream& in, const std::string& list_name, std::vector<std::string>& errors);

// Bakes every job whose PNG is missing or older than its SVG, on `threads` threads (0: one per core).
// Returns the errors, in job order; the jobs that can be baked are baked whatever the others do.
std::vector<std::string> bake_all(const std::vector<Job>& jobs, unsigned threads = 0);

// The whole tool. Returns the exit code; errors go to `err`.
int run(const std::string& list_path, std::ostream& err, unsigned threads = 0);

}  // namespace wob::bake
