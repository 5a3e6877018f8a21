#include "shell/game_root.h"

namespace wob {

GameRoot::GameRoot(Platform& p, Stage& s, Library& lib, AdHolders* ads)
    : platform(p), stage(s), library(lib), fx(*p.sound, s), progress(*p.storage, *p.log), ads_(ads) {
    modes_.push_back(makeJigsawMode());
    modes_.push_back(makeSimplePuzzleMode());
    modes_.push_back(makeMatchingMode());
}

GameRoot::~GameRoot() {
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
            });
    }
    // The start-up routine runs at the first position of the timeline, which then plays on through
    // the intro into the title, whose set-up stops it there.
    if (m.introFrames > 0) {
        timeline_->setFrameScript(1, [this] { startup(); });
    } else {
        timeline_->setFrameScript(1, [this] {
            startup();
            if (onEnter) onEnter("awal");
            setupAwal();
        });
    }
    stage.setRoot(timeline_);
    timeline_->init();
    if (m.introFrames > 0) timeline_->play();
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
