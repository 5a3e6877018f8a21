// Images whose pixels a renderer takes, images made at another size, pictures decoded from every PNG
// layout, and the frames a hidden clip no longer asks for.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/compose.h"
#include "engine/stage.h"
#include "helpers.h"

using namespace wob;

namespace {

// The greatest difference between two images in any byte of any channel. It walks the bytes of a
// and reads b at the same places, so b must be at least as large; two empty images give 0, which
// is why callers check separately that something was drawn.
int largestGap(const Image& a, const Image& b) {
    int gap = 0;
    for (size_t i = 0; i < a.px.size(); ++i) gap = std::max(gap, std::abs(int(a.px[i]) - int(b.px[i])));
    return gap;
}

// A soft-edged disc: every alpha from 0 to 255 somewhere.
ImagePtr disc(int side) {
    // The radius is side / 2.5: a disc of side 40 has radius 16 around (20, 20), which leaves 4
    // clear pixels on each side, so both empty and solid areas exist next to the rim.
    return test::shapeImage(side, side, 0xff6f59ff, [side](double x, double y) {
        return std::hypot(x - side / 2.0, y - side / 2.0) < side / 2.5;
    });
}

}  // namespace

TEST(HandOver, TheImageKeepsItsShapeForHitTestsAndGivesUpItsPixels) {
    ImagePtr img = disc(40);
    // A full copy, not a second pointer: the hand-over empties the pixels of the shared image, and
    // the loop below needs the old alphas.
    Image before = *img;
    ASSERT_TRUE(img->handOverPixels());
    EXPECT_TRUE(img->px.empty());
    EXPECT_TRUE(img->handedOver());
    EXPECT_FALSE(img->hasPixels());
    // 40 x 40 pixels take 6400 bytes, so the limit is 400; one bit a pixel needs 200.
    EXPECT_LT(img->bytes(), before.px.size() / 16);  // a bit a pixel
    // The loops run one pixel past every side, so the kept shape must also answer for places
    // outside the image. Partial alpha is lost: any alpha above 0 now reads as 255.
    for (int y = -1; y <= img->h; ++y)
        for (int x = -1; x <= img->w; ++x)
            ASSERT_EQ(img->alphaAt(x, y), before.alphaAt(x, y) > 0 ? 255 : 0) << x << "," << y;
    EXPECT_FALSE(img->handOverPixels());  // nothing left to give

    // Nothing is drawn from an image without pixels, and nothing breaks.
    Image dst(80, 80);
    // A scaled and an unscaled draw, since either could read the pixels in its own way; both must
    // leave the target as blank as a new one.
    drawImage(dst, *img, Affine::scale(1.5, 1.5), 1);
    drawImage(dst, *img, Affine{}, 1);
    EXPECT_EQ(dst.px, Image(80, 80).px);
}

TEST(HandOver, WhatOthersAreComposedFromKeepsItsPixelsAndAFileImageComesBack) {
    ImagePtr src = disc(30);
    // Marks the image as a source for composing, after which a hand-over is refused and the pixels
    // stay.
    ASSERT_TRUE(src->keepPixelsForComposing());
    EXPECT_FALSE(src->handOverPixels());
    EXPECT_TRUE(src->hasPixels());

    // An image decoded from a file can be decoded again once its pixels are gone.
    std::string path = (std::filesystem::temp_directory_path() / ("wob-handover-" + std::to_string(::getpid()) + ".png")).string();
    ASSERT_TRUE(savePng(*disc(30), path));
    ImagePtr fromFile = loadPng(path);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->source, path);
    Image before = *fromFile;
    ASSERT_TRUE(fromFile->handOverPixels());
    // Called when the pixels are already gone, this decodes the file again, so the file has to
    // stay in place until here. The result equals the earlier copy byte for byte because both come
    // from the same file.
    ASSERT_TRUE(fromFile->keepPixelsForComposing());
    EXPECT_EQ(fromFile->px, before.px);
    EXPECT_FALSE(fromFile->handOverPixels());  // a source of composition from now on
    std::filesystem::remove(path);

    Image made(10, 10);  // made in memory: nothing to decode it from
    ASSERT_TRUE(made.handOverPixels());
    EXPECT_FALSE(made.restorePixels());
}

TEST(Resize, KeepsColoursWholeAtEveryScaleAndEdgesFromDarkening) {
    // A flat colour stays that colour, opaque stays opaque, at any size.
    auto flat = test::shapeImage(50, 30, 0x2f9bd6ff);
    // The first two sizes and the last keep the 5 to 3 shape of the source; 130 x 77 and 37 x 21
    // do not, so the two directions are scaled by different factors.
    for (auto [w, h] : {std::pair{80, 48}, {100, 60}, {130, 77}, {37, 21}, {250, 150}}) {
        auto r = resizeImage(*flat, w, h);
        ASSERT_EQ(r->w, w);
        ASSERT_EQ(r->h, h);
        EXPECT_TRUE(r->opaque);
        for (size_t i = 0; i < r->px.size(); i += 4) {
            // Compared exactly, with no tolerance: resampling weights that do not add up to one
            // would shift a flat colour by a step or more.
            ASSERT_EQ(r->px[i], 0x2f) << w;
            ASSERT_EQ(r->px[i + 1], 0x9b) << w;
            ASSERT_EQ(r->px[i + 2], 0xd6) << w;
            ASSERT_EQ(r->px[i + 3], 255) << w;
        }
    }
    // The same size gives the same image.
    ImagePtr d = disc(40);
    // Rounding may move a value by one step, no more.
    EXPECT_LE(largestGap(*resizeImage(*d, d->w, d->h), *d), 1);
    // A coral disc on nothing, made smaller: its rim fades, keeping its colour (premultiplied, each
    // channel in step with the alpha), and stays premultiplied.
    auto small = resizeImage(*d, 64, 64);
    EXPECT_FALSE(small->opaque);
    int rim = 0;
    for (size_t i = 0; i < small->px.size(); i += 4) {
        const int a = small->px[i + 3];
        // The disc's red is 0xff, so its premultiplied red should equal the alpha; anything above
        // the alpha is not a valid premultiplied colour.
        ASSERT_LE(small->px[i], a);
        // Only the middle of the rim is judged. Dividing by a small alpha magnifies rounding: half
        // a step at alpha 40 becomes about 3.2, inside the tolerance of 6, but at alpha 10 it
        // would be about 12.8. Nearly solid pixels say little about the rim.
        if (a < 40 || a > 215) continue;
        ++rim;
        EXPECT_NEAR(small->px[i] * 255.0 / a, 0xff, 6);
        EXPECT_NEAR(small->px[i + 1] * 255.0 / a, 0x6f, 6);
        EXPECT_NEAR(small->px[i + 2] * 255.0 / a, 0x59, 6);
    }
    // Without this count the colour checks would pass on an image that has no rim at all.
    EXPECT_GT(rim, 20);
}

TEST(Render, ScaledDrawsAgreeWithTheGeneralPath) {
    ImagePtr src = disc(50);
    Image ground(160, 120);
    ground.clear(0x8bd35bff);
    for (double s : {0.37, 0.8, 1.13, 1.6})
        for (double alpha : {1.0, 0.5}) {
            // Width and height get different factors and the offsets are fractions, so neither
            // draw can fall back on whole pixels or equal scales.
            Affine straight{s, 0, 0, s * 0.9, 7.3, 4.6};
            Affine hairOff = straight;
            // Over 50 pixels this shear moves a point by 0.00000005 of a pixel: enough to leave
            // the axis-aligned case, too little to change the picture.
            hairOff.b = 1e-9;  // not axis-aligned: the general path
            Image a = ground, b = ground;
            drawImage(a, *src, straight, alpha);
            drawImage(b, *src, hairOff, alpha);
            // Two draws that both did nothing would agree perfectly, so one of them must first
            // differ from the bare ground.
            EXPECT_NE(a.px, ground.px) << s;
            EXPECT_LE(largestGap(a, b), 2) << "scale " << s << " alpha " << alpha;
        }
}

TEST(Composing, ManyAtOnceMakeWhatOneByOneWouldAndTheirSourcesKeepPixels) {
    // Builds six masked and bevelled pieces that share one picture and one shape. Each call makes
    // new images, so the two trees have nothing in common and composing one cannot prepare the
    // other.
    auto make = [] {
        auto root = std::make_shared<Container>();
        ImagePtr picture = test::shapeImage(120, 90, 0xc45ab3ff);
        ImagePtr shape = disc(40);
        for (int i = 0; i < 6; ++i) {
            auto piece = std::make_shared<Container>();
            piece->setPosition(20 + i * 30, 40);
            auto pic = std::make_shared<Bitmap>(picture, 10 + i * 10, 20);
            auto mask = std::make_shared<Bitmap>(shape, 20, 20);
            piece->addChild(pic);
            piece->addChild(mask);
            pic->setMask(mask);
            pic->setFilters({BevelFilter{}});
            root->addChild(piece);
        }
        return root;
    };
    auto together = make(), alone = make();
    // Returns how many objects it composed: one a piece, then none, because nothing has changed
    // since.
    EXPECT_EQ(DisplayObject::composeStale(*together, 4), 6u);
    EXPECT_EQ(DisplayObject::composeStale(*together, 4), 0u);  // all up to date now
    for (size_t i = 0; i < 6; ++i) {
        const auto& a = together->children()[i]->children()[0]->composedCache();
        // The second tree was not composed in advance, so asking for each cache here composes its
        // pieces one by one. The picture is the first child of its piece, the mask the second.
        const auto& b = alone->children()[i]->children()[0]->composedCache();
        ASSERT_TRUE(a.image && b.image);
        EXPECT_EQ(a.image->px, b.image->px);
        EXPECT_EQ(a.rect.x, b.rect.x);
    }
    // The cast holds because make() adds a Bitmap as the first child of every piece.
    const auto* pic = static_cast<const Bitmap*>(together->children()[0]->children()[0].get());
    EXPECT_TRUE(pic->imagePtr()->composeSource());
    // The shared picture must keep its pixels, as composing any of the six pieces again would read
    // them.
    EXPECT_FALSE(pic->imagePtr()->handOverPixels());
}

TEST(Frames, AHiddenClipPlayingOnNeitherKeepsTheFramesComingNorAsksForADrawing) {
    auto def = std::make_shared<ClipDef>();
    def->frames = 30;
    def->autoplay = true;
    ClipChildDef star;
    star.symbol = "star";
    // The star is at (0, 0) on frame 1 and at (100, 50) on frame 30, so playing on does move
    // something; a visible clip would need a new drawing for it.
    star.keys = {{1, 0.0, 0.0}, {30, 100.0, 50.0}};
    def->children.push_back(star);
    // Supplies the object for the star symbol. The clip is given its address, so it is declared
    // first and outlives the clip.
    struct Stars : SymbolFactory {
        ObjPtr create(const std::string&) override { return test::bitmap(4, 4, 0xffd23fff); }
    } factory;
    Stage stage;
    auto root = std::make_shared<Container>();
    auto clip = std::make_shared<Clip>(def, &factory);
    clip->init();
    root->addChild(clip);
    stage.setRoot(root);
    stage.frame(0);
    EXPECT_TRUE(stage.busy());  // shown and playing

    clip->setVisible(false);
    EXPECT_TRUE(stage.dirty());  // what disappears is drawn away
    // Stands in for a drawing, so that the later check sees only what the next frame itself marks.
    stage.clearDirty();
    EXPECT_FALSE(stage.busy());
    const int at = clip->currentFrame();
    stage.frame(1.0 / 60);  // a frame that runs for some other reason still plays it on
    EXPECT_EQ(clip->currentFrame(), at + 1);
    EXPECT_FALSE(stage.dirty());

    // The script's frame has not been reached yet; having one at all is enough to keep a hidden
    // clip's frames coming.
    clip->setFrameScript(20, [] {});
    EXPECT_TRUE(stage.busy());  // a script on its frames must run on time
    clip->setVisible(true);
    EXPECT_TRUE(stage.dirty());
}

TEST(Frames, PointerTicksRunOnlyWhileThePointerIsHeldOrInputComes) {
    Stage stage;
    auto root = std::make_shared<Container>();
    auto piece = test::bitmap(10, 10, 0xff0000ff);
    root->addChild(piece);
    stage.setRoot(root);
    int polled = 0, every = 0;
    // The handle is kept to the end of the test, since the subscription lasts only as long as it
    // does; resetting the other one below ends its ticks.
    Subscription poll = piece->onPointerTick([&] { ++polled; });
    double t = 0;
    auto frame = [&] { stage.frame(t += 1.0 / 60); };
    frame();
    EXPECT_EQ(polled, 0);
    EXPECT_FALSE(stage.busy());  // nothing to poll for: the frames may stop

    stage.pointerMove(5, 5);  // a move with nothing held: that frame only
    EXPECT_TRUE(stage.busy());
    frame();
    frame();
    // Two frames ran but only the one that took the move polled.
    EXPECT_EQ(polled, 1);
    stage.pointerDown(5, 5);
    frame();
    EXPECT_TRUE(stage.busy());  // held: every frame, moves or not
    frame();
    frame();
    // Three frames with the pointer held add three to the one before.
    EXPECT_EQ(polled, 4);
    stage.pointerUp(5, 5);
    frame();  // the frame of the release still polls (a carried piece is dropped there)
    frame();
    // The release adds one more and the frame after it none, so the count stops at 5.
    EXPECT_EQ(polled, 5);
    EXPECT_FALSE(stage.busy());

    Subscription plain = piece->onTick([&] { ++every; });
    EXPECT_TRUE(stage.busy());  // an ordinary tick runs every frame
    frame();
    EXPECT_EQ(every, 1);
    // A frame run for an ordinary tick does not poll the pointer handlers, so this count stays
    // where it was.
    EXPECT_EQ(polled, 5);
    plain.reset();
    EXPECT_FALSE(stage.busy());
}

namespace {

// A 3 x 2 PNG written by libpng in one of its layouts, from r, g, b, a values (straight alpha).
std::string pngOf(int colorType, int depth, bool interlaced, const std::vector<std::array<int, 4>>& px) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over the file in pieces, and each is appended to the string passed as its user
    // pointer. This must be set before anything is written, as there is no file to fall back on.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
    }, nullptr);
    const int w = 3, h = 2;
    png_set_IHDR(png, info, w, h, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Each pixel gets a palette entry of its own, with its alpha in the matching tRNS place,
        // so equal colours are simply stored twice.
        for (auto& p : px) {
            palette.push_back({png_byte(p[0]), png_byte(p[1]), png_byte(p[2])});
            alphas.push_back(png_byte(p[3]));
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_PALETTE ? 1 : 4;
    std::vector<std::vector<png_byte>> rows(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row-major order: x = 1, y = 1 is pixel 4. For a palette image that number is itself
            // the stored value, as the entries were added in the same order.
            const auto& p = px[size_t(y * w + x)];
            std::vector<int> v;
            if (colorType == PNG_COLOR_TYPE_PALETTE) v = {y * w + x};
            else if (channels <= 2) v = {p[0]};
            else v = {p[0], p[1], p[2]};
            if (channels == 2 || channels == 4) v.push_back(p[3]);
            for (int c : v) {
                // Writing the byte twice makes c into c * 257, for example 128 into 0x8080, so the
                // high byte is the expected value and the order of the two does not matter.
                if (depth == 16) rows[size_t(y)].push_back(png_byte(c));  // high byte; the low one is dropped
                rows[size_t(y)].push_back(png_byte(c));
            }
        }
    std::vector<png_bytep> ptrs;
    // These point into the row buffers, which must not grow or move until the image is written.
    for (auto& r : rows) ptrs.push_back(r.data());
    // Writes all passes of an interlaced image by itself, so both kinds take the same call.
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

TEST(Decode, EveryLayoutComesOutAsPremultipliedRgbaAndBrokenFilesAreRefused) {
    // Opaque, half clear and fully clear pixels are mixed, so a decoder that forgets to
    // premultiply shows up at once.
    const std::vector<std::array<int, 4>> colour = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0},
                                                    {200, 100, 50, 255}, {10, 20, 30, 64}, {255, 255, 255, 255}};
    const std::vector<std::array<int, 4>> grey = {{0, 0, 0, 255}, {255, 255, 255, 128}, {90, 90, 90, 0},
                                                  {200, 200, 200, 255}, {30, 30, 30, 64}, {255, 255, 255, 255}};
    struct Case {
        const char* what;
        int type, depth;
        bool interlaced, alpha;
        // A reference to one of the two lists above, which outlive the cases.
        const std::vector<std::array<int, 4>>& px;
    };
    const Case cases[] = {
        {"rgba", PNG_COLOR_TYPE_RGBA, 8, false, true, colour},
        {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, colour},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false, false, grey},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true, grey},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true, colour},
        {"16-bit rgba", PNG_COLOR_TYPE_RGBA, 16, false, true, colour},
        {"interlaced rgba", PNG_COLOR_TYPE_RGBA, 8, true, true, colour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        ImagePtr img = decodePng(pngOf(c.type, c.depth, c.interlaced, c.px), &why);
        ASSERT_TRUE(img) << why;
        ASSERT_EQ(img->w, 3);
        ASSERT_EQ(img->h, 2);
        bool opaque = true;
        for (size_t i = 0; i < 6; ++i) {
            // A layout without alpha must come out fully opaque, whatever alpha the list gives.
            const int a = c.alpha ? c.px[i][3] : 255;
            opaque = opaque && a == 255;
            // Premultiplied with rounding: blue 30 at alpha 64 gives (1920 + 127) / 255 = 8. One
            // step of difference is allowed for a decoder that rounds otherwise.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(img->px[i * 4 + k], (c.px[i][k] * a + 127) / 255, 1) << i;
            EXPECT_EQ(img->px[i * 4 + 3], a) << i;
        }
        // The flag may be set only if every pixel is opaque, which here holds for the plain rgb
        // and grey layouts.
        EXPECT_EQ(img->opaque, opaque);
    }
    const std::string good = pngOf(PNG_COLOR_TYPE_RGBA, 8, false, colour);
    // From no bytes at all to a file cut in half. The last keeps the 8-byte signature and the
    // 25-byte header chunk but breaks off within the next, so a good start alone must not be
    // accepted.
    for (const std::string& bad : {std::string(), std::string("not a picture at all"), good.substr(0, good.size() / 2),
                                   good.substr(0, 40)}) {
        std::string why;
        EXPECT_FALSE(decodePng(bad, &why)) << bad.size();
        EXPECT_FALSE(why.empty());
    }
}
