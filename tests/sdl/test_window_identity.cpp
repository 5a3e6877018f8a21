// The window's icon: a PNG made into the straight-alpha surface SDL shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/image.h"
#include "platform/sdl/window_identity.h"

using namespace wob;
namespace fs = std::filesystem;

// Writes a tiny premultiplied image out as a PNG, reads the bytes back and checks that iconSurface
// undoes the premultiplication; bytes that are no PNG must yield a null surface and a reason.
TEST(WindowIcon, APngBecomesStraightAlphaRgba) {
    // Premultiplied: an opaque coral, a half-covered blue, nothing.
    Image img(3, 1);
    const uint8_t px[] = {255, 111, 89, 255, 24, 78, 107, 128, 0, 0, 0, 0};
    std::copy(std::begin(px), std::end(px), img.px.begin());
    const fs::path file = fs::temp_directory_path() / ("wob-icon-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(savePng(img, file.string()));
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::remove(file);

    std::string why;
    SurfacePtr s = iconSurface(bytes.str(), &why);
    ASSERT_TRUE(s) << why;
    ASSERT_EQ(s->w, 3);
    ASSERT_EQ(s->h, 1);
    const auto* out = static_cast<const uint8_t*>(s->pixels);
    // Colour times 255 over alpha: the blue's 24, 78, 107 at alpha 128 become 48, 155, 213.
    const uint8_t want[] = {255, 111, 89, 255, 48, 155, 213, 128, 0, 0, 0, 0};
    // With a single row the surface's pitch does not matter; the 2 allows for rounding.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i], want[i], 2) << "byte " << i;
}

TEST(WindowIcon, BytesThatAreNoPngGiveNoIconAndSayWhy) {
    std::string why;
    EXPECT_FALSE(iconSurface("not a png", &why));
    // Only that a reason is given counts, not its wording.
    EXPECT_FALSE(why.empty());
}
