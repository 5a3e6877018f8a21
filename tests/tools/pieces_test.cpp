#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bake/bake.h"
#include "pieces/piece_shapes.h"
#include "temp_dir.h"

namespace wob::pieces {
void PrintTo(const PieceAsset& a, std::ostream* os) { *os << a.name; }
}  // namespace wob::pieces

namespace {

namespace fs = std::filesystem;
using wob::pieces::assets;
using wob::pieces::frame_for;
using wob::pieces::PieceAsset;
using wob::testing::TempDir;

TEST(PieceFrames, EachGridUsesTheFramesOfItsPositionClasses) {
  struct Case {
    int w, h;
    std::vector<std::vector<int>> frames;  // by row, then column
  };
  const Case cases[] = {
      {3, 2, {{1, 2, 3}, {7, 8, 9}}},
      {3, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {4, 3, {{1, 2, 2, 3}, {4, 5, 5, 6}, {7, 8, 8, 9}}},  // columns 1 and 2 share the inner frames
  };
  for (const Case& c : cases) {
    for (int row = 0; row < c.h; ++row) {
      for (int col = 0; col < c.w; ++col) {
        EXPECT_EQ(frame_for(row, col, c.w, c.h), c.frames[row][col]) << c.w << "x" << c.h << " cell " << row << "," << col;
      }
    }
  }
}

// Bakes every frame of an asset at 2x and lays one copy per cell of its grid at the cell's place.
// The alphas must add up to one over the whole picture and to nothing outside it: neighbours meet
// without gap or overlap, and the border is straight.
class PieceTiling : public ::testing::TestWithParam<PieceAsset> {};

TEST_P(PieceTiling, CellsOfTheGridCoverThePictureExactlyOnce) {
  const PieceAsset& a = GetParam();
  TempDir dir;
  wob::pieces::write_all(dir.path().string());

  constexpr double kScale = 2;
  const double m = wob::pieces::margin(a.cell);
  std::vector<wob::bake::Image> frames;
  for (int f = 1; f <= 9; ++f) {
    frames.push_back(wob::bake::render_svg(dir / (std::string(a.name) + "_" + std::to_string(f) + ".svg"), kScale));
    ASSERT_EQ(frames.back().width, std::lround(kScale * (a.cell + 2 * m)));
    ASSERT_EQ(frames.back().height, frames.back().width);
  }

  // The canvas is the picture plus a margin M all round; a cell's image has its top-left corner
  // at the cell's own top-left corner on the canvas (its origin sits S/2 + M in from that).
  const int pad = static_cast<int>(std::lround(kScale * m));
  const int cell = static_cast<int>(std::lround(kScale * a.cell));
  const int cw = a.grid_w * cell + 2 * pad, ch = a.grid_h * cell + 2 * pad;
  std::vector<double> sum(static_cast<std::size_t>(cw) * ch, 0.0);
  for (int row = 0; row < a.grid_h; ++row) {
    for (int col = 0; col < a.grid_w; ++col) {
      const wob::bake::Image& img = frames[frame_for(row, col, a.grid_w, a.grid_h) - 1];
      for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
          sum[static_cast<std::size_t>(row * cell + y) * cw + col * cell + x] +=
              img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4 + 3] / 255.0;
        }
      }
    }
  }

  int outside_hits = 0;
  double worst = 0;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const double s = sum[static_cast<std::size_t>(y) * cw + x];
      if (x >= pad && x < cw - pad && y >= pad && y < ch - pad) worst = std::max(worst, std::abs(s - 1));
      else outside_hits += s > 0;
    }
  }
  EXPECT_EQ(outside_hits, 0) << "pixels drawn outside the picture: the border is not straight";
  // Complementary anti-aliased edges add up to one but for rounding; a gap or an overlap shows at once.
  EXPECT_LT(worst, 0.02) << "gap or overlap between neighbours";
}

INSTANTIATE_TEST_SUITE_P(Assets, PieceTiling, ::testing::ValuesIn(assets()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PieceLook, CreamFillWithTheLineInsideTheEdge) {
  TempDir dir;
  wob::pieces::write_all(dir.path().string());
  // keping_3x3 frame 1 (top-left corner piece), S 120 and M 30, at 2x: the cell spans 60..300.
  const wob::bake::Image img = wob::bake::render_svg(dir / "keping_3x3_1.svg", 2);
  auto px = [&](int x, int y) {
    const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(180, 180), (std::vector<int>{0xf3, 0xe4, 0xc6, 255}));  // the middle of the piece
  EXPECT_EQ(px(180, 62), (std::vector<int>{0xc9, 0xad, 0x82, 255}));   // just inside the top edge
  EXPECT_EQ(px(62, 180), (std::vector<int>{0xc9, 0xad, 0x82, 255}));   // just inside the left edge
  EXPECT_EQ(px(180, 57)[3], 0);                                         // just outside: nothing
}

TEST(PieceFiles, RewritingUnchangedShapesLeavesTheFilesAlone) {
  TempDir dir;
  EXPECT_EQ(wob::pieces::write_all(dir.path().string()), 81);  // shapes, edges and shadows
  const auto before = fs::last_write_time(dir / "keping_3x3a_5.svg");
  EXPECT_EQ(wob::pieces::write_all(dir.path().string()), 0);
  EXPECT_EQ(fs::last_write_time(dir / "keping_3x3a_5.svg"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 81);
}

TEST(PieceManifest, ClipsShowOneGeneratedShapePerFrameWithItsEdgeAndShadow) {
  std::ifstream in(std::string(WOB_ASSETS_DIR) + "/manifest/pieces.json");
  ASSERT_TRUE(in) << "assets/manifest/pieces.json is missing";
  const auto symbols = nlohmann::json::parse(in).at("symbols");
  for (const PieceAsset& a : assets()) {
    SCOPED_TRACE(a.name);
    const std::string name = a.name;
    const auto& clip = symbols.at(name);
    EXPECT_EQ(clip.at("kind"), "clip");
    EXPECT_EQ(clip.at("frames"), 9);
    const auto& children = clip.at("children");
    ASSERT_EQ(children.size(), 9u);
    for (int k = 1; k <= 9; ++k) {
      const auto& c = children[k - 1];
      EXPECT_EQ(c.at("symbol"), name + "_f" + std::to_string(k));
      EXPECT_EQ(c.at("from"), k);
      EXPECT_EQ(c.at("to"), k);
      EXPECT_EQ(c.value("x", 0.0), 0.0);
      EXPECT_EQ(c.value("y", 0.0), 0.0);
    }
    // The shape and its shadow share one canvas, so both stand on the piece's origin.
    const double reg = a.cell / 2 + wob::pieces::margin(a.cell);
    for (const std::string kind : {"_", "_shadow_"}) {
      const auto& bitmaps = symbols.at(name + kind + "f{N}");
      EXPECT_EQ(bitmaps.at("kind"), "bitmap");
      EXPECT_EQ(bitmaps.at("from"), 1);
      EXPECT_EQ(bitmaps.at("to"), 9);
      EXPECT_EQ(bitmaps.at("svg"), "gen/pieces/" + name + kind + "{N}.svg");
      EXPECT_EQ(bitmaps.at("reg"), (nlohmann::json{reg, reg}));
    }
    // The edge's canvas is cut at the border sides: its origin is the shape's all the same.
    for (int k = 1; k <= 9; ++k) {
      const auto& edge = symbols.at(name + "_edge_f" + std::to_string(k));
      EXPECT_EQ(edge.at("svg"), "gen/pieces/" + name + "_edge_" + std::to_string(k) + ".svg");
      const auto cut = wob::pieces::edge_canvas(k, a.cell);
      EXPECT_EQ(edge.at("reg"), (nlohmann::json{reg - cut.x, reg - cut.y})) << "frame " << k;
    }
  }
}

}  // namespace
