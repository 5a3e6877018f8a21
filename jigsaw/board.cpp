// The jigsaw board and its drag engine: building a puzzle's board with every piece at home over its
// outline tray, and taking, carrying, dropping and placing the pieces until the puzzle is complete.
#include <cmath>

#include "jigsaw/jigsaw_mode.h"

namespace wob {

using jigsaw::Puzzle;

BevelFilter JigsawMode::bevel() {
    BevelFilter b;
    b.inner = true;
    b.distance = 0.5;
    b.angleDeg = 45;
    b.highlightColor = 0xFFFFFF;
    b.highlightAlpha = 1;
    b.shadowColor = 0x000000;
    b.shadowAlpha = 1;
    b.blurX = 6;
    b.blurY = 6;
    b.strength = 1;
    b.quality = 1;
    b.knockout = false;
    return b;
}

std::vector<std::shared_ptr<JigsawPiece>> JigsawMode::pieces(int n) const {
    std::vector<std::shared_ptr<JigsawPiece>> out;
    for (auto& w : state(n).pieceList)
        if (auto p = w.lock()) out.push_back(std::move(p));
    return out;
}

// A cell's row class is top (0), inner (1) or bottom (2), its column class left (0), inner (1) or right
// (2). Nine tests in the order of the frames, each showing its frame when both classes match: exactly
// one matches on every grid of the catalogue, and the frame is 3 * r + c + 1.
void JigsawMode::setShapeFrame(int n, Clip& shape, int row, int col) const {
    const PuzzleState& st = state(n);
    const int w = st.columns, h = st.rows;
    const int r = row == 0 ? 0 : row == h - 1 ? 2 : 1;
    const int c = col == 0 ? 0 : col == w - 1 ? 2 : 1;
    for (int frame = 1; frame <= 9; ++frame)
        if (r == (frame - 1) / 3 && c == (frame - 1) % 3) shape.gotoAndStop(frame);
}

void JigsawMode::buildBoard(int n, double x, double y) {
    PuzzleState& st = state(n);
    // Every visit builds from scratch: a board of this puzzle that is somehow still shown goes first.
    if (auto old = st.game.lock()) old->removeFromParent();

    st.boardX = x;
    st.boardY = y;
    st.pieceList.clear();
    st.ticks.clear();

    auto game = std::make_shared<Container>();
    game->setName(boardName(n));
    game->setPosition(x, y);
    root().display()->addChild(game);  // above everything the screen shows now
    st.game = game;

    auto outlines = std::make_shared<Container>();
    outlines->setName(outlineName(n));
    game->addChild(outlines);

    for (int r = 0; r < st.rows; ++r) {
        for (int c = 0; c < st.columns; ++c) {
            addOutline(n, *outlines, r, c);
            addPiece(n, *game, r, c);
        }
    }
}

std::shared_ptr<Clip> JigsawMode::newShape(int n) {
    ObjPtr o = root().library().create(std::string(jigsaw::puzzle(n).mask));
    if (!o || o->kind() != Kind::Clip) return nullptr;
    return std::static_pointer_cast<Clip>(o);
}

// The cell's piece shape drawn in the tray, where the piece's home is.
void JigsawMode::addOutline(int n, Container& outlines, int r, int c) {
    const double s = jigsaw::puzzle(n).cell;
    if (auto outline = newShape(n)) {
        outline->setPosition(c * s, r * s);
        setShapeFrame(n, *outline, r, c);
        outlines.addChild(outline);
    }
}

// The cell's piece, at home, free, and with its tick attached.
void JigsawMode::addPiece(int n, Container& game, int r, int c) {
    PuzzleState& st = state(n);
    const double s = jigsaw::puzzle(n).cell;
    auto p = std::make_shared<JigsawPiece>();
    p->setName(pieceName(r * st.columns + c, n));
    p->setPosition(c * s, r * s);
    game.addChild(p);
    dressPiece(n, *p, r, c);

    p->homeX = p->x();
    p->homeY = p->y();
    p->carried = false;
    p->placed = false;
    // It has something to do only while the pointer is held or just let go.
    st.ticks += p->onPointerTick([this, n, piece = std::weak_ptr<JigsawPiece>(p)] {
        if (auto k = piece.lock()) tickPiece(n, *k);
    });
    st.pieceList.push_back(p);
}

// The piece's look: its own instance of the whole picture, placed so that its cell lies on the piece,
// with the thin edge drawn on it, clipped by the piece shape and bevelled.
void JigsawMode::dressPiece(int n, JigsawPiece& p, int r, int c) {
    const Puzzle& row = jigsaw::puzzle(n);
    const double s = row.cell, hx = c * s, hy = r * s;
    ObjPtr picture = root().library().create(std::string(row.picture));
    auto shape = newShape(n);
    if (!picture || !shape) return;
    picture->setPosition(-hx - s / 2, -hy - s / 2);
    p.addChild(picture);
    setShapeFrame(n, *shape, r, c);
    p.shapeFrame = shape->currentFrame();
    // The thin edge is drawn on the picture, over the piece's own cell, so the mask keeps its inner
    // half and it is composed with the picture once.
    if (ObjPtr edge = root().library().create(edgeOf(row.mask, p.shapeFrame))) {
        edge->setPosition(hx + s / 2, hy + s / 2);
        picture->addChild(edge);
    }
    p.addChild(shape);
    picture->setMask(shape);
    // The bevel is the picture's; the display composes the picture as clipped by its mask, bevels that
    // piece outline from inside, and keeps the result as one cached image.
    picture->setFilters({state(n).pieceBevel});
}

// ---- the drag engine ----
//
// The press and release listeners only set and clear two flags; every piece's own tick decides whether
// it is taken, follows the pointer while carried and judges the drop. Within one tick the pieces are
// visited in piece-list order (the order their ticks were attached in), so of several free pieces
// under the pointer the one with the lowest index is taken, whatever lies on top.
//
// A piece taken during its scatter flight (the 0.2 s after Play): the drag wins. Taking it ends its
// scatter animations, so the piece never jumps away from the finger.

void JigsawMode::onPress(int n) { state(n).held = true; }

void JigsawMode::onRelease(int n) {
    PuzzleState& st = state(n);
    st.held = false;
    st.taken = false;
}

void JigsawMode::tickPiece(int n, JigsawPiece& p) {
    PuzzleState& st = state(n);
    if (!st.playing) return;
    Stage& stage = root().stage();
    const double px = stage.pointerX(), py = stage.pointerY();

    // Take: the pointer is held, nothing has been taken by this press, the piece is not placed, and the
    // pointer is on the piece's own drawn shape (its picture as clipped by its mask).
    if (st.held && !st.taken && !p.placed && p.hitTestPoint(px, py, true)) {
        st.taken = true;
        p.carried = true;
        p.raiseToTop();  // above every other piece; the outline layer stays at the bottom
        stage.cancelTween(p.scatterX);
        stage.cancelTween(p.scatterY);
        liftShadow(n, p);
        // Held, it is lifted; its outline in the tray glows while a drop would snap it home.
        root().feel().lift(&p, outlineOf(n, p), [&p] { return p.carried && homeDistance(p) < jigsaw::kSnapDistance; }, false);
        if (auto shadow = state(n).shadow.lock()) shadow->setScale(PieceFeel::kLift);
    }
    if (!p.carried) return;

    // Follow: the centre of the piece's cell sits exactly under the pointer.
    p.setPosition(px - st.boardX, py - st.boardY);
    if (auto shadow = st.shadow.lock()) shadow->setPosition(p.x(), p.y());  // it falls a little aside
    if (st.held) return root().feel().follow();

    // Drop.
    p.carried = false;
    if (auto shadow = st.shadow.lock()) shadow->removeFromParent();
    if (root().feel().lifted() == &p) root().feel().putDown();
    if (homeDistance(p) >= jigsaw::kSnapDistance) return;  // stays where it was dropped, silently, still free
    root().fx().play(SoundRole::Placed);
    p.setPosition(p.homeX, p.homeY);
    root().feel().sparkle(root().display(), st.boardX + p.homeX, st.boardY + p.homeY);  // above the board
    p.placed = true;
    st.placed += 1;
    if (st.placed == st.columns * st.rows) complete(n);
}

double JigsawMode::homeDistance(const JigsawPiece& p) {
    return std::sqrt((p.x() - p.homeX) * (p.x() - p.homeX) + (p.y() - p.homeY) * (p.y() - p.homeY));
}

// The piece's outline in the tray (the outlines stand in the piece list's order).
DisplayObject* JigsawMode::outlineOf(int n, const JigsawPiece& p) const {
    const auto& list = state(n).pieceList;
    auto game = state(n).game.lock();
    DisplayObject* outlines = game ? game->childByName(outlineName(n)) : nullptr;
    if (!outlines) return nullptr;
    for (size_t i = 0; i < list.size() && i < outlines->children().size(); ++i)
        if (list[i].lock().get() == &p) return outlines->children()[i].get();
    return nullptr;
}

// A carried piece is lifted off the board: its soft shadow lies on the board right under it (the
// shadow's art has it fall a little down and to the right).
void JigsawMode::liftShadow(int n, JigsawPiece& p) {
    PuzzleState& st = state(n);
    if (auto old = st.shadow.lock()) old->removeFromParent();
    auto board = st.game.lock();
    ObjPtr shadow = root().library().create(shadowOf(jigsaw::puzzle(n).mask, p.shapeFrame));
    if (!board || !shadow) return;
    shadow->setMouseEnabled(false);
    board->addChildAt(shadow, board->indexOf(&p));
    st.shadow = shadow;
}

void JigsawMode::complete(int n) {
    const Puzzle& row = jigsaw::puzzle(n);
    GameRoot& g = root();
    g.fx().playJingle();
    DisplayObject* next = g.named("btn_nextplay1_" + std::to_string(n));
    Feedback::PopIn nextPopIn;
    if (next) {
        next->setVisible(true);
        nextPopIn = g.fx().popIn(next, jigsaw::kNextPopIn, row.nextScale);
    }
    g.progress().recordCompletion(n);
    if (next) next->raiseToTop();
    if (auto* back = g.named("btn_kembalijs_" + std::to_string(n))) back->setVisible(false);
    Feedback::showWinEffect(g.display());
    Feedback::raiseWinEffect(g.display());
    // The finished picture: the grid of cells around the board's origin (the centre of the first).
    const Rect picture{state(n).boardX - row.cell / 2, state(n).boardY - row.cell / 2, row.columns * row.cell,
                       row.rows * row.cell};
    g.celebrate(picture, {}, next, nextPopIn.x, row.nextScale);
}

}  // namespace wob
