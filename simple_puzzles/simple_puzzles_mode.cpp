// The simple puzzle levels pz1..pz14: the set-up, the pieces shown one at a time, their pick-up and
// drop, the win and the two buttons.
#include "simple_puzzles/simple_puzzles_mode.h"

namespace wob {

using simple::Level;
using simple::LevelState;

namespace {
std::string pieceName(int k) { return "pc" + std::to_string(k); }
std::string slotName(int k) { return "tempatpc" + std::to_string(k); }
std::string menuButton(int n) { return "btn_kembalipzbiasa_" + std::to_string(n); }
std::string nextButton(int n) { return "btnnextcp_" + std::to_string(n); }
std::string screenOf(int n) { return "pz" + std::to_string(n); }
}  // namespace

void SimplePuzzleMode::registerScreens(GameRoot& root) {
    root_ = &root;
    for (const Level& l : simple::kCatalogue) root.onScreen(screenOf(l.level), [this, n = l.level] { setup(n); });
}

void SimplePuzzleMode::requirements(std::vector<Requirement>& out) const {
    for (const Level& l : simple::kCatalogue) {
        const std::string s = screenOf(l.level);
        for (int k = 1; k <= l.pieces; ++k) {
            out.push_back({s, pieceName(k)});
            out.push_back({s, slotName(k)});
        }
        out.push_back({s, menuButton(l.level)});
        out.push_back({s, nextButton(l.level)});
        out.push_back({s, "efek_menang"});
        out.push_back({s, "mc_intersitial"});
    }
}

void SimplePuzzleMode::links(const std::string& label, ScreenLinks& out) const {
    for (const Level& l : simple::kCatalogue)
        if (label == screenOf(l.level))
        {
            out.exits = {{nextButton(l.level), screenOf(l.nextTarget)}, {menuButton(l.level), "menu"}};
            out.symbols = PieceFeel::symbols();
        }
}

std::optional<ScreenPack> SimplePuzzleMode::packOf(const std::string& label) const {
    for (const Level& l : simple::kCatalogue)
        if (label == screenOf(l.level)) return ScreenPack{"simple", "simple"};
    return std::nullopt;
}

int SimplePuzzleMode::shownLevel() const {
    if (!root_) return 0;
    const std::string screen = root().currentScreen();
    for (const Level& l : simple::kCatalogue)
        if (screen == screenOf(l.level)) return l.level;
    return 0;
}

DisplayObject* SimplePuzzleMode::piece(int k) const { return root().named(pieceName(k)); }

std::optional<HintMove> SimplePuzzleMode::hint() const {
    const int n = shownLevel();
    if (!n) return std::nullopt;
    for (int k = 1; k <= simple::level(n).pieces; ++k) {
        DisplayObject* p = piece(k);
        DisplayObject* slot = root().named(slotName(k));
        if (p && slot && p->visible() && p->mouseEnabled() && state(n).pieces.of(k).pickUp.active())
            return HintMove{{p->x(), p->y()}, {slot->x(), slot->y()}};
    }
    return std::nullopt;
}

// ---- set-up of a level screen ----

void SimplePuzzleMode::setup(int n) {
    const Level& l = simple::level(n);
    LevelState& st = state(n);
    st = LevelState{};
    root().timeline().stop();
    root().onClick(menuButton(n), [this, n] { toMenu(n); });
    root().onClick(nextButton(n), [this, n] { toNextLevel(n); });
    if (simple::randomFirst(l)) {
        for (int k = 1; k <= l.pieces; ++k) setVisible(pieceName(k), false);
        Feedback::hideWinEffect(root().display());
        setVisible(nextButton(n), false);
        drawFirstPiece(n);
        st.placed = 0;
        // Recorded after the draw: the piece shown first returns to the appearance point, the other to
        // where the screen design put it.
        for (int k = 1; k <= l.pieces; ++k) attachPiece(n, k);
    } else {
        setVisible(pieceName(1), true);
        for (int k = 2; k <= l.pieces; ++k) setVisible(pieceName(k), false);
        Feedback::hideWinEffect(root().display());
        setVisible(nextButton(n), false);
        st.placed = 0;
        st.pieces.of(1).popIn = root().fx().popIn(piece(1), simple::kPiecePopIn, 1);
        for (int k = 1; k <= l.pieces; ++k) attachPiece(n, k);
    }
}

// Records piece k's return position (where it stands now) and attaches its pick-up and drop.
void SimplePuzzleMode::attachPiece(int n, int k) {
    DisplayObject* p = piece(k);
    if (!p) return;
    simple::PieceState& ps = state(n).pieces.of(k);
    ps.returnX = p->x();
    ps.returnY = p->y();
    ps.pickUp = p->on(PointerType::Press, [this, k](PointerEvent&) { pickUp(k); });
    ps.drop = p->on(PointerType::Release, [this, n, k](PointerEvent&) { drop(n, k); });
}

void SimplePuzzleMode::setVisible(const std::string& name, bool v) {
    if (auto* o = root().named(name)) o->setVisible(v);
}

// Shows piece k at the appearance point with its pop-in (two-piece levels).
void SimplePuzzleMode::showAtAppearancePoint(int n, int k) {
    DisplayObject* p = piece(k);
    if (!p) return;
    p->setVisible(true);
    p->setPosition(simple::kAppearX, simple::kAppearY);
    state(n).pieces.of(k).popIn = root().fx().popIn(p, simple::kPiecePopIn, 1);
}

// The first-piece draw: four equally likely outcomes, two for each piece.
void SimplePuzzleMode::drawFirstPiece(int n) {
    int r = int(root().platform().random->next() * 4);
    state(n).firstPiece = r <= 1 ? 1 : 2;
    showAtAppearancePoint(n, state(n).firstPiece);
}

// The reveal of the second piece, once, right after the first placement.
void SimplePuzzleMode::showSecondPiece(int n) { showAtAppearancePoint(n, state(n).firstPiece == 1 ? 2 : 1); }

// ---- pick-up and drop ----

void SimplePuzzleMode::pickUp(int k) {
    DisplayObject* p = piece(k);
    if (!p) return;
    Stage& stage = root().stage();
    root().fx().play(SoundRole::Balloon);
    Point at = p->parent() ? p->parent()->globalToLocal(stage.pointerX(), stage.pointerY())
                           : Point{stage.pointerX(), stage.pointerY()};
    p->setPosition(at.x, at.y);
    // The piece keeps its place in the stacking order: nothing raises it.
    stage.startDrag(p->ptr(), true);
    // Held, it is lifted, and its slot glows while a drop would count there.
    DisplayObject* slot = root().named(slotName(k));
    root().feel().lift(p, slot, [this, k] { return dropCounts(k); });
}

// The drop test: the slot's registration point lies on the piece's drawn shape.
bool SimplePuzzleMode::dropCounts(int k) const {
    DisplayObject* p = piece(k);
    DisplayObject* slot = root().named(slotName(k));
    if (!p || !slot) return false;
    Point slotAt = slot->parent() ? slot->parent()->localToGlobal(slot->x(), slot->y()) : Point{slot->x(), slot->y()};
    slotAt = root().feel().asIfPutDown(*p, slotAt);
    return p->hitTestPoint(slotAt.x, slotAt.y, true);
}

void SimplePuzzleMode::drop(int n, int k) {
    const Level& l = simple::level(n);
    LevelState& st = state(n);
    simple::PieceState& ps = st.pieces.of(k);
    Stage& stage = root().stage();
    DisplayObject* p = piece(k);
    DisplayObject* slot = root().named(slotName(k));
    if (!p || !slot) return;
    if (root().feel().lifted() == p) root().feel().putDown();
    if (!dropCounts(k)) {
        stage.stopDrag();
        p->setPosition(ps.returnX, ps.returnY);
        root().fx().play(SoundRole::Pop);
        root().feel().wobble(p);  // "not there"
        return;
    }
    root().fx().play(SoundRole::Placed);
    stage.stopDrag();
    p->setPosition(slot->x(), slot->y());
    if (simple::randomFirst(l)) {
        st.placed += 1;
        if (st.placed == 1) showSecondPiece(n);
    } else {
        if (k < l.pieces) {
            st.pieces.of(k + 1).popIn = root().fx().popIn(piece(k + 1), simple::kPiecePopIn, 1);
            setVisible(pieceName(k + 1), true);
        }
        if (k == 4) {
            // The snap size holds even when the piece is placed while it is still popping in: its
            // pop-in ends here instead of growing it back to its designed size afterwards.
            stage.cancelTween(ps.popIn.x);
            stage.cancelTween(ps.popIn.y);
            p->setWidth(simple::kSnapWidth);
            p->setHeight(simple::kSnapHeight);
        }
    }
    ps.pickUp.reset();
    ps.drop.reset();
    // A placed piece lets pointer events through, so a piece carried over it still gets its release.
    p->setMouseEnabled(false);
    countPlacement(n);
}

// ---- the win and the two buttons ----

// A placement is made (a level that draws its first piece counted it at the drop already); the last one
// wins.
void SimplePuzzleMode::countPlacement(int n) {
    const Level& l = simple::level(n);
    LevelState& st = state(n);
    if (!simple::randomFirst(l)) st.placed += 1;
    if (st.placed != l.winCount) return;
    root().fx().playJingle();
    setVisible(menuButton(n), false);
    Feedback::showWinEffect(root().display());
    setVisible(nextButton(n), true);
    DisplayObject* next = root().named(nextButton(n));
    const Feedback::PopIn nextPopIn = root().fx().popIn(next, simple::kNextPopIn, 1);
    // The finished picture is its placed pieces.
    Rect picture;
    std::vector<Rect> pieces;
    for (int k = 1; k <= l.pieces; ++k)
        if (DisplayObject* p = piece(k)) {
            pieces.push_back(p->stageBounds());
            picture = picture.unite(pieces.back());
        }
    root().celebrate(picture, pieces, next, nextPopIn.x, 1);
}

void SimplePuzzleMode::toMenu(int n) {
    const Level& l = simple::level(n);
    if (l.menuInterstitial) root().showInterstitial();
    root().fx().stopJingle();
    if (l.menuStopsAllSounds) root().fx().stopAllSounds();
    root().moveTo("menu");
}

void SimplePuzzleMode::toNextLevel(int n) {
    const Level& l = simple::level(n);
    if (l.nextInterstitial) root().showInterstitial();
    root().fx().stopJingle();
    root().moveTo(screenOf(l.nextTarget));
}

// ---- the rules the level keeps, checked by the reliability tests ----

void SimplePuzzleMode::invariants(std::vector<std::string>& problems) const {
    const int n = shownLevel();
    if (!n) return;
    const Level& l = simple::level(n);
    const LevelState& st = state(n);
    const std::string screen = screenOf(n);
    auto problem = [&](const std::string& what) { problems.push_back(screen + ": " + what); };
    int placed = 0, loose = 0;
    for (int k = 1; k <= l.pieces; ++k) {
        DisplayObject* p = piece(k);
        DisplayObject* slot = root().named(slotName(k));
        if (!p || !slot) {
            problem(pieceName(k) + " or its slot is not on the screen");
            continue;
        }
        if (p->mouseEnabled()) {  // not placed
            loose += p->visible();
            continue;
        }
        ++placed;
        if (p->x() != slot->x() || p->y() != slot->y() || !p->visible()) problem(pieceName(k) + " is placed away from its slot");
        if (root().stage().dragTarget() == p) problem(pieceName(k) + " is carried and placed");
    }
    if (placed != st.placed)
        problem(std::to_string(placed) + " pieces are placed, the count says " + std::to_string(st.placed));
    if (loose > 1) problem(std::to_string(loose) + " unplaced pieces are shown at once");
    const bool won = st.placed == l.winCount;
    if (auto* next = root().named(nextButton(n)); next && next->visible() != won)
        problem(won ? "won, but Next is hidden" : "Next is shown before the level is won");
    if (auto* menu = root().named(menuButton(n)); menu && menu->visible() == won)
        problem(won ? "won, but Menu is still shown" : "Menu is hidden before the level is won");
}

}  // namespace wob
