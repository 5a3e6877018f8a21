#include "shell/game_root.h"

#include <algorithm>

namespace wob {

GameRoot::GameRoot(Platform& p, Stage& s, Library& lib, AdHolders* ads)
    : platform(p), stage(s), library(lib), fx(*p.sound, s), life(s), progress(*p.storage, *p.log), ads_(ads) {
    modes_.push_back(makeJigsawMode());
    modes_.push_back(makeSimplePuzzleMode());
    modes_.push_back(makeMatchingMode());
}

// The game takes with it all it gave the stage, whoever owns the two: the modes first (with the ticks
// they run on the stage), then the display tree and the key handler. The stage carries on empty.
GameRoot::~GameRoot() {
    modes_.clear();
    if (timeline_ && stage.root() == timeline_.get()) stage.setRoot(nullptr);
    if (keyToken_) stage.offKey(keyToken_);
}

void GameRoot::onScreen(const std::string& label, std::function<void()> setup) { setups_[label] = std::move(setup); }

void GameRoot::start() {
    if (ads_) ads_->install(library);
    const Manifest& m = library.manifest();
    timeline_ = std::make_shared<Clip>(buildRootTimeline(m), &library);
    timeline_->setName("GameRoot");
    onScreen("awal", [this] { setupAwal(); });
    onScreen("menu", [this] { setupMenu(); });
    for (auto& mode : modes_) mode->registerScreens(*this);
    for (auto& [label, fn] : setups_) {
        int f = screenFrame(m, label);
        if (f > 0)
            timeline_->setFrameScript(f, [this, label = label, fn = fn] {
                if (onEnter) onEnter(label);
                fn();
                entered(label);
            });
    }
    // The start-up routine runs at the first position of the timeline, which then plays on through
    // the intro into the title, whose set-up stops it there.
    if (m.introFrames > 0) {
        timeline_->setFrameScript(1, [this] {
            startup();
            entered("intro");
        });
    } else {
        timeline_->setFrameScript(1, [this] {
            startup();
            if (onEnter) onEnter("awal");
            setupAwal();
            entered("awal");
        });
    }
    pressToken_ = timeline_->on(PointerType::Press, [this](PointerEvent& e) { pressed(e); });
    for (auto type : {PointerType::Press, PointerType::Move, PointerType::Release})
        timeline_->on(type, [this](PointerEvent& e) {
            fx.pointer(e);
            if (e.type == PointerType::Press) life.touched();
        });
    stage.setRoot(timeline_);
    timeline_->init();
    if (m.introFrames > 0) timeline_->play();
}

void GameRoot::planTextures(bool on, size_t aheadBytes) {
    planTextures_ = on;
    aheadBytes_ = aheadBytes;
}

void GameRoot::entered(const std::string& label) {
    if (label != "intro") life.screenShown(*timeline_);
    if (planTextures_) {
        auto planned = texturesPlanned(label);
        kept_ = texturesOfScreen(label);
        kept_.insert(planned.begin(), planned.end());
        library.releaseUnusedExcept(kept_);
        library.prefetch(planned);
    }
    if (onEntered) onEntered(label);
}

// A press on a control that leads to another screen: that screen's textures are wanted first.
void GameRoot::pressed(PointerEvent& e) {
    if (!planTextures_) return;
    const std::string here = currentScreen().empty() ? "intro" : currentScreen();
    for (DisplayObject* o = e.target; o; o = o->parent()) {
        if (o->name().empty()) continue;
        for (auto& exit : links(here).exits) {
            if (exit.control != o->name() || exit.screen == here) continue;
            std::set<std::string> there = texturesOfScreen(exit.screen);
            std::vector<std::string> order(there.begin(), there.end());
            for (auto& n : texturesPlanned(here))
                if (!there.count(n)) order.push_back(n);
            kept_.insert(there.begin(), there.end());
            library.prefetch(order);
            return;
        }
    }
}

ScreenLinks GameRoot::links(const std::string& label) const {
    ScreenLinks out;
    if (label == "intro") out.exits = {{"", "awal"}};
    if (label == "awal") out.exits = {{"btn_play", "menu"}};
    if (label == "menu")
        out.exits = {{"btn_main1", "jp_menu1"}, {"btn_main2", "pz1"}, {"btn_main3", "dp1"}, {"btn_kembalimenu", "awal"}};
    for (auto& m : modes_) m->links(label, out);
    return out;
}

std::set<std::string> GameRoot::texturesOfScreen(const std::string& label) const {
    return library.texturesOfScreen(label, links(label).symbols);
}

std::vector<std::string> GameRoot::texturesAhead(const std::string& label) const {
    std::map<std::string, int> wanted;  // texture -> how many of the screens one tap away show it
    std::vector<std::string> order;     // in the order first met
    std::set<std::string> seen{label};
    for (auto& exit : links(label).exits) {
        if (!seen.insert(exit.screen).second) continue;
        for (auto& t : texturesOfScreen(exit.screen))
            if (wanted[t]++ == 0) order.push_back(t);
    }
    std::stable_sort(order.begin(), order.end(), [&](auto& a, auto& b) { return wanted[a] > wanted[b]; });
    return order;
}

std::vector<std::string> GameRoot::texturesPlanned(const std::string& label) const {
    const std::set<std::string> here = texturesOfScreen(label);
    std::vector<std::string> out;
    size_t bytes = 0;
    for (auto& t : texturesAhead(label)) {
        if (here.count(t)) continue;  // shown already
        size_t b = library.decodedBytes(t);
        if (bytes + b > aheadBytes_) continue;  // a smaller one further on may still fit
        bytes += b;
        out.push_back(t);
    }
    return out;
}

std::set<std::string> GameRoot::texturesComposedFrom() const {
    std::set<std::string> out;
    for (auto& label : library.manifest().timeline)
        for (auto& sym : links(label).sources) {
            auto t = library.texturesOf(sym);
            out.insert(t.begin(), t.end());
        }
    return out;
}

std::set<std::string> GameRoot::texturesUnseen() const {
    std::set<std::string> out;
    for (auto& label : library.manifest().timeline)
        for (auto& sym : links(label).unseen) {
            auto t = library.texturesOf(sym);
            out.insert(t.begin(), t.end());
        }
    return out;
}

void GameRoot::moveTo(const std::string& label) {
    if (!timeline_) return;
    timeline_->gotoAndStop(label);
}

std::string GameRoot::currentScreen() const { return timeline_ ? timeline_->currentLabel() : ""; }

DisplayObject* GameRoot::named(std::string_view name) const {
    return timeline_ ? timeline_->childByName(name) : nullptr;
}

Token GameRoot::onClick(std::string_view name, std::function<void()> fn) {
    DisplayObject* o = named(name);
    if (!o) return 0;
    return o->on(PointerType::Click, [fn = std::move(fn)](PointerEvent&) { fn(); });
}

void GameRoot::munculintersitial() {
    if (ads_) ads_->munculintersitial(named("mc_intersitial"));
}

// ---- start-up, title and mode menu ----

void GameRoot::startup() {
    platform.app->setTouchMode(TouchMode::SinglePoint);
    platform.app->keepAwake(true);
    if (!keyToken_) keyToken_ = stage.onKey([this](KeyEvent& e) { onKeyDown(e); });
    for (int n = 1; n <= ProgressStore::kSlots; ++n) progress.createIfMissing(n);
}

void GameRoot::onKeyDown(KeyEvent& e) {
    if (e.key == Key::Back) {
        // The Back key never leaves the game, on any screen.
        e.preventDefault();
        e.stopImmediatePropagation();
    } else if (e.key == Key::Menu) {
        e.preventDefault();
        fx.stopAllSounds();
    }
}

void GameRoot::setupAwal() {
    progress.onMirror = [this](int n, const std::string& text) {
        if (auto* t = named("txtp_" + std::to_string(n)); t && t->kind() == Kind::Text)
            static_cast<TextField*>(t)->setText(text);
    };
    for (int n = 1; n <= ProgressStore::kSlots; ++n) progress.tampilp(n);
    fx.newJingle();
    timeline_->stop();
    scalebtnbtn_play_1 = fx.popIn(named("btn_play"), 2, 1);
    fx.suarabalon();
    onClick("btn_play", [this] { keplay(); });
    onClick("btn_keluar", [this] { exitsekali(); });
}

void GameRoot::setupMenu() {
    timeline_->stop();
    for (int k = 1; k <= 3; ++k) scalebtnbtn_main_1[k] = fx.popIn(named("btn_main" + std::to_string(k)), 2, 1);
    fx.suarabalon();
    onClick("btn_kembalimenu", [this] { kekembalimenu(); });
    onClick("btn_main1", [this] { kekemain1(); });
    onClick("btn_main2", [this] { kekemain2(); });
    onClick("btn_main3", [this] { kekemain3(); });
}

void GameRoot::keplay() {
    fx.stopAllSounds();
    moveTo("menu");
}

void GameRoot::exitsekali() { platform.app->quit(); }

void GameRoot::kekembalimenu() {
    fx.stopAllSounds();
    moveTo("awal");
}

void GameRoot::kekemain1() {
    fx.stopAllSounds();
    moveTo("jp_menu1");
}

void GameRoot::kekemain2() {
    fx.stopAllSounds();
    moveTo("pz1");
}

void GameRoot::kekemain3() {
    fx.stopAllSounds();
    moveTo("dp1");
}

std::optional<HintMove> GameRoot::hint() {
    for (auto& m : modes_)
        if (auto h = m->hint(*this)) return h;
    return std::nullopt;
}

std::vector<std::string> GameRoot::invariants() {
    std::vector<std::string> problems;
    for (auto& m : modes_) m->invariants(*this, problems);
    return problems;
}

// A point of an object's drawn shape near its middle, where a finger would take it.
std::optional<Point> grabPoint(const DisplayObject* o) {
    if (!o || !o->visible()) return std::nullopt;
    Rect b = o->stageBounds();
    Point c{b.x + b.w / 2, b.y + b.h / 2};
    if (o->hitTestPoint(c.x, c.y)) return c;
    for (int ring = 1; ring <= 8; ++ring)
        for (int i = -ring; i <= ring; ++i)
            for (int j = -ring; j <= ring; ++j) {
                Point p{c.x + i * b.w / 18, c.y + j * b.h / 18};
                if (o->hitTestPoint(p.x, p.y)) return p;
            }
    return std::nullopt;
}

std::optional<Point> tapPoint(const Stage& stage, const DisplayObject* o) {
    if (!o || !o->visible()) return std::nullopt;
    auto reaches = [&](Point p) {
        for (const DisplayObject* t = stage.hitTarget(p.x, p.y); t; t = t->parent())
            if (t == o) return true;
        return false;
    };
    Rect b = o->stageBounds();
    Point c{b.x + b.w / 2, b.y + b.h / 2};
    if (reaches(c)) return c;
    for (int ring = 1; ring <= 8; ++ring)
        for (int i = -ring; i <= ring; ++i)
            for (int j = -ring; j <= ring; ++j) {
                Point p{c.x + i * b.w / 18, c.y + j * b.h / 18};
                if (reaches(p)) return p;
            }
    return std::nullopt;
}

std::vector<Requirement> GameRoot::requirements() const {
    std::vector<Requirement> r;
    for (auto* n : {"btn_play", "btn_keluar"}) r.push_back({"awal", n});
    for (int k = 1; k <= ProgressStore::kSlots; ++k) r.push_back({"awal", "txtp_" + std::to_string(k), "text"});
    for (auto* n : {"btn_main1", "btn_main2", "btn_main3", "btn_kembalimenu"}) r.push_back({"menu", n});
    for (auto* s : {"s_balon", "pecah", "s_jadipz", "tidako", "yey"}) r.push_back({.sound = s});
    for (auto& m : modes_) m->requirements(r);
    if (ads_) ads_->requirements(r);
    return r;
}

}  // namespace wob
