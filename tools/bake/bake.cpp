/*
 * Turns a job list into PNG files: run parses the list, bake_all shares the jobs among threads,
 * and errors from both stages are printed together. For a job whose PNG is out of date, render_svg
 * measures the SVG, draws it with cairo and converts the pixels to straight RGBA; shipped reduces
 * them to a palette, and encode_png builds the file's bytes, which reach their final name by a
 * rename. The helpers report failure by throwing an error that begins with the path, and the
 * worker catches it, so a bad job costs only its own picture. Workers share a counter that deals
 * out job numbers and an error list in which each job has its own slot.
 */
#include "bake/bake.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

namespace fs = std::filesystem;

namespace wob::bake {
namespace {

constexpr double kMaxSide = 16384;  // pixels; cairo's own limit is far above any texture we bake

// One deleter for four C types: the pointer's type picks the release call, and unique_ptr does not
// call it for null.
struct Unref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(GError* e) const { g_error_free(e); }
};

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

// Takes ownership of the error, which may be null. It is owned before the throw, so unwinding
// frees it after its message has been copied.
[[noreturn]] void fail(const std::string& path, const std::string& what, GError* error) {
  std::unique_ptr<GError, Unref> owned(error);
  std::string why = error ? error->message : "";
  // With nothing but blanks, the search gives npos, and npos + 1 wraps to 0: the whole string goes
  // and the message falls back to the plain reason.
  why.erase(why.find_last_not_of(" \n") + 1);
  fail(path, why.empty() ? what : what + ": " + why);
}

// A picture baked by an older program (another encoding, another quality floor) is baked again.
bool up_to_date(const Job& job, fs::file_time_type program_time) {
  // Error codes instead of exceptions: a missing PNG is the ordinary first bake and simply counts
  // as out of date. Equal times count as out of date too.
  std::error_code ec_svg, ec_png;
  auto svg_time = fs::last_write_time(job.svg, ec_svg);
  auto png_time = fs::last_write_time(job.png, ec_png);
  return !ec_svg && !ec_png && png_time > svg_time && png_time > program_time;
}

// Letters drawn by a font look like whatever font the baking machine has: art draws them as paths.
void refuse_text(const std::string& svg_path) {
  // A plain search of the bytes, without parsing: any tag that begins this way, such as a
  // textPath, is refused as well.
  std::ifstream in(svg_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("<text") != std::string::npos)
    fail(svg_path, "draws text, whose look depends on the fonts installed here (draw the letters as paths)");
}

std::unique_ptr<RsvgHandle, Unref> open_svg(const std::string& svg_path) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, Unref> handle(rsvg_handle_new_from_file(svg_path.c_str(), &error));
  if (!handle) fail(svg_path, "not a readable SVG", error);
  // Physical lengths turn into pixels by this figure (one inch is 96), so it has to be set before
  // place asks for the size.
  rsvg_handle_set_dpi(handle.get(), 96);
  return handle;
}

// The picture's size in logical pixels (its own, or its view's) and the viewport the document is
// drawn onto.
struct Placement {
  double w = 0, h = 0;
  RsvgRectangle viewport{};
};

// Works out sizes only and draws nothing. The returned w and h are still unscaled, while the
// viewport already includes the scale; render_svg multiplies the first two itself.
Placement place(RsvgHandle* handle, const std::string& svg_path, double scale, const std::optional<View>& view) {
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  double w = 0, h = 0;
  // The call fails when the width or height has no fixed pixel value, such as a percentage; the
  // viewBox's size then serves as the size in pixels.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && has_box) {
    w = box.width;
    h = box.height;
  }
  // Written as a negated test so that NaN is refused along with zero and negative sizes.
  if (!(w > 0 && h > 0)) fail(svg_path, "has no size (give it width, height and a viewBox)");
  // The document's viewBox is drawn onto a viewport: with a view, a viewport placed so that the view
  // falls on the image (librsvg does not clip the outermost viewport).
  Placement at{w, h, {0, 0, w * scale, h * scale}};
  if (view) {
    // Without a viewBox a canvas unit is one logical pixel, which this box expresses: units below
    // becomes 1.
    if (!has_box) box = {0, 0, w, h};
    if (!(view->w > 0 && view->h > 0)) fail(svg_path, "the view has no size");
    const double units = w / box.width;  // logical pixels a unit of the SVG's canvas
    // For a viewBox of 0 0 100 50 on a 200 x 100 picture, scale 1.5 and a view of -10 0 120 50:
    // units is 2, the viewport starts at x = (0 + 10) * 2 * 1.5 = 30 and is 300 wide, and the
    // image is 120 * 2 * 1.5 = 360 wide, leaving 30 pixels of scene on either side.
    at.viewport = {(box.x - view->x) * units * scale, (box.y - view->y) * units * scale, w * scale, h * scale};
    at.w = view->w * units;
    at.h = view->h * units;
  }
  return at;
}

std::unique_ptr<cairo_surface_t, Unref> draw(RsvgHandle* handle, const std::string& svg_path,
                                             const RsvgRectangle& viewport, int width, int height) {
  // Cairo returns an error surface rather than null when it fails, so the status is what must be
  // checked. A new surface starts fully transparent.
  std::unique_ptr<cairo_surface_t, Unref> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) fail(svg_path, "cannot make a surface");
  {
    GError* error = nullptr;
    std::unique_ptr<cairo_t, Unref> cr(cairo_create(surface.get()));
    if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &error)) {
      fail(svg_path, "cannot render", error);
    }
  }
  // Cairo requires a flush before its pixels are read directly, as straighten does next. The
  // drawing context is already gone by then, at the end of the block above.
  cairo_surface_flush(surface.get());
  return surface;
}

// Cairo keeps premultiplied native-endian ARGB words; textures want straight RGBA bytes.
void straighten(cairo_surface_t* surface, Image& image) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so each row is found by the stride and not by width * 4; the output
  // has no padding.
  const int stride = cairo_image_surface_get_stride(surface);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  std::uint8_t* out = image.rgba.data();
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x, out += 4) {
      // Read as a whole word, the shifts below find alpha and the colours whatever the machine's
      // byte order.
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      // Nothing can be recovered from a fully transparent pixel, and dividing by its alpha would
      // be a division by zero.
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Divides by alpha, rounding to nearest: a stored 64 at alpha 128 gives (64 * 255 + 64) /
      // 128 = 128. The cap keeps a colour stored above its alpha from wrapping round in the byte.
      auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = straight((p >> 16) & 0xff);
      out[1] = straight((p >> 8) & 0xff);
      out[2] = straight(p & 0xff);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

}  // namespace

Image render_svg(const std::string& svg_path, double scale, const std::optional<View>& view) {
  if (!(scale > 0) || !std::isfinite(scale)) fail(svg_path, "scale must be a positive number");
  std::error_code ec;
  if (!fs::is_regular_file(svg_path, ec)) fail(svg_path, "no such file");
  refuse_text(svg_path);
  auto handle = open_svg(svg_path);
  const Placement at = place(handle.get(), svg_path, scale, view);
  // Checked while the sizes are still doubles, so the conversions to int below stay in range and
  // no huge surface is asked for.
  if (at.w * scale > kMaxSide || at.h * scale > kMaxSide) fail(svg_path, "too large to bake at this scale");

  Image image;
  // The small subtraction absorbs floating-point noise: 100 * 1.1 comes out a hair above 110 and
  // would otherwise round up to 111, adding an empty column.
  image.width = static_cast<int>(std::ceil(at.w * scale - 1e-9));
  image.height = static_cast<int>(std::ceil(at.h * scale - 1e-9));
  auto surface = draw(handle.get(), svg_path, at.viewport, image.width, image.height);
  straighten(surface.get(), image);
  return image;
}

namespace {

// libpng at its strongest compression and without row filters: flat vector art deflates best as it is
// (smaller than with any filter, and about three times as fast to decode, as nothing is unfiltered).
// libpng reports its errors by longjmp back to here.
bool write_rows(png_structp png, png_infop info, FILE* f, const Image& image) {
  // The first pass gives 0; a later libpng error comes back here with another value. That jump
  // runs no destructors, so objects that own something must stay out of this function; the caller
  // holds the file and the structs and releases them.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  png_write_end(png, nullptr);
  return true;
}

bool write_png_file(const std::string& path, const Image& image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = png && info && write_rows(png, info, f, image);
  png_destroy_write_struct(&png, &info);
  // The close stands first so that it happens even when writing failed. It also flushes the last
  // buffered bytes, so a full disk may show only here.
  return std::fclose(f) == 0 && ok;
}

// Writes through a temporary file, so a half-written PNG never looks finished.
void write_through_temp(const std::string& path, const std::function<bool(const std::string&)>& write_file) {
  // Beside the target, so the rename stays within one folder and replaces the old PNG in one step.
  const std::string temp = path + ".part";
  if (!write_file(temp)) {
    std::error_code ec;
    // A failed removal is ignored: the write error is the one worth reporting.
    fs::remove(temp, ec);
    fail(path, "cannot write");
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fail(path, "cannot write: " + ec.message());
}

// A palette PNG written chunk by chunk, its pixels deflated by zopfli (a tenth smaller than zlib's
// best, for the same decoder): the signature, IHDR, PLTE, tRNS (up to the last entry not opaque),
// one IDAT of unfiltered rows, IEND.
std::vector<std::uint8_t> encode_png(const PaletteImage& image) {
  // A PNG palette may not be empty, so an empty one is written as a single opaque black entry.
  const std::size_t n = std::max<std::size_t>(1, image.palette.size());
  // The smallest depth PNG allows that can hold every index: 5 entries take 4 bits, 17 take 8.
  const int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
  // checksum covers type and data, hence start is taken after the length is written.
  auto chunk = [&out](const char* type, const std::vector<std::uint8_t>& data) {
    auto be32 = [&out](std::uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  std::vector<std::uint8_t> head;
  for (std::uint32_t v : {std::uint32_t(image.width), std::uint32_t(image.height)})
    for (int s = 24; s >= 0; s -= 8) head.push_back(static_cast<std::uint8_t>(v >> s));
  // Bit depth, colour type 3 (indexed), then the standard compression and filter methods and no
  // interlacing.
  head.insert(head.end(), {static_cast<std::uint8_t>(depth), 3, 0, 0, 0});
  chunk("IHDR", head);
  std::vector<std::uint8_t> colours, alpha;
  for (std::size_t i = 0; i < n; ++i) {
    const auto e = i < image.palette.size() ? image.palette[i] : std::array<std::uint8_t, 4>{0, 0, 0, 255};
    colours.insert(colours.end(), {e[0], e[1], e[2]});
    alpha.push_back(e[3]);
  }
  chunk("PLTE", colours);
  while (!alpha.empty() && alpha.back() == 255) alpha.pop_back();
  // Entries past the end of tRNS count as opaque, so alphas 0, 128, 255, 255 are stored as 0, 128.
  // The chunk must come after PLTE and before IDAT.
  if (!alpha.empty()) chunk("tRNS", alpha);
  // Rows of indices packed `depth` bits each, the first pixel in the highest bits, each after a 0
  // (no filter).
  const std::size_t row_bytes = (static_cast<std::size_t>(image.width) * depth + 7) / 8;
  // A row is rounded up to whole bytes: 5 pixels of 4 bits take 3, plus the filter byte. The zero
  // fill supplies that filter byte and the clear bits the loop below ORs into.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(image.height) * (row_bytes + 1), 0);
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * (row_bytes + 1) + 1;
    for (int x = 0; x < image.width; ++x) {
      const unsigned v = image.indices[static_cast<std::size_t>(y) * image.width + x];
      const std::size_t bit = static_cast<std::size_t>(x) * depth;
      // At depth 2, pixel 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. An index must
      // fit in depth bits, or it would spill into its neighbours.
      row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
    }
  }
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = 1;  // more find a hundredth more, at twice the time
  // Zopfli appends to the buffer these two describe, so they must start as null and 0. It
  // allocates with malloc, hence the free below.
  unsigned char* packed = nullptr;
  std::size_t packed_size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, raw.data(), raw.size(), &packed, &packed_size);
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(packed, &std::free);
  chunk("IDAT", std::vector<std::uint8_t>(packed, packed + packed_size));
  chunk("IEND", {});
  return out;
}

}  // namespace

void write_png(const std::string& path, const Image& image) {
  write_through_temp(path, [&image](const std::string& temp) { return write_png_file(temp, image); });
}

void write_png(const std::string& path, const PaletteImage& image) {
  // Encoded before any file is opened, so a failure here leaves the disk untouched.
  const std::vector<std::uint8_t> bytes = encode_png(image);
  write_through_temp(path, [&bytes](const std::string& temp) {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the state is tested, so that a failed final flush counts, and before the
    // rename that follows.
    f.close();
    return static_cast<bool>(f);
  });
}

std::vector<Job> parse_list(std::istream& in, const std::string& list_name, std::vector<std::string>& errors) {
  std::vector<Job> jobs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    Job job;
    job.svg = first;
    std::string scale;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    // The optional last word is taken off first, so what remains is either 2 words or 6.
    if (!rest.empty() && rest.back() == "mask") {
      job.mask = true;
      rest.pop_back();
    }
    View v;
    // Accepts a word only if all of it is a finite number: for 12px, stod stops after 2 of 4
    // characters and the word is refused.
    auto number_at = [&](std::size_t i, double& out) {
      std::size_t used = 0;
      try {
        out = std::stod(rest[i], &used);
      } catch (const std::exception&) {
        return false;
      }
      return used == rest[i].size() && std::isfinite(out);
    };
    const bool viewed = rest.size() == 6;
    // The count is tested first, so number_at never indexes past the words there are.
    if ((rest.size() != 2 && !viewed) ||
        (viewed && !(number_at(2, v.x) && number_at(3, v.y) && number_at(4, v.w) && number_at(5, v.h) && v.w > 0 && v.h > 0))) {
      errors.push_back(list_name + ":" + std::to_string(number) +
                       ": expected `SVG_PATH SCALE OUT_PNG [VIEW_X VIEW_Y VIEW_W VIEW_H] [mask]`");
      continue;
    }
    scale = rest[0];
    job.png = rest[1];
    if (viewed) job.view = v;
    std::size_t used = 0;
    try {
      job.scale = std::stod(scale, &used);
    } catch (const std::exception&) {
      // A word is never empty, so 0 cannot equal its length and the test below reports this case
      // as well.
      used = 0;
    }
    if (used != scale.size() || !(job.scale > 0) || !std::isfinite(job.scale)) {
      errors.push_back(list_name + ":" + std::to_string(number) + ": scale `" + scale + "` is not a positive number");
      continue;
    }
    jobs.push_back(job);
  }
  return jobs;
}

std::vector<std::string> bake_all(const std::vector<Job>& jobs, unsigned threads) {
  // Sized once and never resized while the workers run: each writes only the slot of its own job,
  // so no lock is needed, and the job order is kept.
  std::vector<std::string> errors(jobs.size());

  // Folders first, on one thread: two workers creating the same folder at once would trip over each other.
  std::set<fs::path> folders;
  for (const Job& job : jobs) folders.insert(fs::path(job.png).parent_path());
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // A failure is not reported here; writing a PNG into the missing folder fails later and names
    // the job.
    if (!folder.empty()) fs::create_directories(folder, ec);
  }

  std::error_code ec;
  const auto program_time = fs::last_write_time("/proc/self/exe", ec);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each fetch_add hands out a different index, so no job is taken twice and a quick worker goes
    // on to the next one.
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      const Job& job = jobs[i];
      // An exception that left a thread's function would end the whole program.
      try {
        // If the program's own time cannot be read, the latest possible time stands in for it: no
        // PNG is newer, so every job is baked.
        if (!up_to_date(job, ec ? fs::file_time_type::max() : program_time))
          write_png(job.png, shipped(job.png, render_svg(job.svg, job.scale, job.view),
                                     job.mask ? mask_floor() : QualityFloor{}));
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    }
  };

  // The library may answer 0 when it does not know the number of cores.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, jobs.size()));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too. With no jobs, threads is 0, none is started
  // and work returns at once.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  // Empty slots belong to jobs that were baked or skipped. The workers must have been joined
  // before this reads the list.
  std::erase(errors, std::string());
  return errors;
}

int run(const std::string& list_path, std::ostream& err, unsigned threads) {
  std::ifstream in(list_path);
  if (!in) {
    err << "wob-bake: " << list_path << ": cannot read\n";
    return 1;
  }
  std::vector<std::string> errors;
  std::vector<Job> jobs = parse_list(in, list_path, errors);
  // Bad lines do not hold up the good ones: the jobs that parsed are baked, and any error from
  // either stage makes the exit code 1.
  std::vector<std::string> failed = bake_all(jobs, threads);
  errors.insert(errors.end(), failed.begin(), failed.end());
  for (const std::string& e : errors) err << "wob-bake: " << e << '\n';
  return errors.empty() ? 0 : 1;
}

}  // namespace wob::bake
