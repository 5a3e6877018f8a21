// The manifest of designed content: what it accepts, what it refuses and how it says so.
#include <gtest/gtest.h>

#include <set>

#include "engine/content.h"
#include "engine/image.h"
#include "jigsaw/catalogue.h"
#include "matching/catalogue.h"
#include "simple_puzzles/catalogue.h"
#include "tests/game/fixture.h"

using namespace wob;

namespace {
// The timeline expands to a, s1, s2 and s3. The include names f.json, the key under which parse()
// files the fragment, so a case can swap either half and leave the other one valid.
const std::string kRoot = R"({"timeline": ["a", {"label": "s{N}", "from": 1, "to": 3}], "include": ["f.json"]})";
// The counts in the tests below hang on this fragment. Its bitmaps are dot, pic1 to pic3 and
// around, five in all; look and t are a clip and a text. Screen a gets t_1 to t_3 from "each", and
// each of s1 to s3 gets one button carrying its own number. A symbol or instance added here
// changes those counts.
const std::string kGood = R"({
  "symbols": {
    "dot": {"kind": "bitmap", "svg": "art/dot.svg", "reg": [5, 5]},
    "pic{N}": {"from": 1, "to": 3, "kind": "bitmap", "svg": "art/p{N}.svg", "scale": 0.5},
    "look": {"kind": "clip", "frames": 2, "children": [{"symbol": "dot", "from": 2, "to": 2}]},
    "t": {"kind": "text", "text": "0"},
    "around": {"kind": "bitmap", "svg": "art/dot.svg", "reg": [160, 60], "view": [-160, -60, 1120, 600], "resolution": 0.5}
  },
  "screens": [
    {"label": "a", "instances": [{"name": "t_{K}", "symbol": "t", "each": [1, 3]}]},
    {"label": "s{N}", "from": 1, "to": 3, "instances": [{"name": "btn_{N}", "symbol": "pic{N}", "x": 10}]}
  ]
})";

// Both files are handed over as text keyed by name, so nothing is read from disk. An include of
// any name but these two is therefore a file not found, which one of the refusal cases relies on.
std::optional<Manifest> parse(const std::string& root, const std::string& frag, std::string* err) {
    return parseManifest({{"m.json", root}, {"f.json", frag}}, "m.json", err);
}
}  // namespace

TEST(Manifest, FamiliesExpandWithTheirNumber) {
    std::string err;
    auto m = parse(kRoot, kGood, &err);
    ASSERT_TRUE(m) << err;
    EXPECT_EQ(m->timeline, (std::vector<std::string>{"a", "s1", "s2", "s3"}));
    ASSERT_NE(m->screen("s2"), nullptr);
    EXPECT_EQ(m->screen("s2")->instances[0].name, "btn_2");
    EXPECT_EQ(m->screen("s2")->instances[0].symbol, "pic2");
    EXPECT_EQ(m->symbol("pic3")->bitmap.svg, "art/p3.svg");
    EXPECT_EQ(m->screen("a")->instances.size(), 3u);
    EXPECT_EQ(m->screen("a")->instances[2].name, "t_3");
    // One job for each bitmap: dot, pic1, pic2, pic3 and around. The clip and the text add none.
    auto jobs = bakeJobs(*m);
    EXPECT_EQ(jobs.size(), 5u);
    // A wider view of the same art at half the resolution is a texture of its own.
    const BitmapDef& around = m->symbol("around")->bitmap;
    // A resolution of 0.5 gives a scale of 1.0, half of the two pixels to a stage pixel that a
    // bitmap has by default.
    EXPECT_EQ(around.pixelScale(), 1.0);
    // The view's four numbers are part of the name, so two views of one drawing do not overwrite
    // each other's baked file.
    EXPECT_EQ(bakedName(around), "art/dot@100_-160_-60_1120_600.png");
    EXPECT_NE(bakedName(around), bakedName(m->symbol("dot")->bitmap));
    // The view is optional, so it is tested before its width is read.
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [](auto& j) { return j.view && j.view->w == 1120; }), 1);
    // The timeline: one frame per screen, each instance on its own frame.
    auto root = buildRootTimeline(*m);
    // Frames count from 1: a is frame 1 and s1 to s3 follow, which puts s3 on frame 4.
    EXPECT_EQ(root->frames, 4);
    EXPECT_EQ(root->labels.at("s3"), 4);
}

TEST(Manifest, BrokenManifestsAreRefusedWithAClearMessage) {
    struct Case {
        std::string root, frag, message;
    };
    // Each message is a part of the error to look for, so a row may leave out the file name. Some
    // rows differ only in which check catches them: a family from 1 to 5000 has numbers within
    // range and fails on its count, while 1e76 fails on the range itself. In the last row both the
    // family and "each" stand exactly at their limit of 1000, so only the bound on the total size
    // can refuse it.
    const std::vector<Case> cases = {
        {"{not json", kGood, "m.json: not valid JSON"},
        {kRoot, "[1, 2", "f.json: not valid JSON"},
        {R"({"timeline": ["a"], "include": ["missing.json"]})", kGood, "missing.json: file not found"},
        {R"({"include": ["f.json"]})", kGood, "m.json: timeline: expected a list of screen labels"},
        {kRoot, R"({"symbols": {"x": {"kind": "sprite"}}})", "f.json: symbols.x.kind: expected \"bitmap\""},
        {kRoot, R"({"symbols": {"x": {"kind": "bitmap"}}})", "f.json: symbols.x: missing \"svg\""},
        {kRoot, R"({"symbols": {"x": {"kind": "bitmap", "svg": 3}}})", "f.json: symbols.x.svg: expected a string"},
        {kRoot, R"({"symbols": {"x": {"kind": "bitmap", "svg": "a.svg", "view": [0, 0, 0, 5]}}})",
         "f.json: symbols.x.view: expected [x, y, width, height] with a positive width and height"},
        {kRoot, R"({"symbols": {"x": {"kind": "bitmap", "svg": "a.svg", "resolution": 0}}})",
         "f.json: symbols.x.resolution: expected a number above 0"},
        {kRoot, R"({"symbols": {"x": {"kind": "clip", "frames": "9"}}})", "f.json: symbols.x.frames: expected a number"},
        {kRoot, R"({"symbols": {"x": {"kind": "clip", "children": [{"symbol": "nope"}]}}})",
         "f.json: symbols.x.children[0]: unknown symbol \"nope\""},
        {kRoot, R"({"screens": [{"label": "a", "instances": [{"name": "b", "symbol": "ghost"}]}]})",
         "f.json: screen a.instances[0]: unknown symbol \"ghost\""},
        {kRoot, R"({"screens": [{"label": "a", "instances": [{"symbol": "t", "x": "left"}]}]})",
         "f.json: screens[0](a).instances[0].x: expected a number"},
        {kRoot, R"({"screens": [{"label": "zz"}]})", "f.json: screen \"zz\" is not in the timeline"},
        {R"({"timeline": ["a", "a"]})", "{}", "m.json: timeline: screen \"a\" listed twice"},
        // Found by fuzzing: a number too large to hold is refused, not thrown.
        {std::string(200, '2') + "e99999", "{}", "m.json: not valid JSON"},
        {R"({"timeline": [{"label": "s{N}", "from": 1, "to": 1e76}]})", "{}", "timeline[0].to: expected a number between"},
        {R"({"timeline": [{"label": "s{N}", "from": 1, "to": 5000}]})", "{}", "family has more than 1000 members"},
        {kRoot, R"({"screens": [{"label": "a", "instances": [{"symbol": "t", "each": [1, 5000]}]}]})",
         "instances[0].each: more than 1000 instances"},
        {kRoot, R"({"screens": [{"label": "a", "instances": [{"symbol": "t", "each": [1, 99999999]}]}]})",
         "instances[0].each: expected [first, last], whole numbers between -1000000 and 1000000"},
        {R"({"timeline": [], "include": ["f.json"]})", R"({"symbols": {"x": {"kind": "clip", "children": [{"symbol": "x"}]}}})",
         "f.json: symbols.x: clips hold each other in a ring (x > x)"},
        {R"({"timeline": ["a"], "include": ["f.json", "f.json"]})", kGood, "m.json: include: \"f.json\" included twice"},
        {R"({"timeline": ["a"], "include": ["art/../f.json"]})", kGood, "is not a file inside the content folder"},
        // A thousand clips of a thousand children each, every one with a long name: a gigabyte of copies.
        {kRoot,
         R"({"symbols": {"s{N}": {"from": 1, "to": 1000, "kind": "clip", "children": [{"symbol": "t", "each": [1, 1000], "name": ")" +
             std::string(1000, 'n') + R"("}]}}})",
         "the manifest expands to more than 64 MiB"},
    };
    // The error text is new for each case, so a message left by an earlier one cannot satisfy a
    // later one.
    for (auto& c : cases) {
        std::string err;
        EXPECT_FALSE(parse(c.root, c.frag, &err)) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << "wanted: " << c.message << "\n   got: " << err;
    }
}

TEST(Manifest, ValidationNamesWhatIsMissingAndWhere) {
    std::string err;
    auto m = parse(kRoot, kGood, &err);
    ASSERT_TRUE(m) << err;
    // Six needs go in and five complaints come out, in the same order: s1 does have btn_1, so the
    // first gives none. t_1 exists but is a text, and look has 2 frames where 9 are asked for.
    auto errs = validate(*m, {{"s1", "btn_1"}, {"s2", "btn_7"}, {"zz", "x"}, {"a", "t_1", "clip"},
                              {.symbol = "look", .minFrames = 9}, {.sound = "yey"}});
    // Stops the test here if the count is off, since the lines below index up to errs[4].
    ASSERT_EQ(errs.size(), 5u);
    EXPECT_EQ(errs[0], "screen \"s2\": instance \"btn_7\" is missing");
    EXPECT_EQ(errs[1], "screen \"zz\" is missing");
    EXPECT_EQ(errs[2], "screen \"a\": instance \"t_1\" must be a clip");
    EXPECT_EQ(errs[3], "symbol \"look\" needs 9 frames");
    EXPECT_EQ(errs[4], "sound \"yey\" is missing");
}

TEST(Content, TheRealManifestLoadsAndItsTexturesAreBakedAtTwiceTheirSize) {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    ASSERT_TRUE(m) << err;
    // The title, the mode menu, the picker pages and every level's screen.
    EXPECT_EQ(int(m->timeline.size()),
              2 + jigsaw::kPages + jigsaw::kPuzzleCount + simple::kLevelCount + matching::kLevelCount);
    EXPECT_EQ(m->timeline.front(), "awal");
    EXPECT_EQ(m->timeline.back(), "dp11");
    Library lib(*m, WOB_CONTENT_DIR);
    struct Case {
        std::string symbol;
        int w, h;
    };
    // Sizes are in baked pixels, two to a stage pixel: the 800 by 480 stage's background comes out
    // at 1600 by 960.
    for (auto& c : std::vector<Case>{{"bg_title", 1600, 960}, {"ui_play", 160, 160}, {"gambar_mc1_1", 900, 600},
                                     {"gambar_mc2_9", 720, 720}, {"gambar_mc2_17", 960, 720}}) {
        const SymbolDef* s = m->symbol(c.symbol);
        ASSERT_NE(s, nullptr) << c.symbol;
        ImagePtr img = lib.texture(s->bitmap);
        EXPECT_EQ(img->w, c.w) << c.symbol;
        EXPECT_EQ(img->h, c.h) << c.symbol;
    }
    EXPECT_TRUE(lib.errors.empty());
    for (auto& [name, recipe] : m->sounds)
        EXPECT_GT(wavSeconds(std::string(WOB_CONTENT_DIR) + "/sounds/" + name + ".wav"), 0.1) << name;
}

TEST(Content, ReleasingUnusedTexturesKeepsWhatTheDisplayHolds) {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    ASSERT_TRUE(m) << err;
    Library lib(*m, WOB_CONTENT_DIR);
    ObjPtr shown = lib.create("ui_play");
    // A plain pointer does not count as a holder; it is kept only to compare addresses later. The
    // texture stays because shown lives to the end of the test.
    const Image* held = shown->ownImage();
    ImagePtr title = lib.texture(m->symbol("bg_title")->bitmap);
    // The id is copied now because title gives up its image on the next line.
    const uint64_t titleId = title->id;
    title.reset();  // nothing but the library holds the title's background now
    // Taken while the title's background is still counted, so the release must lower it by exactly
    // that image: 1600 * 960 pixels of 4 bytes, or 6144000.
    const size_t before = lib.textureBytes();

    EXPECT_EQ(lib.releaseUnused(), size_t(1600 * 960 * 4));
    EXPECT_EQ(lib.textureBytes(), before - 1600 * 960 * 4);
    EXPECT_EQ(lib.texture(m->symbol("ui_play")->bitmap).get(), held);  // the one shown stays decoded
    ImagePtr again = lib.texture(m->symbol("bg_title")->bitmap);       // decoded afresh when needed
    // Ids are compared, not addresses, since a new image may be placed where the freed one was.
    EXPECT_NE(again->id, titleId);
    EXPECT_EQ(again->w, 1600);
    EXPECT_TRUE(lib.errors.empty());
}

// Every screen's background (the intro's is the title's) is drawn on around the stage, 160 more on the
// left and right and 60 above and below, as a cheaper image of its own at the stage's own scale: it
// lies exactly around the stage, showing the same scene where the two meet.
TEST(Content, EveryBackgroundHasItsSceneAroundTheStage) {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    ASSERT_TRUE(m) << err;
    Library lib(*m, WOB_CONTENT_DIR);
    std::set<std::string> backgrounds;
    // The first instance of a screen is taken as its background, so every screen must have at
    // least one. The set drops the repeats of backgrounds that screens share.
    for (auto& label : m->timeline) backgrounds.insert(m->screen(label)->instances.front().symbol);
    // Keeps the loop below from passing by having next to nothing to look at.
    EXPECT_GE(backgrounds.size(), 12u);
    for (auto& bg : backgrounds) {
        SCOPED_TRACE(bg);
        const SymbolDef* stage = m->symbol(bg);
        const SymbolDef* wide = m->symbol(bg + "_wide");
        ASSERT_TRUE(stage && wide);
        ObjPtr w = lib.create(bg + "_wide");
        Rect b = w->stageBounds();
        EXPECT_EQ(b.x, -160);
        EXPECT_EQ(b.y, -60);
        EXPECT_EQ(b.w, 1120);
        EXPECT_EQ(b.h, 600);
        ImagePtr around = lib.texture(wide->bitmap), inner = lib.texture(stage->bitmap);
        // These sizes must hold before the pixels are compared, because the loop below computes
        // its offsets from them without further checks.
        ASSERT_EQ(around->w, 1120);  // one pixel a stage pixel: a quarter of the bytes of the stage's
        ASSERT_EQ(inner->w, 1600);
        ASSERT_TRUE(around->hasPixels() && inner->hasPixels());
        // Where they meet (just inside the stage's edges) and across the stage, the two show the same.
        int alike = 0, tried = 0;
        // Every seventh pixel each way is sampled, 69 rows of 114, or 7866 points. The wide
        // image's (161, 61) is the stage's (1, 1), one pixel inside its corner. The last point,
        // (952, 537), maps to (1584, 954) in the stage's image, still within 1600 by 960.
        for (int y = 61; y < 539; y += 7)
            for (int x = 161; x < 959; x += 7) {
                const uint8_t* a = around->row(y) + size_t(x) * 4;
                // Taking off the margin of 160 and 60 gives the stage pixel, and doubling it gives
                // the baked one; each pixel is 4 bytes.
                const uint8_t* s = inner->row((y - 60) * 2) + size_t((x - 160) * 2) * 4;
                int d = 0;
                // The largest difference among the first three channels decides; the fourth is not
                // compared.
                for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(s[c])));
                alike += d <= 24;
                ++tried;
            }
        // The two images are drawn at different scales, so pixels on the edges of shapes can
        // differ; a few are let through. Of 7866 points more than 7472 must be alike.
        EXPECT_GT(alike, tried * 95 / 100) << alike << " of " << tried;
    }
}
