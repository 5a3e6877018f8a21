#include "pieces/piece_shapes.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace wob::pieces {
namespace {

// The knob along one edge, in edge units: u runs along the edge from 0 to 1, v is the bulge
// (in units of S). A flared base 0.3 wide, a narrow neck and a round head 0.22 deep; symmetric
// about u = 0.5. Straight stretches are cubics too, so a whole outline is one kind of segment.
struct ProfileSeg {
  Point c1, c2, to;
};

constexpr ProfileSeg kKnob[] = {
    {{0.1133, 0}, {0.2267, 0}, {0.34, 0}},            // straight run to the base
    {{0.41, 0}, {0.465, 0.02}, {0.448, 0.045}},       // base curling in to the neck
    {{0.43, 0.07}, {0.385, 0.085}, {0.385, 0.125}},   // neck swelling into the head
    {{0.385, 0.1775}, {0.4365, 0.22}, {0.5, 0.22}},   // round head, left quarter
    {{0.5635, 0.22}, {0.615, 0.1775}, {0.615, 0.125}},// round head, right quarter
    {{0.615, 0.085}, {0.57, 0.07}, {0.552, 0.045}},   // head back into the neck
    {{0.535, 0.02}, {0.59, 0}, {0.66, 0}},            // neck curling out to the base
    {{0.7733, 0}, {0.8867, 0}, {1, 0}},               // straight run to the corner
};

constexpr ProfileSeg kStraight[] = {{{1.0 / 3, 0}, {2.0 / 3, 0}, {1, 0}}};

enum class Side { Top, Right, Bottom, Left };

// Appends one side of the cell, clockwise. A bulged side follows the knob profile towards +x
// (vertical sides) or +y (horizontal sides): a knob on the right and bottom sides, a notch on the
// left and top sides. Both come from the same points, so neighbours share their edge exactly.
template <std::size_t N>
void add_side(std::vector<Cubic>& out, const ProfileSeg (&profile)[N], Side side, double s) {
  const double h = s / 2;
  auto map = [&](Point p) -> Point {
    switch (side) {
      case Side::Top:
        return {-h + p.x * s, -h + p.y * s};
      case Side::Bottom:
        return {-h + p.x * s, h + p.y * s};
      case Side::Left:
        return {-h + p.y * s, -h + p.x * s};
      case Side::Right:
        break;
    }
    return {h + p.y * s, -h + p.x * s};
  };
  const bool forward = side == Side::Top || side == Side::Right;
  if (forward) {
    for (const ProfileSeg& seg : profile) out.push_back({map(seg.c1), map(seg.c2), map(seg.to)});
  } else {
    for (std::size_t i = N; i-- > 0;) {
      Point from = i > 0 ? profile[i - 1].to : Point{0, 0};
      out.push_back({map(profile[i].c2), map(profile[i].c1), map(from)});
    }
  }
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

const std::array<PieceAsset, 3>& assets() {
  static const std::array<PieceAsset, 3> list{{
      {"keping_3x2", 150, 3, 2},
      {"keping_3x3", 120, 3, 3},
      {"keping_3x3a", 120, 4, 3},
  }};
  return list;
}

double margin(double cell) { return 0.25 * cell; }

int frame_for(int row, int col, int grid_w, int grid_h) {
  const int r = row == 0 ? 0 : row == grid_h - 1 ? 2 : 1;
  const int c = col == 0 ? 0 : col == grid_w - 1 ? 2 : 1;
  return 3 * r + c + 1;
}

Outline outline(int frame, double cell) {
  if (frame < 1 || frame > 9) throw std::out_of_range("piece frame must be 1..9");
  const int r = (frame - 1) / 3;
  const int c = (frame - 1) % 3;
  Outline o;
  o.start = {-cell / 2, -cell / 2};
  auto side = [&](Side which, bool bulged) {
    if (bulged) add_side(o.segments, kKnob, which, cell);
    else add_side(o.segments, kStraight, which, cell);
  };
  side(Side::Top, r != 0);
  side(Side::Right, c != 2);
  side(Side::Bottom, r != 2);
  side(Side::Left, c != 0);
  return o;
}

std::string path_data(const Outline& outline, double dx, double dy) {
  std::string d = "M" + num(outline.start.x + dx) + " " + num(outline.start.y + dy);
  for (const Cubic& seg : outline.segments) {
    d += " C" + num(seg.c1.x + dx) + " " + num(seg.c1.y + dy) + " " + num(seg.c2.x + dx) + " " +
         num(seg.c2.y + dy) + " " + num(seg.to.x + dx) + " " + num(seg.to.y + dy);
  }
  return d + " Z";
}

namespace {

// The canvas every picture of a frame shares, and the frame's path on it.
struct Canvas {
  std::string size, d;
};

Canvas canvas(int frame, double cell) {
  const double origin = cell / 2 + margin(cell);
  return {num(cell + 2 * margin(cell)), path_data(outline(frame, cell), origin, origin)};
}

std::string open_svg(const Canvas& c) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + c.size + "\" height=\"" + c.size +
         "\" viewBox=\"0 0 " + c.size + " " + c.size + "\">\n";
}

}  // namespace

std::string svg(int frame, double cell) {
  const Canvas c = canvas(frame, cell);
  const std::string& d = c.d;
  const std::string& sz = c.size;
  char unit[32];
  std::snprintf(unit, sizeof unit, "%.12g", 1 / (cell + 2 * margin(cell)));
  // The cream and the inner line are one opaque layer clipped by the shape, so the picture's alpha is
  // the shape's coverage alone (it doubles as the mask of the piece's picture). The clip is in
  // objectBoundingBox units (the layer's box is the whole picture, hence the scale): librsvg then
  // applies it once to the finished layer. A user-space clip would clip the cream and the line one
  // by one, and their anti-aliased edges would add up to more than the shape along the curves.
  // The line is 5 wide on the edge; the clip keeps its inner half.
  std::ostringstream out;
  out << open_svg(c)
      << "  <defs><clipPath id=\"shape\" clipPathUnits=\"objectBoundingBox\"><path transform=\"scale("
      << unit << ")\" d=\"" << d << "\"/></clipPath></defs>\n"
      << "  <g clip-path=\"url(#shape)\">\n"
      << "    <rect width=\"" << sz << "\" height=\"" << sz << "\" fill=\"#f3e4c6\"/>\n"
      << "    <path d=\"" << d << "\" fill=\"none\" stroke=\"#c9ad82\" stroke-width=\"5\" stroke-linejoin=\"round\"/>\n"
      << "  </g>\n"
      << "</svg>\n";
  return out.str();
}

std::string edge_svg(int frame, double cell) {
  const Canvas c = canvas(frame, cell);
  // Cut to the picture: no room beyond the straight sides on the border of the grid, where the
  // picture ends, so the piece's composed image is no larger than before.
  const Rect r = edge_canvas(frame, cell);
  const std::string w = num(r.w), h = num(r.h);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"" +
         num(r.x) + " " + num(r.y) + " " + w + " " + h + "\">\n  <path d=\"" + c.d +
         "\" fill=\"none\" stroke=\"#3d2c23\" stroke-opacity=\"0.55\" stroke-width=\"3\" stroke-linejoin=\"round\"/>\n"
         "</svg>\n";
}

Rect edge_canvas(int frame, double cell) {
  if (frame < 1 || frame > 9) throw std::out_of_range("piece frame must be 1..9");
  const int r = (frame - 1) / 3, c = (frame - 1) % 3;
  const double m = margin(cell), size = cell + 2 * m;
  // Whole logical pixels across, so that it bakes to whole pixels at any resolution: the side with
  // the knob or notch takes the rest, the cut side stays where the picture ends.
  auto span = [&](int cls) -> std::pair<double, double> {
    const double lo = cls == 0 ? m : 0, hi = cls == 2 ? size - m : size;
    const double whole = std::ceil(hi - lo);
    return cls == 2 ? std::pair{hi - whole, whole} : std::pair{lo, whole};
  };
  const auto [x0, w] = span(c);
  const auto [y0, h] = span(r);
  return {x0, y0, w, h};
}

std::string shadow_svg(int frame, double cell) {
  const Canvas c = canvas(frame, cell);
  const double origin = cell / 2 + margin(cell);
  const std::string fallen = path_data(outline(frame, cell), origin + kShadowOffset.x, origin + kShadowOffset.y);
  // The shadow falls a little down and to the right of the piece, and nothing of it is drawn where the
  // piece itself lies over it: what is left to draw while a piece is carried is the thin rim that shows.
  return open_svg(c) +
         "  <defs><filter id=\"soft\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\">"
         "<feGaussianBlur stdDeviation=\"4\"/></filter>\n"
         "  <mask id=\"open\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"" + c.size + "\" height=\"" + c.size +
         "\"><rect width=\"" + c.size + "\" height=\"" + c.size + "\" fill=\"#ffffff\"/><path d=\"" + c.d +
         "\" fill=\"#000000\"/></mask></defs>\n"
         "  <g mask=\"url(#open)\"><path d=\"" + fallen +
         "\" fill=\"#3d2c23\" fill-opacity=\"0.38\" filter=\"url(#soft)\"/></g>\n"
         "</svg>\n";
}

int write_all(const std::string& outdir) {
  namespace fs = std::filesystem;
  fs::create_directories(outdir);
  int written = 0;
  for (const PieceAsset& asset : assets()) {
    for (int frame = 1; frame <= 9; ++frame)
    for (auto [kind, make] : {std::pair{"_", &svg}, std::pair{"_edge_", &edge_svg}, std::pair{"_shadow_", &shadow_svg}}) {
      const fs::path path = fs::path(outdir) / (std::string(asset.name) + kind + std::to_string(frame) + ".svg");
      const std::string text = make(frame, asset.cell);
      std::ifstream old(path, std::ios::binary);
      if (old) {
        std::ostringstream have;
        have << old.rdbuf();
        if (have.str() == text) continue;
      }
      old.close();
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      if (!out) throw std::runtime_error(path.string() + ": cannot write");
      ++written;
    }
  }
  return written;
}

}  // namespace wob::pieces
