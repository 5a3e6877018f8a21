#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stb/stb_image.h>

#include "bake/bake.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wob::testing::TempDir;

// 8 x 6 logical pixels: the left half opaque red, the right half half-transparent blue.
constexpr const char* kTwoHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6" viewBox="0 0 8 6">
  <rect x="0" y="0" width="4" height="6" fill="#ff0000"/>
  <rect x="4" y="0" width="4" height="6" fill="#0000ff" fill-opacity="0.5"/>
</svg>)";

// Owns the buffer stb_image allocates and frees it on destruction. Copying is deleted because two
// copies would free the same buffer.
struct Png {
  int w = 0, h = 0;
  // Pixels lie row by row, four bytes each: in a picture 10 wide, (2, 3) starts at byte (3 * 10 +
  // 2) * 4 = 128. The image must be loaded and the point must lie inside it.
  std::array<int, 4> at(int x, int y) const {
    const unsigned char* p = data + (static_cast<std::size_t>(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  unsigned char* data = nullptr;
  Png() = default;
  Png(const Png&) = delete;
  ~Png() { stbi_image_free(data); }
};

// Decodes a PNG; `channels` is what the file itself holds.
void load(const std::string& path, Png& png, int& channels) {
  // The final 4 makes stb_image deliver RGBA whatever the file holds, which at() relies on, while
  // channels still reports the file's own count.
  png.data = stbi_load(path.c_str(), &png.w, &png.h, &channels, 4);
  ASSERT_NE(png.data, nullptr) << path << ": " << stbi_failure_reason();
}

TEST(Bake, RendersAtScaleIntoStraightAlphaRgba) {
  TempDir dir;
  const std::string halves = dir.write("halves.svg", kTwoHalves);
  // No width or height: the size comes from the viewBox.
  const std::string boxed = dir.write(
      "boxed.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 5 3"><rect width="5" height="3" fill="#0f0"/></svg>)");
  // The list also holds a comment line and a blank line, which must be skipped, and an output in a
  // directory that does not exist yet.
  const std::string list = dir.write("list.txt", "# textures\n" + halves + " 1.25 " + (dir / "deep/er/halves.png") +
                                                     "\n\n" + boxed + " 2 " + (dir / "boxed.png") + "\n");
  std::ostringstream err;
  ASSERT_EQ(wob::bake::run(list, err, 2), 0) << err.str();
  EXPECT_EQ(err.str(), "");

  Png png;
  int channels = 0;
  load(dir / "deep/er/halves.png", png, channels);
  EXPECT_EQ(channels, 4);
  EXPECT_EQ(png.w, 10);  // 8 * 1.25
  EXPECT_EQ(png.h, 8);   // ceil(6 * 1.25)
  // The halves meet at column 4 * 1.25 = 5, so columns 2 and 8 lie well inside the red and the
  // blue.
  EXPECT_EQ(png.at(2, 3), (std::array<int, 4>{255, 0, 0, 255}));
  const auto blue = png.at(8, 3);  // un-premultiplied: full blue at half alpha
  EXPECT_EQ(blue[0], 0);
  EXPECT_EQ(blue[1], 0);
  EXPECT_GE(blue[2], 253);
  EXPECT_NEAR(blue[3], 128, 1);
  EXPECT_EQ(png.at(2, 7), (std::array<int, 4>{255, 0, 0, 128}));  // the picture ends halfway down the last row

  Png boxed_png;
  load(dir / "boxed.png", boxed_png, channels);
  EXPECT_EQ(boxed_png.w, 10);
  EXPECT_EQ(boxed_png.h, 6);
  EXPECT_EQ(boxed_png.at(5, 3), (std::array<int, 4>{0, 255, 0, 255}));
}

// A background is drawn wider than its viewBox: a view shows the scene around it too, and the
// plain bake of the same file still shows its viewBox alone.
TEST(Bake, AViewShowsWhatLiesAroundTheViewBox) {
  TempDir dir;
  const std::string svg = dir.write("wide.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6" viewBox="0 0 4 3">
  <rect x="-2" y="-1" width="8" height="5" fill="#00ff00"/>
  <rect x="0" y="0" width="4" height="3" fill="#ff0000"/>
</svg>)");
  const std::string list = dir.write("list.txt", svg + " 1 " + (dir / "stage.png") + "\n" + svg + " 0.5 " +
                                                     (dir / "around.png") + " -2 -1 8 5\n" + svg + " 1 " +
                                                     (dir / "bad.png") + " -2 -1 0 5\n");
  std::ostringstream err;
  EXPECT_EQ(wob::bake::run(list, err, 2), 1);
  EXPECT_NE(err.str().find(list + ":3: expected `SVG_PATH SCALE OUT_PNG [VIEW_X VIEW_Y VIEW_W VIEW_H] [mask]`"),
            std::string::npos)
      << err.str();
  int channels = 0;
  Png stage, around;
  load(dir / "stage.png", stage, channels);
  EXPECT_EQ(stage.w, 8);
  EXPECT_EQ(stage.h, 6);
  EXPECT_EQ(stage.at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  // The view is 8 x 5 units, 16 x 10 logical pixels (2 a unit), drawn at half: 8 x 5 pixels.
  load(dir / "around.png", around, channels);
  EXPECT_EQ(around.w, 8);
  EXPECT_EQ(around.h, 5);
  EXPECT_EQ(around.at(0, 0), (std::array<int, 4>{0, 255, 0, 255}));   // around the viewBox
  EXPECT_EQ(around.at(7, 4), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(around.at(3, 2), (std::array<int, 4>{255, 0, 0, 255}));   // the viewBox itself
  EXPECT_EQ(around.at(1, 1), (std::array<int, 4>{0, 255, 0, 255}));   // its corner lies at (2, 1)
  EXPECT_EQ(around.at(2, 1), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(Bake, BrokenJobsAreReportedAfterTheOthersRan) {
  TempDir dir;
  const std::string good = dir.write("good.svg", kTwoHalves);
  const std::string broken = dir.write("broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\"");
  const std::string sizeless = dir.write("sizeless.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  const std::string lettered = dir.write("lettered.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"
  viewBox="0 0 8 6"><text x="0" y="6" font-size="6">A</text></svg>)");
  const std::string list = dir.write(
      "list.txt", broken + " 2 " + (dir / "broken.png") + "\n" + good + " 2 " + (dir / "a.png") + "\n" +
                      (dir / "missing.svg") + " 2 " + (dir / "missing.png") + "\n" + good + " two " + (dir / "b.png") +
                      "\n" + sizeless + " 2 " + (dir / "sizeless.png") + "\n" + good + " 1 " + (dir / "c.png") + "\n" +
                      lettered + " 2 " + (dir / "lettered.png") + "\n");
  std::ostringstream err;
  EXPECT_EQ(wob::bake::run(list, err, 3), 1);
  const std::string e = err.str();
  EXPECT_NE(e.find("wob-bake: " + broken + ": "), std::string::npos) << e;
  EXPECT_NE(e.find("wob-bake: " + (dir / "missing.svg") + ": no such file"), std::string::npos) << e;
  EXPECT_NE(e.find("wob-bake: " + sizeless + ": has no size"), std::string::npos) << e;
  EXPECT_NE(e.find("wob-bake: " + lettered + ": draws text"), std::string::npos) << e;
  EXPECT_NE(e.find("wob-bake: " + list + ":4: scale `two` is not a positive number"), std::string::npos) << e;
  EXPECT_TRUE(fs::exists(dir / "a.png"));
  EXPECT_TRUE(fs::exists(dir / "c.png"));
  EXPECT_FALSE(fs::exists(dir / "broken.png"));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
  EXPECT_FALSE(fs::exists(dir / "lettered.png"));
}

TEST(Bake, SkipsUpToDateOutputAndRebakesWhenTheSvgChanges) {
  TempDir dir;
  const std::string svg = dir.write("art.svg", kTwoHalves);
  const std::string png = dir / "art.png";
  const std::string list = dir.write("list.txt", svg + " 2 " + png + "\n");
  std::ostringstream err;
  ASSERT_EQ(wob::bake::run(list, err), 0) << err.str();

  // Mark the output: a skipped job leaves the mark in place. Its time is ahead of the test program's
  // own (a picture older than the program that bakes it is baked again, as by a new baker).
  dir.write("art.png", "mark");
  const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(60);
  fs::last_write_time(svg, later - std::chrono::seconds(10));
  fs::last_write_time(png, later - std::chrono::seconds(5));
  ASSERT_EQ(wob::bake::run(list, err), 0) << err.str();
  EXPECT_EQ(fs::file_size(png), 4u);

  fs::last_write_time(svg, later);
  ASSERT_EQ(wob::bake::run(list, err), 0) << err.str();
  Png out;
  int channels = 0;
  load(png, out, channels);
  EXPECT_EQ(out.w, 16);
  EXPECT_FALSE(fs::exists(png + ".part"));
}

// Every picture ships in at most 256 colours, held to the quality floor against its 32-bit render:
// flat art passes (and is a palette PNG), a picture no palette can hold (noise of every colour)
// fails the bake with its name and figures, and the other pictures are baked all the same.
TEST(Bake, PicturesShipAsPalettesWithinTheirQualityBudget) {
  TempDir dir;
  const std::string flat = dir.write("flat.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">
  <rect width="40" height="30" fill="#8fd3f4"/>
  <circle cx="20" cy="15" r="11" fill="#ffd23f" stroke="#3d2c23" stroke-width="2"/>
  <rect x="2" y="2" width="10" height="6" fill="#ff6f59" fill-opacity="0.4"/>
</svg>)");
  const std::string noise = dir.write("noise.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">
  <filter id="n"><feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="4" seed="3"/></filter>
  <rect width="64" height="64" filter="url(#n)"/>
</svg>)svg");
  const std::string list = dir.write("list.txt", noise + " 2 " + (dir / "noise.png") + "\n" + flat + " 2 " +
                                                     (dir / "flat.png") + "\n" + flat + " 2 " + (dir / "mask.png") +
                                                     " mask\n");
  std::ostringstream err;
  EXPECT_EQ(wob::bake::run(list, err, 2), 1);
  const std::string e = err.str();
  EXPECT_NE(e.find("wob-bake: " + (dir / "noise.png") + ": over its quality budget: SSIM "), std::string::npos) << e;
  EXPECT_EQ(e.find("flat.png"), std::string::npos) << e;
  EXPECT_FALSE(fs::exists(dir / "noise.png"));

  // The flat picture: a palette PNG, and what it decodes to is its render within the floor.
  std::ifstream in(dir / "flat.png", std::ios::binary);
  std::string head(26, '\0');
  in.read(head.data(), 26);
  EXPECT_EQ(head[25], 3) << "colour type: an indexed PNG";
  Png png;
  int channels = 0;
  load(dir / "flat.png", png, channels);
  const wob::bake::Image render = wob::bake::render_svg(flat, 2);
  wob::bake::Image decoded{png.w, png.h, std::vector<std::uint8_t>(png.data, png.data + std::size_t(png.w) * png.h * 4)};
  const wob::bake::Likeness l = wob::bake::likeness(render, decoded);
  const wob::bake::QualityFloor floor;
  EXPECT_GE(l.mean, floor.mean);
  EXPECT_LE(l.shift, floor.shift);

  // As a mask, its alpha is where the render has it, pixel by pixel, within the mask's floor.
  Png mask;
  load(dir / "mask.png", mask, channels);
  int moved = 0;
  for (std::size_t i = 3; i < render.rgba.size(); i += 4) moved = std::max(moved, std::abs(int(mask.data[i]) - int(render.rgba[i])));
  EXPECT_LE(moved, wob::bake::mask_floor().alpha);

  // The measure itself tells a shifted colour from the same picture.
  wob::bake::Image shifted = render;
  for (std::size_t i = 0; i < shifted.rgba.size(); i += 4) shifted.rgba[i] = std::uint8_t(std::max(0, shifted.rgba[i] - 12));
  EXPECT_GT(wob::bake::likeness(render, shifted).shift, floor.shift);
  EXPECT_DOUBLE_EQ(wob::bake::likeness(render, render).mean, 1);
}

}  // namespace
