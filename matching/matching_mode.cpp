// The matching levels dp1 to dp11: the set-up with its spring-out, the start delay, the drag onto a
// target and the drop test, the win and the two ways out.
#include "matching/matching_mode.h"
#include "shell/sounds.h"

namespace wob {

using matching::kPieces;
using matching::LevelState;

namespace {
// Designed instance names keep their level suffix: name("phewan", 2, 5) is "phewan2_5".
std::string name(std::string_view family, int k, int n) {
    return std::string(family) + std::to_string(k) + "_" + std::to_string(n);
}
std::string name(std::string_view family, int n) { return std::string(family) + std::to_string(n); }
}  // namespace

void MatchingMode::registerScreens(GameRoot& root) {
    root_ = &root;
    for (const matching::Level& l : matching::kCatalogue)
        root.onScreen(std::string(l.screen), [this, n = l.level] { setup(n); });
}

void MatchingMode::requirements(std::vector<Requirement>& out) const {
    for (const matching::Level& l : matching::kCatalogue) {
        const std::string screen(l.screen);
        const int n = l.level;
        for (int k = 1; k <= kPieces; ++k) {
            out.push_back({screen, name("phewan", k, n)});
            out.push_back({screen, name("thewan", k, n)});
            // Hit boxes are invisible boxes: they have bounds and never catch the pointer.
            out.push_back({screen, name("bphewan", k, n), "box"});
            out.push_back({screen, name("bthewan", k, n), "box"});
        }
        out.push_back({screen, name("btn_kembalib_", n)});
        out.push_back({screen, name("btnnextplayb_", n)});
        out.push_back({screen, "efek_menang"});
        out.push_back({screen, "mc_intersitial"});
    }
    for (SoundRole role : {SoundRole::Pop, SoundRole::Balloon, SoundRole::Wrong, SoundRole::Jingle})
        out.push_back({.sound = std::string(soundName(role))});
}

void MatchingMode::links(const std::string& label, ScreenLinks& out) const {
    for (const matching::Level& l : matching::kCatalogue)
        if (label == l.screen)
        {
            out.exits = {{name("btnnextplayb_", l.level), std::string(l.next)},
                         {name("btn_kembalib_", l.level), std::string(matching::kBackScreen)}};
            out.symbols = PieceFeel::symbols();
        }
}

std::optional<ScreenPack> MatchingMode::packOf(const std::string& label) const {
    for (const matching::Level& l : matching::kCatalogue)
        if (label == l.screen) return ScreenPack{"matching", "matching"};
    return std::nullopt;
}

DisplayObject* MatchingMode::at(const std::string& instance) const { return root_->named(instance); }

int MatchingMode::shownLevel() const {
    if (!root_) return 0;
    const std::string screen = root_->currentScreen();
    for (const matching::Level& l : matching::kCatalogue)
        if (screen == l.screen) return l.level;
    return 0;
}

std::optional<HintMove> MatchingMode::hint() const {
    const int n = shownLevel();
    if (!n) return std::nullopt;
    for (int k = 1; k <= kPieces; ++k) {
        DisplayObject* p = at(name("phewan", k, n));
        DisplayObject* t = at(name("thewan", k, n));
        if (!p || !t || !state(n).pieces.of(k).release.active()) continue;
        auto grab = grabPoint(p);
        if (!grab) continue;
        return HintMove{*grab, {t->x() + grab->x - p->x(), t->y() + grab->y - p->y()}};
    }
    return std::nullopt;
}

// Set-up of dp<N>: the screen's designed content stands in its designed state.
void MatchingMode::setup(int n) {
    GameRoot& root = *root_;
    const matching::Level& row = matching::level(n);
    LevelState& s = state(n);
    root.timeline().stop();
    root.fx().play(SoundRole::Pop);
    if (auto* next = at(name("btnnextplayb_", n))) next->setVisible(false);
    Feedback::hideWinEffect(root.display());
    for (int k = 1; k <= kPieces; ++k) {
        auto* target = at(name("thewan", k, n));
        auto* box = at(name("bthewan", k, n));
        if (target && box) box->setPosition(target->x(), target->y());
    }
    for (int k = 1; k <= kPieces; ++k) {
        auto* piece = at(name("phewan", k, n));
        auto* box = at(name("bphewan", k, n));
        if (piece && box) box->setPosition(piece->x(), piece->y());
    }
    // A start delay still counting from a visit that was cut short (only a jump straight to another
    // screen can do that) must not count this visit down too: it is replaced.
    s.ticksLeft = row.startDelay;
    s.startDelay = root.stage().onTick([this, n] { countDown(n); });
    s.placed = 0;
    s.pieces = {};
    s.back.reset();
    s.next.reset();
    if (auto* next = at(name("btnnextplayb_", n)))
        s.next = next->on(PointerType::Click, [this, n](PointerEvent&) { toNextLevel(n); });
    // The spring-outs from the designed positions, left to run to their end.
    for (int k = 1; k <= kPieces; ++k) {
        auto* piece = at(name("phewan", k, n));
        if (!piece) continue;
        const matching::RestPosition rest = matching::restOf(row, k);
        root.stage().tween(piece->ptr(), Prop::X, piece->x(), rest.x, matching::kSpringOutSeconds, Ease::QuinticIn);
        root.stage().tween(piece->ptr(), Prop::Y, piece->y(), rest.y, matching::kSpringOutSeconds, Ease::QuinticIn);
    }
    // Nothing is attached to the pieces or to Back until the start delay has passed.
}

// At every frame tick until play begins.
void MatchingMode::countDown(int n) {
    LevelState& s = state(n);
    --s.ticksLeft;
    if (s.ticksLeft > 0) return;
    s.ticksLeft = 0;
    if (auto* back = at(name("btn_kembalib_", n)))
        s.back = back->on(PointerType::Click, [this, n](PointerEvent&) { toMenu(n); });
    s.startDelay.reset();
    for (int k = 1; k <= kPieces; ++k) {
        auto* piece = at(name("phewan", k, n));
        if (!piece) continue;
        s.pieces.of(k).move = piece->on(PointerType::Move, [this, n, k](PointerEvent&) { onPieceMove(n, k); });
        s.pieces.of(k).release = piece->on(PointerType::Release, [this, n, k](PointerEvent&) { onPieceRelease(n, k); });
    }
}

// At every pointer move over piece k, the first one and each one during its drag. The spring-out has
// always ended by now (the start delay outlasts it, see the catalogue), so nothing else moves the piece
// while it follows the finger.
void MatchingMode::onPieceMove(int n, int k) {
    auto* piece = at(name("phewan", k, n));
    if (!piece) return;
    piece->raiseToTop();  // above everything on the screen, so it keeps getting the pointer
    // The piece's hit box moves only here: at a drop it stands where the last move put it.
    if (auto* box = at(name("bphewan", k, n))) box->setPosition(piece->x(), piece->y());
    // Held, it is lifted, and its target glows while a drop would count there (the hit boxes
    // overlap, as the drop tests them).
    PieceFeel& feel = root_->feel();
    if (feel.lifted() != piece)
        feel.lift(piece, at(name("thewan", k, n)), [this, n, k] {
            auto* box = at(name("bphewan", k, n));
            auto* targetBox = at(name("bthewan", k, n));
            return box && targetBox && box->hitTestObject(*targetBox);
        });
    root_->stage().startDrag(piece->ptr(), false);  // already dragging this piece: nothing changes
}

// At a pointer release over piece k: the drop test.
void MatchingMode::onPieceRelease(int n, int k) {
    GameRoot& root = *root_;
    auto* piece = at(name("phewan", k, n));
    auto* box = at(name("bphewan", k, n));
    auto* targetBox = at(name("bthewan", k, n));
    auto* target = at(name("thewan", k, n));
    if (!piece || !box || !targetBox || !target) return;
    if (root.feel().lifted() == piece) root.feel().putDown();
    if (box->hitTestObject(*targetBox)) {
        piece->setPosition(target->x(), target->y());
        state(n).pieces.of(k) = {};
        root.fx().play(SoundRole::Balloon);
        countPlacement(n);
    } else {
        const matching::RestPosition rest = matching::restOf(matching::level(n), k);
        piece->setPosition(rest.x, rest.y);
        root.fx().play(SoundRole::Wrong);
        root.feel().wobble(piece);  // "not there"
    }
    root.stage().stopDrag();
}

// Counts a placement; the fourth one wins.
void MatchingMode::countPlacement(int n) {
    GameRoot& root = *root_;
    LevelState& s = state(n);
    ++s.placed;
    if (s.placed != kPieces) return;
    if (auto* back = at(name("btn_kembalib_", n))) back->setVisible(false);
    if (auto* next = at(name("btnnextplayb_", n))) next->setVisible(true);
    root.fx().playJingle();
    Feedback::showWinEffect(root.display());
    for (int k = 1; k <= kPieces; ++k)
        if (auto* target = at(name("thewan", k, n))) target->setVisible(false);
    // The burst comes from the placed animals and settles clear of each.
    Rect placed;
    std::vector<Rect> animals;
    for (int k = 1; k <= kPieces; ++k)
        if (auto* piece = at(name("phewan", k, n))) {
            animals.push_back(piece->stageBounds());
            placed = placed.unite(animals.back());
        }
    root.celebrate(placed, animals, at(name("btnnextplayb_", n)), {}, 1);
}

void MatchingMode::toNextLevel(int n) {
    const matching::Level& row = matching::level(n);
    leave(n, row.adAtNext, row.next);
}

void MatchingMode::toMenu(int n) { leave(n, matching::level(n).adAtBack, matching::kBackScreen); }

// Both ways out: no piece may stay on the display once the screen has changed, placed or not.
void MatchingMode::leave(int n, bool interstitial, std::string_view to) {
    GameRoot& root = *root_;
    for (int k = 1; k <= kPieces; ++k)
        if (auto* piece = at(name("phewan", k, n))) piece->removeFromParent();
    if (interstitial) root.showInterstitial();
    root.fx().stopJingle();
    root.moveTo(std::string(to));
}

// ---- the rules the level keeps, checked by the reliability tests ----

void MatchingMode::invariants(std::vector<std::string>& problems) const {
    const int n = shownLevel();
    if (!n) return;
    const LevelState& s = state(n);
    const std::string screen(matching::level(n).screen);
    auto problem = [&](const std::string& what) { problems.push_back(screen + ": " + what); };
    const bool playing = !s.startDelay;  // the start delay has passed
    int placed = 0;
    for (int k = 1; k <= kPieces; ++k) {
        DisplayObject* piece = at(name("phewan", k, n));
        DisplayObject* target = at(name("thewan", k, n));
        if (!piece || !target) {
            problem(name("phewan", k, n) + " or its target is not on the screen");
            continue;
        }
        const bool carried = root_->stage().dragTarget() == piece;
        if (!playing) {
            if (carried) problem(piece->name() + " is carried before play begins");
            continue;
        }
        if (s.pieces.of(k).release.active()) continue;  // still to be placed
        ++placed;
        if (piece->x() != target->x() || piece->y() != target->y()) problem(piece->name() + " is placed away from its target");
        if (carried) problem(piece->name() + " is carried and placed");
    }
    if (placed != s.placed)
        problem(std::to_string(placed) + " pieces are placed, the count says " + std::to_string(s.placed));
    const bool won = s.placed == kPieces;
    if (auto* next = at(name("btnnextplayb_", n)); next && next->visible() != won)
        problem(won ? "won, but Next is hidden" : "Next is shown before the level is won");
    if (auto* back = at(name("btn_kembalib_", n)); back && back->visible() == won)
        problem(won ? "won, but Back is still shown" : "Back is hidden before the level is won");
}

}  // namespace wob
