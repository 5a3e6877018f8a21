// The jigsaw puzzle screens js<N> (set-up, Play and its scatter, Back, Next) and the picker pages
// jp_menu<page> that list them, each the puzzles whose catalogue row names it.
#include <algorithm>
#include <cmath>

#include "jigsaw/jigsaw_mode.h"
#include "shell/sounds.h"

namespace wob {

using jigsaw::Puzzle;

namespace {
std::string num(const char* family, int n) { return family + std::to_string(n); }
std::string playOf(int n) { return num("btn_play_", n); }
std::string backOf(int n) { return num("btn_kembalijs_", n); }
std::string nextOf(int n) { return num("btn_nextplay1_", n); }
std::string buttonOf(int n) { return num("btn_puzzle", n); }
}  // namespace

void JigsawMode::registerScreens(GameRoot& root) {
    root_ = &root;
    for (const Puzzle& p : jigsaw::kCatalogue) root.onScreen(screenOf(p.n), [this, n = p.n] { setupPuzzle(n); });
    for (int page = 1; page <= jigsaw::kPages; ++page)
        root.onScreen(pageOf(page), [this, page] { setupPage(page); });
}

// The frames of the piece shapes a puzzle's grid shows (a 3 x 2 grid has no inner row).
static std::vector<int> framesOf(const jigsaw::Puzzle& p) {
    std::vector<int> out;
    for (int r : {0, 1, 2})
        if (r != 1 || p.rows > 2)
            for (int c : {0, 1, 2}) out.push_back(3 * r + c + 1);
    return out;
}

void JigsawMode::requirements(std::vector<Requirement>& out) const {
    for (const Puzzle& p : jigsaw::kCatalogue) {
        const std::string s = screenOf(p.n);
        out.push_back({s, playOf(p.n)});
        out.push_back({s, backOf(p.n)});
        out.push_back({s, nextOf(p.n)});
        out.push_back({s, "efek_menang"});
        out.push_back({s, "mc_intersitial"});
        // Completion writes the slot's mirror text on the screen it happens on.
        out.push_back({s, num("txtp_", p.n), "text"});
        out.push_back({.symbol = std::string(p.picture)});
        out.push_back({.symbol = std::string(p.mask), .minFrames = 9});
        for (int frame : framesOf(p)) {
            out.push_back({.symbol = edgeOf(p.mask, frame)});
            out.push_back({.symbol = shadowOf(p.mask, frame)});
        }
    }
    for (int page = 1; page <= jigsaw::kPages; ++page) {
        const std::string s = pageOf(page);
        for (const Puzzle& p : jigsaw::puzzlesOn(page)) out.push_back({s, buttonOf(p.n), "clip", 2});
        out.push_back({s, num("btn_nextjpmenu", page)});
        out.push_back({s, num("btn_kembalijpmenu", page)});
        if (page > 1) out.push_back({s, num("btn_backjpmenu", page)});
    }
    for (SoundRole role : {SoundRole::Balloon, SoundRole::Pop, SoundRole::Placed, SoundRole::Jingle})
        out.push_back({.sound = std::string(soundName(role))});
}

void JigsawMode::links(const std::string& label, ScreenLinks& out) const {
    for (const Puzzle& p : jigsaw::kCatalogue)
        if (label == screenOf(p.n)) {
            out.exits.push_back({backOf(p.n), pageOf(p.page)});
            out.exits.push_back({nextOf(p.n), pageOf(p.page)});
            out.symbols.push_back(std::string(p.picture));
            out.symbols.push_back(std::string(p.mask));
            for (auto& s : PieceFeel::symbols()) out.symbols.push_back(s);
            out.sources = {std::string(p.picture), std::string(p.mask)};  // the pieces are cut from them
            out.unseen.push_back(std::string(p.picture));                  // shown only as its pieces
            for (int frame : framesOf(p)) {
                out.symbols.push_back(edgeOf(p.mask, frame));
                out.symbols.push_back(shadowOf(p.mask, frame));
                out.sources.push_back(edgeOf(p.mask, frame));  // drawn on the pieces' pictures
                out.unseen.push_back(edgeOf(p.mask, frame));
            }
        }
    for (int page = 1; page <= jigsaw::kPages; ++page) {
        if (label != pageOf(page)) continue;
        for (const Puzzle& p : jigsaw::puzzlesOn(page)) out.exits.push_back({buttonOf(p.n), screenOf(p.n)});
        if (page < jigsaw::kPages) out.exits.push_back({num("btn_nextjpmenu", page), pageOf(page + 1)});
        if (page > 1) out.exits.push_back({num("btn_backjpmenu", page), pageOf(page - 1)});
        out.exits.push_back({num("btn_kembalijpmenu", page), "menu"});
    }
}

std::optional<ScreenPack> JigsawMode::packOf(const std::string& label) const {
    auto ofPage = [](int page) { return ScreenPack{"jigsaw", num("jigsaw", page)}; };
    for (const Puzzle& p : jigsaw::kCatalogue)
        if (label == screenOf(p.n)) return ofPage(p.page);
    for (int page = 1; page <= jigsaw::kPages; ++page)
        if (label == pageOf(page)) return ofPage(page);
    return std::nullopt;
}

int JigsawMode::shownPuzzle() const {
    if (!root_) return 0;
    const std::string screen = root().currentScreen();
    for (const Puzzle& p : jigsaw::kCatalogue)
        if (screen == screenOf(p.n)) return p.n;
    return 0;
}

std::optional<HintMove> JigsawMode::hint() const {
    const int n = shownPuzzle();
    if (!n || state(n).game.expired()) return std::nullopt;
    const PuzzleState& st = state(n);
    if (!st.playing) {
        if (auto at = grabPoint(root().named(playOf(n)))) return HintMove{*at, *at};
        return std::nullopt;
    }
    // The pieces before it are placed, so a press on its cell centre (always inside its shape) takes it.
    for (auto& p : pieces(n))
        if (!p->placed)
            return HintMove{{st.boardX + p->x(), st.boardY + p->y()}, {st.boardX + p->homeX, st.boardY + p->homeY}};
    return std::nullopt;
}

void JigsawMode::invariants(std::vector<std::string>& problems) const {
    if (!root_) return;
    const GameRoot& root = *root_;
    const int n = shownPuzzle();
    const std::string screen = root.currentScreen();
    auto problem = [&](const std::string& what) { problems.push_back(screen + ": " + what); };
    for (auto& c : root.display()->children())
        if (c->name().rfind("game_", 0) == 0 && (n == 0 || c->name() != boardName(n)))
            problem("the board " + c->name() + " is still on the display");
    if (!n) return;
    const Puzzle& row = jigsaw::puzzle(n);
    const PuzzleState& st = state(n);
    auto game = st.game.lock();
    if (!game || game->parent() != root.display()) {
        problem("the board is not on the screen");
        return;
    }
    const auto list = pieces(n);
    if (int(list.size()) != row.columns * row.rows) problem(std::to_string(list.size()) + " pieces on the board");
    int placed = 0, carried = 0;
    for (auto& p : list) {
        if (p->parent() != game.get()) problem(p->name() + " is off its board");
        if (p->placed) {
            ++placed;
            if (p->x() != p->homeX || p->y() != p->homeY) problem(p->name() + " is placed away from home");
        }
        if (p->carried) {
            ++carried;
            if (p->placed) problem(p->name() + " is carried and placed");
            if (!st.taken || !st.held) problem(p->name() + " is carried with no finger down");
        }
        if (!st.playing && (p->x() != p->homeX || p->y() != p->homeY || p->placed || p->carried))
            problem(p->name() + " left home before Play");
    }
    if (carried > 1) problem(std::to_string(carried) + " pieces carried at once");
    if (placed != st.placed)
        problem(std::to_string(placed) + " pieces are placed, the count says " + std::to_string(st.placed));
    const bool won = placed == row.columns * row.rows;
    auto shown = [&](const std::string& name) {
        DisplayObject* o = root.named(name);
        return o && o->visible();
    };
    if (shown(nextOf(n)) != won) problem(won ? "won, but Next is hidden" : "Next is shown before the puzzle is won");
    if (shown(backOf(n)) == won) problem(won ? "won, but Back is still shown" : "Back is hidden before the puzzle is won");
    if (shown("efek_menang") != won) problem(won ? "won, but the win effect is hidden" : "the win effect is shown before the win");
    if (won && root.progress().slotValue(n) != ProgressStore::kCompleted) problem("won, but the progress slot does not say so");
}

// ---- the puzzle screen ----

void JigsawMode::setupPuzzle(int n) {
    const Puzzle& row = jigsaw::puzzle(n);
    PuzzleState& st = state(n);
    GameRoot& g = root();
    // The timeline stays on this screen, which comes up with the balloon sound.
    g.timeline().stop();
    g.fx().play(SoundRole::Balloon);
    // No win effect or Next button is left from an earlier win.
    Feedback::hideWinEffect(g.display());
    if (auto* next = g.named(nextOf(n))) next->setVisible(false);
    // A fresh start: nothing of an earlier visit carries over.
    st.columns = row.columns;
    st.rows = row.rows;
    st.pieceList.clear();
    st.taken = false;
    st.held = false;
    st.playing = false;
    st.placed = 0;
    // The inner bevel the pieces of this visit are drawn with.
    st.pieceBevel = bevel();
    // Presses and releases anywhere on the game reach the puzzle (attached once, however often the
    // screen is entered).
    st.press = g.display()->on(PointerType::Press, [this, n](PointerEvent&) { onPress(n); });
    st.release = g.display()->on(PointerType::Release, [this, n](PointerEvent&) { onRelease(n); });
    st.area = g.stage().onVisibleAreaChange([this, n] { keepInSight(n); });
    // The board, on top of the screen's designed controls.
    buildBoard(n, row.x, row.y);
    // Back, the Play button popping in, and their handlers and Next's.
    g.onClick(backOf(n), [this, n] { backToPage(n); });
    g.fx().popIn(g.named(playOf(n)), jigsaw::kPlayPopIn, 1);
    g.onClick(playOf(n), [this, n] { play(n); });
    g.onClick(nextOf(n), [this, n] { nextToPage(n); });
}

void JigsawMode::play(int n) {
    const Puzzle& row = jigsaw::puzzle(n);
    GameRoot& g = root();
    if (row.playInterstitial) g.showInterstitial();
    g.fx().play(SoundRole::Pop);
    scatter(n);
    if (auto* play = g.named(playOf(n))) play->setVisible(false);
}

void JigsawMode::scatter(int n) {
    const Puzzle& row = jigsaw::puzzle(n);
    PuzzleState& st = state(n);
    GameRoot& g = root();
    st.playing = true;
    st.placed = 0;
    jigsaw::Layout layout = jigsaw::A;
    if (row.layouts == jigsaw::Layouts::ABC) {
        const int k = int(std::floor(3 * g.platform().random->next()));
        layout = k <= 0 ? jigsaw::A : k == 1 ? jigsaw::B : jigsaw::C;
    }
    // Every animation starts at 0: for an instant all pieces stand stacked on the top-left piece's home,
    // then they fly out, accelerating, to their targets.
    const auto list = pieces(n);
    for (size_t i = 0; i < list.size(); ++i) {
        JigsawPiece& p = *list[i];
        const jigsaw::Target t = jigsaw::target(row, int(i), layout);
        const double ySeconds = i == 0 ? jigsaw::kScatterFirstY : jigsaw::kScatterSeconds;
        p.scatterX = g.stage().tween(list[i], Prop::X, 0, t.x, jigsaw::kScatterSeconds, Ease::QuinticIn);
        p.scatterY = g.stage().tween(list[i], Prop::Y, 0, t.y, ySeconds, Ease::QuinticIn);
    }
}

void JigsawMode::takeBoard(int n) {
    PuzzleState& st = state(n);
    if (auto game = st.game.lock()) game->removeFromParent();  // its pieces and their ticks end with it
    st.game.reset();
    st.ticks.clear();
    st.press.reset();
    st.release.reset();
    st.area.reset();
}

void JigsawMode::keepInSight(int n) {
    PuzzleState& st = state(n);
    Stage& stage = root().stage();
    const Rect& shown = stage.visibleArea();
    for (auto& p : pieces(n)) {
        // Placed and carried pieces are where they belong; one still flying out is left to land.
        if (p->placed || p->carried || stage.tweenActive(p->scatterX) || stage.tweenActive(p->scatterY)) continue;
        const double x = std::clamp(p->x() + st.boardX, shown.x, shown.right());
        const double y = std::clamp(p->y() + st.boardY, shown.y, shown.bottom());
        if (x != p->x() + st.boardX || y != p->y() + st.boardY) p->setPosition(x - st.boardX, y - st.boardY);
    }
}

void JigsawMode::backToPage(int n) {
    const Puzzle& row = jigsaw::puzzle(n);
    if (row.backStopsJingle) root().fx().stopJingle();
    takeBoard(n);
    root().moveTo(pageOf(row.page));
}

void JigsawMode::nextToPage(int n) {
    const Puzzle& row = jigsaw::puzzle(n);
    GameRoot& g = root();
    if (row.nextInterstitial) g.showInterstitial();
    g.fx().stopJingle();
    takeBoard(n);
    if (auto* next = g.named(nextOf(n))) next->removeFromParent();
    Feedback::takeOffWinEffect(g.display());
    g.moveTo(pageOf(row.page));
}

// ---- the picker pages ----

void JigsawMode::setupPage(int page) {
    GameRoot& g = root();
    g.timeline().stop();
    g.fx().play(SoundRole::Balloon);
    const auto listed = jigsaw::puzzlesOn(page);
    for (const Puzzle& p : listed) g.fx().popIn(g.named(buttonOf(p.n)), jigsaw::kPickerPopIn, 1);
    g.fx().popIn(g.named(num("btn_nextjpmenu", page)), jigsaw::kPickerPopIn, 1);
    if (page > 1) g.fx().popIn(g.named(num("btn_backjpmenu", page)), jigsaw::kPickerPopIn, 1);
    // A completed puzzle shows its completed look; any other value leaves the ordinary one.
    for (const Puzzle& p : listed) {
        auto* b = g.named(buttonOf(p.n));
        if (b && b->kind() == Kind::Clip && g.progress().slotValue(p.n) == ProgressStore::kCompleted) static_cast<Clip*>(b)->gotoAndStop(2);
    }
    for (const Puzzle& p : listed) g.onClick(buttonOf(p.n), [this, n = p.n] { toPuzzle(n); });
    g.onClick(num("btn_kembalijpmenu", page), [this, page] { pageToMenu(page); });
    g.onClick(num("btn_nextjpmenu", page), [this, page] { nextPage(page); });
    if (page > 1) g.onClick(num("btn_backjpmenu", page), [this, page] { previousPage(page); });
}

// Sounds still playing run on into the puzzle screen.
void JigsawMode::toPuzzle(int n) { root().moveTo(screenOf(n)); }

void JigsawMode::pageToMenu(int /*page*/) {
    root().fx().stopAllSounds();
    root().moveTo("menu");
}

// The last page's Next leads to the page already shown, which stays as it is.
void JigsawMode::nextPage(int page) {
    root().fx().stopAllSounds();
    root().moveTo(pageOf(page < jigsaw::kPages ? page + 1 : jigsaw::kPages));
}

void JigsawMode::previousPage(int page) {
    root().fx().stopAllSounds();
    root().moveTo(pageOf(page - 1));
}

}  // namespace wob
