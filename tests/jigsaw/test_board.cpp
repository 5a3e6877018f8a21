// The board of each grid size as it is built, before Play: masked, bevelled pieces at home over their
// outline tray, showing the whole picture.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "engine/compose.h"
#include "tests/jigsaw/jigsaw_fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

struct Grid {
    int n;  // a puzzle of the grid size
    std::vector<std::vector<int>> frames;  // the shape frame of each cell, row by row
    Rect area;                             // the picture area on the stage
};

const Grid kGrids[] = {
    {1, {{1, 2, 3}, {7, 8, 9}}, {215, 125, 450, 300}},
    {9, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {230, 90, 360, 360}},
    {17, {{1, 2, 2, 3}, {4, 5, 5, 6}, {7, 8, 8, 9}}, {160, 90, 480, 360}},
};

void PrintTo(const Grid& g, std::ostream* os) { *os << "puzzle " << g.n; }

class Board : public Jigsaw, public ::testing::WithParamInterface<Grid> {
protected:
    void SetUp() override {
        Jigsaw::SetUp();
        enter(GetParam().n);
    }
    int n() const { return GetParam().n; }
    static int frameOf(const DisplayObject* o) {
        return o && o->kind() == Kind::Clip ? static_cast<const Clip*>(o)->currentFrame() : 0;
    }
    // The device pixel (2 per stage pixel) where a piece's composed image begins.
    static Point cacheOrigin(const JigsawPiece& p) {
        const DisplayObject& pic = *p.children().at(0);
        const auto& c = pic.composedCache();
        Point at = p.localToGlobal(c.rect.x, c.rect.y);
        return {at.x * kContentScale, at.y * kContentScale};
    }
};

TEST_P(Board, PiecesStandAtHomeInRowMajorOrderOverTheirOutlines) {
    const jigsaw::Puzzle& r = row(n());
    DisplayObject* game = board(n());
    ASSERT_NE(game, nullptr);
    // Added on top of everything the screen showed, at the board origin.
    EXPECT_EQ(game->parent()->children().back().get(), game);
    EXPECT_EQ(game->x(), r.x);
    EXPECT_EQ(game->y(), r.y);
    ASSERT_EQ(int(game->children().size()), 1 + count(n()));
    const DisplayObject& outlines = *game->children()[0];
    ASSERT_EQ(int(outlines.children().size()), count(n()));

    std::set<int> used;
    for (int i = 0; i < count(n()); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const int rr = i / r.columns, cc = i % r.columns;
        const double hx = cc * r.cell, hy = rr * r.cell;
        JigsawPiece& p = piece(n(), i);
        EXPECT_EQ(game->children()[size_t(1 + i)].get(), &p);  // stacking order is the piece list's
        EXPECT_EQ(p.name(), JigsawMode::pieceName(i, n()));
        EXPECT_EQ(p.x(), hx);
        EXPECT_EQ(p.y(), hy);
        EXPECT_EQ(p.homeX, hx);
        EXPECT_EQ(p.homeY, hy);
        EXPECT_FALSE(p.carried);
        EXPECT_FALSE(p.placed);

        ASSERT_EQ(p.children().size(), 2u);
        const DisplayObject& pic = *p.children()[0];
        const DisplayObject* shape = p.children()[1].get();
        EXPECT_EQ(pic.symbol(), r.picture);
        EXPECT_EQ(pic.x(), -hx - r.cell / 2);
        EXPECT_EQ(pic.y(), -hy - r.cell / 2);
        EXPECT_EQ(pic.mask(), shape);
        // The piece's thin edge, drawn on the picture over the piece's own cell.
        ASSERT_FALSE(pic.children().empty());
        const DisplayObject& edge = *pic.children().back();
        EXPECT_EQ(edge.symbol(), JigsawMode::edgeOf(r.mask, GetParam().frames[size_t(rr)][size_t(cc)]));
        EXPECT_EQ(edge.x(), hx + r.cell / 2);
        EXPECT_EQ(edge.y(), hy + r.cell / 2);
        EXPECT_EQ(shape->symbol(), r.mask);
        EXPECT_EQ(shape->x(), 0);
        EXPECT_EQ(shape->y(), 0);
        ASSERT_EQ(pic.filters().size(), 1u);
        const BevelFilter& b = pic.filters()[0];
        EXPECT_TRUE(b.inner);
        EXPECT_FALSE(b.knockout);
        EXPECT_EQ(b.distance, 0.5);
        EXPECT_EQ(b.angleDeg, 45);
        EXPECT_EQ(b.highlightColor, 0xFFFFFFu);
        EXPECT_EQ(b.shadowColor, 0u);
        EXPECT_EQ(b.highlightAlpha, 1);
        EXPECT_EQ(b.shadowAlpha, 1);
        EXPECT_EQ(b.blurX, 6);
        EXPECT_EQ(b.blurY, 6);
        EXPECT_EQ(b.strength, 1);
        EXPECT_EQ(b.quality, 1);

        // The frame of the cell's position class, on the mask and on the outline under it.
        const int want = GetParam().frames[size_t(rr)][size_t(cc)];
        EXPECT_EQ(frameOf(shape), want);
        const DisplayObject* outline = outlines.children()[size_t(i)].get();
        EXPECT_EQ(outline->symbol(), r.mask);
        EXPECT_EQ(frameOf(outline), want);
        EXPECT_EQ(outline->x(), hx);
        EXPECT_EQ(outline->y(), hy);
        used.insert(want);
    }
    if (n() == 1) EXPECT_EQ(used, (std::set<int>{1, 2, 3, 7, 8, 9}));
    else EXPECT_EQ(used.size(), 9u);
}

// The pieces' drawn shapes (their composed alpha) cover the picture area once: no gap and no overlap
// beyond the anti-aliasing of the shared edges, and nothing outside it.
TEST_P(Board, NeighbouringShapesCoverThePictureAreaOnce) {
    const Rect area = GetParam().area;
    const int W = int(Stage::kWidth * kContentScale), H = int(Stage::kHeight * kContentScale);
    std::vector<int> sum(size_t(W) * size_t(H), 0);
    Rect covered;
    for (auto& p : mode().pieces(n())) {
        const auto& c = p->children()[0]->composedCache();
        ASSERT_TRUE(c.image);
        Rect onStage = p->stageTransform().mapRect(c.rect);
        covered = covered.w > 0 ? covered.unite(onStage) : onStage;
        Point o = cacheOrigin(*p);
        const int ox = int(std::lround(o.x)), oy = int(std::lround(o.y));
        ASSERT_NEAR(o.x, ox, 1e-9);
        ASSERT_NEAR(o.y, oy, 1e-9);
        for (int y = 0; y < c.image->h; ++y)
            for (int x = 0; x < c.image->w; ++x)
                if (int a = c.image->alphaAt(x, y)) sum[size_t(oy + y) * size_t(W) + size_t(ox + x)] += a;
    }
    EXPECT_EQ(covered.x, area.x);
    EXPECT_EQ(covered.y, area.y);
    EXPECT_EQ(covered.w, area.w);
    EXPECT_EQ(covered.h, area.h);

    const int x0 = int(area.x * 2), y0 = int(area.y * 2), x1 = int(area.right() * 2), y1 = int(area.bottom() * 2);
    int outside = 0, worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int s = sum[size_t(y) * size_t(W) + size_t(x)];
            if (x < x0 || x >= x1 || y < y0 || y >= y1) {
                outside += s != 0;
                continue;
            }
            worst = std::max(worst, std::abs(s - 255));
        }
    EXPECT_EQ(outside, 0);
    // A notch is the very curve of its neighbour's knob: along a shared edge the two anti-aliased
    // coverages add up to opaque within rounding.
    EXPECT_LE(worst, 8) << "the shapes leave a gap or overlap";
}

// Drawn on the screen, the board is the picture itself at the picture area, pixel for pixel within
// rounding, apart from the bevel's shading along the piece edges.
TEST_P(Board, DrawnBoardEqualsThePictureDrawnAlone) {
    const jigsaw::Puzzle& r = row(n());
    const Rect area = GetParam().area;
    Image frame = game->render();

    auto alone = std::make_shared<Container>();
    ObjPtr pic = game->library->create(std::string(r.picture));
    pic->setPosition(area.x, area.y);
    alone->addChild(pic);
    Image want(frame.w, frame.h);
    renderTree(*alone, want, kContentScale, 0x000000ff);

    // Away from the edges: device pixels whose whole neighbourhood lies inside the same piece's shape.
    // The bevel's blur of 6 reaches 3 stage pixels in from an edge, plus its offset of 0.5; the band left
    // out is 5 stage pixels (10 device pixels) wide.
    const int reach = 10;
    std::vector<uint8_t> inner(size_t(frame.w) * size_t(frame.h), 0);
    for (auto& p : mode().pieces(n())) {
        const auto& c = p->children()[0]->composedCache();
        const Image& img = *c.image;
        // Separable erosion of "fully opaque" by a square of side 2 * reach + 1.
        std::vector<uint8_t> full(size_t(img.w) * size_t(img.h)), rows(full.size());
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) full[size_t(y) * size_t(img.w) + size_t(x)] = img.alphaAt(x, y) == 255;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                bool ok = true;
                for (int k = -reach; ok && k <= reach; ++k) {
                    int xx = x + k;
                    ok = xx >= 0 && xx < img.w && full[size_t(y) * size_t(img.w) + size_t(xx)];
                }
                rows[size_t(y) * size_t(img.w) + size_t(x)] = ok;
            }
        Point o = cacheOrigin(*p);
        const int ox = int(std::lround(o.x)), oy = int(std::lround(o.y));
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                bool ok = true;
                for (int k = -reach; ok && k <= reach; ++k) {
                    int yy = y + k;
                    ok = yy >= 0 && yy < img.h && rows[size_t(yy) * size_t(img.w) + size_t(x)];
                }
                if (ok) inner[size_t(oy + y) * size_t(frame.w) + size_t(ox + x)] = 1;
            }
    }

    long compared = 0, differ = 0;
    int worst = 0;
    for (int y = 0; y < frame.h; ++y)
        for (int x = 0; x < frame.w; ++x) {
            if (!inner[size_t(y) * size_t(frame.w) + size_t(x)]) continue;
            ++compared;
            const uint8_t* a = frame.row(y) + size_t(x) * 4;
            const uint8_t* b = want.row(y) + size_t(x) * 4;
            int d = 0;
            for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(a[ch]) - int(b[ch])));
            worst = std::max(worst, d);
            differ += d > 2;
        }
    const long areaPixels = long(area.w * 2) * long(area.h * 2);
    EXPECT_GT(compared, areaPixels * 7 / 10) << "too little of the picture lies away from the edges";
    EXPECT_EQ(differ, 0) << "worst difference " << worst;
}

INSTANTIATE_TEST_SUITE_P(Grids, Board, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return "puzzle" + std::to_string(info.param.n); });

}  // namespace
