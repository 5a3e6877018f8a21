// Jigsaw piece shapes, generated from the grid so neighbouring cells fit exactly.
//
// One shape serves every cell of a position class, so the edges follow one rule: every internal
// vertical edge has its knob pointing right and every internal horizontal edge its knob pointing down.
// A cell's right and bottom sides carry knobs, its left and top sides the matching notches, and the
// sides on the border of the grid are straight. A notch is the very same curve as its neighbour's knob.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace wob::pieces {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// One cubic Bézier segment of a path: from the previous point through c1 and c2 to `to`.
struct Cubic {
  Point c1, c2, to;
};

// A closed path of cubic segments, starting (and ending) at `start`.
struct Outline {
  Point start;
  std::vector<Cubic> segments;
};

struct PieceAsset {
  const char* name;
  double cell;  // S: the side of one cell, in logical pixels
  int grid_w;   // the grid the asset was made for (the frames work for any grid of at least 2 x 2)
  int grid_h;
};

// keping_3x2 (S 150, 3 x 2), keping_3x3 (S 120, 3 x 3), keping_3x3a (S 120, 4 x 3).
const std::array<PieceAsset, 3>& assets();

// Room around the cell square for the knobs: M = 0.25 * S.
double margin(double cell);

// The frame (1..9) of cell (row, col) of a grid_w x grid_h grid: 3 * r + c + 1, with r and c
// 0 for the top row / left column, 2 for the bottom row / right column and 1 in between.
int frame_for(int row, int col, int grid_w, int grid_h);

// The outline of a frame's shape around its own origin: the cell square from (-S/2, -S/2) to
// (S/2, S/2), plus the knobs and minus the notches of its position class. Clockwise on screen (y down),
// starting at the top-left corner.
Outline outline(int frame, double cell);

// SVG path data for an outline moved by (dx, dy).
std::string path_data(const Outline& outline, double dx, double dy);

// The SVG picture of a frame: (S + 2M) square, the shape's origin at (S/2 + M, S/2 + M), filled with
// opaque cream and lined inside its edge; its alpha is exactly the shape.
std::string svg(int frame, double cell);

// The thin dark edge of a frame's shape, on the same canvas: the outline stroked across the edge, of
// which a piece's mask keeps the inner half. It is composed into the piece's picture, so pieces lying
// side by side are told apart.
std::string edge_svg(int frame, double cell);

// Where the edge's canvas lies on the frame's (S + 2M) canvas: the whole of it but the margins beyond
// the frame's border sides, in whole logical pixels. Its registration point is the shape's origin less
// (x, y).
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};
Rect edge_canvas(int frame, double cell);

// The soft shadow of a frame's shape, on the same canvas: the shape filled in a see-through dark warm
// tone, blurred and fallen by kShadowOffset, without what the piece covers. It lies under a piece, at
// the piece's own position, while the piece is carried.
inline constexpr Point kShadowOffset{4, 7};
std::string shadow_svg(int frame, double cell);

// Writes OUTDIR/<asset>_<frame>.svg, <asset>_edge_<frame>.svg and <asset>_shadow_<frame>.svg for every
// asset and frame, leaving files that already hold the
// same text untouched (so their bakes stay up to date). Returns the number of files written.
int write_all(const std::string& outdir);

}  // namespace wob::pieces
