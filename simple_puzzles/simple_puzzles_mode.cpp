// The simple puzzles: 14 levels in which pieces come into view one at a time and the child drags the
// piece that is shown onto its slot. One engine serves every level, driven by its row of the catalogue.
#include <string>

#include "shell/game_root.h"
#include "simple_puzzles/catalogue.h"

namespace wob {
namespace {

using simple::Level;

// The state of one level, reset by its screen's set-up on every entry.
struct LevelState {
    int indibenar = 0;   // pieces placed
    int indipuzzle = 0;  // two-piece levels: which piece the first-piece draw showed, 1 or 2
    // Return positions of the pieces (index k = 1..4), in stage pixels.
    double awalpcx[simple::kMaxPieces + 1] = {};
    double awalpcy[simple::kMaxPieces + 1] = {};
    // The pop-in of each piece as it was shown (scalepc[1] is piece 1's at set-up).
    Feedback::PopIn scalepc[simple::kMaxPieces + 1] = {};
    // The pick-up and drop handlers of each piece, detached when it is placed.
    Subscription angkat[simple::kMaxPieces + 1];
    Subscription lepas[simple::kMaxPieces + 1];
    Feedback::PopIn scalenext;  // the Next button's pop-in on the win
};

std::string pc(int k) { return "pc" + std::to_string(k); }
std::string tempatpc(int k) { return "tempatpc" + std::to_string(k); }
std::string menuButton(int n) { return "btn_kembalipzbiasa_" + std::to_string(n); }
std::string nextButton(int n) { return "btnnextcp_" + std::to_string(n); }
std::string screenOf(int n) { return "pz" + std::to_string(n); }

class SimplePuzzleMode : public Mode {
public:
    void registerScreens(GameRoot& root) override {
        root_ = &root;
        for (const Level& l : simple::kLevels) root.onScreen(screenOf(l.level), [this, n = l.level] { setup(n); });
    }

    void requirements(std::vector<Requirement>& out) const override {
        for (const Level& l : simple::kLevels) {
            const std::string s = screenOf(l.level);
            for (int k = 1; k <= l.pieces; ++k) {
                out.push_back({s, pc(k)});
                out.push_back({s, tempatpc(k)});
            }
            out.push_back({s, menuButton(l.level)});
            out.push_back({s, nextButton(l.level)});
            out.push_back({s, "efek_menang"});
            out.push_back({s, "mc_intersitial"});
        }
    }

    // The shown piece that is not yet placed, onto its own slot.
    // A level leads to the menu and to the level its Next names.
    void links(const std::string& label, ScreenLinks& out) const override {
        for (const Level& l : simple::kLevels)
            if (label == screenOf(l.level))
                out.exits = {{nextButton(l.level), screenOf(l.nextTarget)}, {menuButton(l.level), "menu"}};
    }

    std::optional<HintMove> hint(GameRoot& root) override {
        const std::string screen = root.currentScreen();
        for (const Level& l : simple::kLevels) {
            if (screen != screenOf(l.level)) continue;
            for (int k = 1; k <= l.pieces; ++k) {
                DisplayObject* p = root.named(pc(k));
                DisplayObject* slot = root.named(tempatpc(k));
                if (p && slot && p->visible() && p->mouseEnabled() && state(l.level).angkat[k].active())
                    return HintMove{{p->x(), p->y()}, {slot->x(), slot->y()}};
            }
        }
        return std::nullopt;
    }

private:
    GameRoot& root() { return *root_; }
    LevelState& state(int n) { return levels_[n]; }
    DisplayObject* piece(int k) { return root().named(pc(k)); }

    // ---- set-up of a level screen ----

    void setup(int n) {
        const Level& l = simple::level(n);
        LevelState& st = state(n);
        st = LevelState{};
        root().timeline().stop();
        root().onClick(menuButton(n), [this, n] { kemenucp(n); });
        root().onClick(nextButton(n), [this, n] { kebtnnextcp(n); });
        if (simple::randomFirst(l)) {
            for (int k = 1; k <= l.pieces; ++k) setVisible(pc(k), false);
            Feedback::hideWinEffect(root().display());
            setVisible(nextButton(n), false);
            randomindikator(n);
            st.indibenar = 0;
            // Recorded after the draw: the piece shown first returns to the appearance point, the
            // other to where the screen design put it.
            for (int k = 1; k <= l.pieces; ++k) attachPiece(n, k);
        } else {
            setVisible(pc(1), true);
            for (int k = 2; k <= l.pieces; ++k) setVisible(pc(k), false);
            Feedback::hideWinEffect(root().display());
            setVisible(nextButton(n), false);
            st.indibenar = 0;
            st.scalepc[1] = root().fx.popIn(piece(1), simple::kPiecePopIn, 1);
            for (int k = 1; k <= l.pieces; ++k) attachPiece(n, k);
        }
    }

    // Records piece k's return position (where it stands now) and attaches its pick-up and drop.
    void attachPiece(int n, int k) {
        DisplayObject* p = piece(k);
        if (!p) return;
        LevelState& st = state(n);
        st.awalpcx[k] = p->x();
        st.awalpcy[k] = p->y();
        st.angkat[k] = p->on(PointerType::Press, [this, k](PointerEvent&) { keangkatpc(k); });
        st.lepas[k] = p->on(PointerType::Release, [this, n, k](PointerEvent&) { kelepaspc(n, k); });
    }

    void setVisible(const std::string& name, bool v) {
        if (auto* o = root().named(name)) o->setVisible(v);
    }

    // Shows piece k at the appearance point with its pop-in (two-piece levels).
    void showAtAppearancePoint(int n, int k) {
        DisplayObject* p = piece(k);
        if (!p) return;
        p->setVisible(true);
        p->setPosition(simple::kAppearX, simple::kAppearY);
        state(n).scalepc[k] = root().fx.popIn(p, simple::kPiecePopIn, 1);
    }

    // The first-piece draw: four equally likely outcomes, two for each piece.
    void randomindikator(int n) {
        int r = int(root().platform.random->next() * 4);
        state(n).indipuzzle = r <= 1 ? 1 : 2;
        showAtAppearancePoint(n, state(n).indipuzzle);
    }

    // The reveal of the second piece, once, right after the first placement.
    void tampilpuzzle(int n) { showAtAppearancePoint(n, state(n).indipuzzle == 1 ? 2 : 1); }

    // ---- pick-up and drop ----

    void keangkatpc(int k) {
        DisplayObject* p = piece(k);
        if (!p) return;
        root().fx.suarabalon();
        Point at = p->parent() ? p->parent()->globalToLocal(root().stage.pointerX(), root().stage.pointerY())
                               : Point{root().stage.pointerX(), root().stage.pointerY()};
        p->setPosition(at.x, at.y);
        // The piece keeps its place in the stacking order: nothing raises it.
        root().stage.startDrag(p->ptr(), true);
    }

    void kelepaspc(int n, int k) {
        const Level& l = simple::level(n);
        LevelState& st = state(n);
        DisplayObject* p = piece(k);
        DisplayObject* slot = root().named(tempatpc(k));
        if (!p || !slot) return;
        Point slotAt = slot->parent() ? slot->parent()->localToGlobal(slot->x(), slot->y()) : Point{slot->x(), slot->y()};
        if (!p->hitTestPoint(slotAt.x, slotAt.y, true)) {
            root().stage.stopDrag();
            p->setPosition(st.awalpcx[k], st.awalpcy[k]);
            root().fx.suarapecah();
            return;
        }
        root().fx.suarakenapuzzle();
        root().stage.stopDrag();
        p->setPosition(slot->x(), slot->y());
        if (simple::randomFirst(l)) {
            st.indibenar += 1;
            if (st.indibenar == 1) tampilpuzzle(n);
        } else {
            if (k < l.pieces) {
                st.scalepc[k + 1] = root().fx.popIn(piece(k + 1), simple::kPiecePopIn, 1);
                setVisible(pc(k + 1), true);
            }
            if (k == 4) {
                // The snap size holds even when the piece is placed while it is still popping in:
                // its pop-in ends here instead of growing it back to its designed size afterwards.
                root().stage.cancelTween(st.scalepc[k].x);
                root().stage.cancelTween(st.scalepc[k].y);
                p->setWidth(simple::kSnapWidth);
                p->setHeight(simple::kSnapHeight);
            }
        }
        st.angkat[k].reset();
        st.lepas[k].reset();
        // A placed piece lets pointer events through, so a piece carried over it still gets its release.
        p->setMouseEnabled(false);
        menangcp(n);
    }

    // ---- the win and the two buttons ----

    void menangcp(int n) {
        const Level& l = simple::level(n);
        LevelState& st = state(n);
        if (!simple::randomFirst(l)) st.indibenar += 1;
        if (st.indibenar != l.winCount) return;
        root().fx.playJingle();
        setVisible(menuButton(n), false);
        Feedback::showWinEffect(root().display());
        setVisible(nextButton(n), true);
        st.scalenext = root().fx.popIn(root().named(nextButton(n)), simple::kNextPopIn, 1);
    }

    void kemenucp(int n) {
        const Level& l = simple::level(n);
        if (l.menuInterstitial) root().munculintersitial();
        root().fx.stopJingle();
        if (l.menuStopsAllSounds) root().fx.stopAllSounds();
        root().moveTo("menu");
    }

    void kebtnnextcp(int n) {
        const Level& l = simple::level(n);
        if (l.nextInterstitial) root().munculintersitial();
        root().fx.stopJingle();
        root().moveTo(screenOf(l.nextTarget));
    }

    GameRoot* root_ = nullptr;
    LevelState levels_[simple::kLevelCount + 1];

public:
    // ---- the rules the level keeps, checked by the reliability tests ----
    void invariants(GameRoot& root, std::vector<std::string>& problems) override {
        const std::string screen = root.currentScreen();
        for (const Level& l : simple::kLevels) {
            if (screen != screenOf(l.level)) continue;
            const LevelState& st = levels_[l.level];
            auto problem = [&](const std::string& what) { problems.push_back(screen + ": " + what); };
            int placed = 0, loose = 0;
            for (int k = 1; k <= l.pieces; ++k) {
                DisplayObject* p = root.named(pc(k));
                DisplayObject* slot = root.named(tempatpc(k));
                if (!p || !slot) {
                    problem(pc(k) + " or its slot is not on the screen");
                    continue;
                }
                if (p->mouseEnabled()) {  // not placed
                    loose += p->visible();
                    continue;
                }
                ++placed;
                if (p->x() != slot->x() || p->y() != slot->y() || !p->visible()) problem(pc(k) + " is placed away from its slot");
                if (root.stage.dragTarget() == p) problem(pc(k) + " is carried and placed");
            }
            if (placed != st.indibenar)
                problem(std::to_string(placed) + " pieces are placed, the count says " + std::to_string(st.indibenar));
            if (loose > 1) problem(std::to_string(loose) + " unplaced pieces are shown at once");
            const bool won = st.indibenar == l.winCount;
            if (auto* next = root.named(nextButton(l.level)); next && next->visible() != won)
                problem(won ? "won, but Next is hidden" : "Next is shown before the level is won");
            if (auto* menu = root.named(menuButton(l.level)); menu && menu->visible() == won)
                problem(won ? "won, but Menu is still shown" : "Menu is hidden before the level is won");
        }
    }
};

}  // namespace
std::unique_ptr<Mode> makeSimplePuzzleMode() { return std::make_unique<SimplePuzzleMode>(); }
}  // namespace wob
