// The matching levels dp1 to dp11: four animals spring out to their rest positions, and once the start
// delay has passed the child drags each one onto its own place. A drop counts when the piece's hit box
// overlaps its target's hit box; otherwise the piece goes back with the wrong sound. The fourth placement
// wins the level. One routine serves all eleven levels, driven by the level's catalogue row.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "matching/catalogue.h"
#include "shell/game_root.h"

namespace wob {
namespace {

using matching::kLevels;
using matching::kPieces;

// Designed instance names keep their level suffix: name("phewan", 2, 5) is "phewan2_5".
std::string name(std::string_view family, int k, int n) {
    return std::string(family) + std::to_string(k) + "_" + std::to_string(n);
}
std::string name(std::string_view family, int n) { return std::string(family) + std::to_string(n); }

// One level's fields. The set-up resets them on every entry; nothing is carried between visits.
struct LevelState {
    int twaktu = 0;       // frame ticks left before play begins
    int32_t thitung = 0;  // pieces placed on this visit
    std::array<double, kPieces> tx_phewan{}, ty_phewan{};  // designed positions, where the spring-out starts
    // The spring-outs, left to run to their end; nothing reads them again.
    std::array<TweenHandle, kPieces> xpindahphewan{}, ypindahphewan{};
    Subscription waktumulai;                          // the start delay on the stage tick, while it runs
    Subscription next, back;                          // the two ways out
    std::array<Subscription, kPieces> pindah, naik;   // each piece's move and release handlers
};

class MatchingMode : public Mode {
public:
    void registerScreens(GameRoot& root) override {
        root_ = &root;
        for (const matching::Level& l : matching::kCatalogue)
            root.onScreen(std::string(l.screen), [this, n = l.level] { setup(n); });
    }

    void requirements(std::vector<Requirement>& out) const override {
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
        for (auto* s : {"pecah", "s_balon", "tidako", "yey"}) out.push_back({.sound = s});
    }

    // A level leads on by Next and back by Back.
    void links(const std::string& label, ScreenLinks& out) const override {
        for (const matching::Level& l : matching::kCatalogue)
            if (label == l.screen)
                out.exits = {{name("btnnextplayb_", l.level), std::string(l.next)},
                             {name("btn_kembalib_", l.level), std::string(matching::kBackScreen)}};
    }

    // A resting piece that play lets be taken, onto its own target.
    std::optional<HintMove> hint(GameRoot& root) override {
        for (const matching::Level& l : matching::kCatalogue) {
            if (root.currentScreen() != l.screen) continue;
            const LevelState& s = state(l.level);
            for (int k = 1; k <= kPieces; ++k) {
                DisplayObject* p = at(name("phewan", k, l.level));
                DisplayObject* t = at(name("thewan", k, l.level));
                if (!p || !t || !s.naik[size_t(k - 1)].active()) continue;
                auto grab = grabPoint(p);
                if (!grab) continue;
                return HintMove{*grab, {t->x() + grab->x - p->x(), t->y() + grab->y - p->y()}};
            }
        }
        return std::nullopt;
    }

private:
    LevelState& state(int n) { return levels_[size_t(n - 1)]; }
    DisplayObject* at(const std::string& instance) const { return root_->named(instance); }

    // Set-up of dp<N>: the screen's designed content stands in its designed state.
    void setup(int n) {
        GameRoot& root = *root_;
        const matching::Level& row = matching::level(n);
        LevelState& s = state(n);
        root.timeline().stop();
        root.fx.suarapecah();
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
        s.twaktu = row.startDelay;
        s.waktumulai = root.stage.onTick([this, n] { waktumulai(n); });
        s.thitung = 0;
        s.pindah = {};
        s.naik = {};
        s.back.reset();
        s.next.reset();
        if (auto* next = at(name("btnnextplayb_", n)))
            s.next = next->on(PointerType::Click, [this, n](PointerEvent&) { kenextplayb(n); });
        for (int k = 1; k <= kPieces; ++k) {
            auto* piece = at(name("phewan", k, n));
            if (!piece) continue;
            const matching::RestPosition rest = (*row.rest)[size_t(k - 1)];
            s.tx_phewan[size_t(k - 1)] = piece->x();
            s.ty_phewan[size_t(k - 1)] = piece->y();
            s.xpindahphewan[size_t(k - 1)] = root.stage.tween(piece->ptr(), Prop::X, piece->x(), rest.x,
                                                              matching::kSpringOutSeconds, Ease::QuinticIn);
            s.ypindahphewan[size_t(k - 1)] = root.stage.tween(piece->ptr(), Prop::Y, piece->y(), rest.y,
                                                              matching::kSpringOutSeconds, Ease::QuinticIn);
        }
        // Nothing is attached to the pieces or to Back until the start delay has passed.
    }

    // At every frame tick until play begins.
    void waktumulai(int n) {
        LevelState& s = state(n);
        --s.twaktu;
        if (s.twaktu > 0) return;
        s.twaktu = 0;
        if (auto* back = at(name("btn_kembalib_", n)))
            s.back = back->on(PointerType::Click, [this, n](PointerEvent&) { kekembalip1(n); });
        s.waktumulai.reset();
        for (int k = 1; k <= kPieces; ++k) {
            auto* piece = at(name("phewan", k, n));
            if (!piece) continue;
            s.pindah[size_t(k - 1)] = piece->on(PointerType::Move, [this, n, k](PointerEvent&) { kepindahphewan(n, k); });
            s.naik[size_t(k - 1)] = piece->on(PointerType::Release, [this, n, k](PointerEvent&) { kenaikphewan(n, k); });
        }
    }

    // At every pointer move over piece k, the first one and each one during its drag. The spring-out has
    // always ended by now (the start delay outlasts it, see the catalogue), so nothing else moves the
    // piece while it follows the finger.
    void kepindahphewan(int n, int k) {
        auto* piece = at(name("phewan", k, n));
        if (!piece) return;
        piece->raiseToTop();  // above everything on the screen, so it keeps getting the pointer
        // The piece's hit box moves only here: at a drop it stands where the last move put it.
        if (auto* box = at(name("bphewan", k, n))) box->setPosition(piece->x(), piece->y());
        root_->stage.startDrag(piece->ptr(), false);  // already dragging this piece: nothing changes
    }

    // At a pointer release over piece k: the drop test.
    void kenaikphewan(int n, int k) {
        GameRoot& root = *root_;
        LevelState& s = state(n);
        auto* piece = at(name("phewan", k, n));
        auto* box = at(name("bphewan", k, n));
        auto* targetBox = at(name("bthewan", k, n));
        auto* target = at(name("thewan", k, n));
        if (!piece || !box || !targetBox || !target) return;
        if (box->hitTestObject(*targetBox)) {
            piece->setPosition(target->x(), target->y());
            s.pindah[size_t(k - 1)].reset();
            s.naik[size_t(k - 1)].reset();
            root.fx.suarabalon();
            hitungmenangb(n);
        } else {
            const matching::RestPosition rest = (*matching::level(n).rest)[size_t(k - 1)];
            piece->setPosition(rest.x, rest.y);
            root.fx.suarasalah();
        }
        root.stage.stopDrag();
    }

    // Counts a placement; the fourth one wins.
    void hitungmenangb(int n) {
        GameRoot& root = *root_;
        LevelState& s = state(n);
        ++s.thitung;
        if (s.thitung != kPieces) return;
        if (auto* back = at(name("btn_kembalib_", n))) back->setVisible(false);
        if (auto* next = at(name("btnnextplayb_", n))) next->setVisible(true);
        root.fx.playJingle();
        Feedback::showWinEffect(root.display());
        for (int k = 1; k <= kPieces; ++k)
            if (auto* target = at(name("thewan", k, n))) target->setVisible(false);
    }

    void kenextplayb(int n) {
        const matching::Level& row = matching::level(n);
        leave(n, row.adAtNext, row.next);
    }

    void kekembalip1(int n) { leave(n, matching::level(n).adAtBack, matching::kBackScreen); }

    // Both ways out: no piece may stay on the display once the screen has changed, placed or not.
    void leave(int n, bool interstitial, std::string_view to) {
        GameRoot& root = *root_;
        for (int k = 1; k <= kPieces; ++k)
            if (auto* piece = at(name("phewan", k, n))) piece->removeFromParent();
        if (interstitial) root.munculintersitial();
        root.fx.stopJingle();
        root.moveTo(std::string(to));
    }

    GameRoot* root_ = nullptr;
    std::array<LevelState, kLevels> levels_{};

public:
    // ---- the rules the level keeps, checked by the reliability tests ----
    void invariants(GameRoot& root, std::vector<std::string>& problems) override {
        for (const matching::Level& l : matching::kCatalogue) {
            if (root.currentScreen() != l.screen) continue;
            const int n = l.level;
            const LevelState& s = state(n);
            auto problem = [&](const std::string& what) { problems.push_back(std::string(l.screen) + ": " + what); };
            const bool playing = !s.waktumulai;  // the start delay has passed
            int placed = 0;
            for (int k = 1; k <= kPieces; ++k) {
                DisplayObject* piece = at(name("phewan", k, n));
                DisplayObject* target = at(name("thewan", k, n));
                if (!piece || !target) {
                    problem(name("phewan", k, n) + " or its target is not on the screen");
                    continue;
                }
                const bool carried = root.stage.dragTarget() == piece;
                if (!playing) {
                    if (carried) problem(piece->name() + " is carried before play begins");
                    continue;
                }
                if (s.naik[size_t(k - 1)].active()) continue;  // still to be placed
                ++placed;
                if (piece->x() != target->x() || piece->y() != target->y()) problem(piece->name() + " is placed away from its target");
                if (carried) problem(piece->name() + " is carried and placed");
            }
            if (placed != s.thitung)
                problem(std::to_string(placed) + " pieces are placed, the count says " + std::to_string(s.thitung));
            const bool won = s.thitung == kPieces;
            if (auto* next = at(name("btnnextplayb_", n)); next && next->visible() != won)
                problem(won ? "won, but Next is hidden" : "Next is shown before the level is won");
            if (auto* back = at(name("btn_kembalib_", n)); back && back->visible() == won)
                problem(won ? "won, but Back is still shown" : "Back is hidden before the level is won");
        }
    }
};

}  // namespace

std::unique_ptr<Mode> makeMatchingMode() { return std::make_unique<MatchingMode>(); }

}  // namespace wob
