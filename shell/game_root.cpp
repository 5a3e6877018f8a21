#include "shell/game_root.h"

#include "shell/sounds.h"

namespace wob {

GameRoot::GameRoot(Platform& p, Stage& s, Library& lib, AdHolders* ads, std::vector<std::unique_ptr<Mode>> modes)
    : platform_(p),
      stage_(s),
      library_(lib),
      ads_(ads),
      fx_(*p.sound, s),
      life_(s),
      feel_(s, lib, [this](DisplayObject& clip) { life_.adopt(clip); }),
      progress_(*p.storage, *p.log),
      textures_(lib, [this](const std::string& label) { return links(label); }),
      modes_(std::move(modes)) {}

// The game takes with it all it gave the stage, whoever owns the two: the modes first (with the ticks
// they run on the stage), then the display tree; its own handlers on the stage detach themselves. The
// stage carries on empty.
GameRoot::~GameRoot() {
    modes_.clear();
    stage_.setSurround(nullptr);
    stage_.setTurnPicture(nullptr);
    if (timeline_ && stage_.root() == timeline_.get()) stage_.setRoot(nullptr);
}

void GameRoot::onScreen(const std::string& label, std::function<void()> setup) { setups_[label] = std::move(setup); }

void GameRoot::start() {
    if (ads_) ads_->install(library_);
    const Manifest& m = library_.manifest();
    timeline_ = std::make_shared<Clip>(buildRootTimeline(m), &library_);
    timeline_->setName("GameRoot");
    onScreen("awal", [this] { setupTitle(); });
    onScreen("menu", [this] { setupMenu(); });
    for (auto& mode : modes_) mode->registerScreens(*this);
    for (auto& [label, fn] : setups_) {
        int f = screenFrame(m, label);
        if (f > 0)
            timeline_->setFrameScript(f, [this, label = label, fn = fn] {
                screen_.clear();  // the controls of the screen left went with it
                feel_.screenLeft();
                if (onEnter_) onEnter_(label);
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
            if (onEnter_) onEnter_("awal");
            setupTitle();
            entered("awal");
        });
    }
    press_ = timeline_->on(PointerType::Press, [this](PointerEvent& e) {
        textures_.pressed(e.target, currentScreen().empty() ? "intro" : currentScreen());
    });
    for (auto type : {PointerType::Press, PointerType::Move, PointerType::Release})
        pointer_ += timeline_->on(type, [this](PointerEvent& e) {
            fx_.pointer(e);
            if (e.type == PointerType::Press) {
                life_.touched();
                pressedOn_ = currentScreen();
            }
        });
    // A tap that moved to another screen holds off the presses of a second tap close behind it.
    pointer_ += timeline_->on(PointerType::Click, [this](PointerEvent&) {
        if (currentScreen() != pressedOn_) stage_.holdPresses(kDoubleTapSeconds);
    });
    // Held upright, the screen asks for the device to be turned (the stage waits beneath it).
    if (m.symbol(kTurnPicture)) stage_.setTurnPicture([this] { return library_.create(kTurnPicture); });
    stage_.setRoot(timeline_);
    timeline_->init();
    if (m.introFrames > 0) timeline_->play();
}

void GameRoot::entered(const std::string& label) {
    showSurround(label);
    if (label != "intro") life_.screenShown(*timeline_);
    textures_.entered(label);
    if (onEntered_) onEntered_(label);
}

// The scene around the stage follows the screen's background; it is made only when the screen
// shows more than the stage (the stage asks for it then).
void GameRoot::showSurround(const std::string& label) {
    std::string symbol = surroundSymbol(library_.manifest(), label);
    if (symbol == surround_) return;
    surround_ = symbol;
    if (symbol.empty()) stage_.setSurround(nullptr);
    else stage_.setSurround([this, symbol] { return library_.create(symbol); });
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

std::optional<ScreenPack> GameRoot::packOf(const std::string& label) const {
    // The intro's pictures come first, with the manifest; the title's and the menu's next.
    if (label == "intro") return ScreenPack{"shell", "start"};
    if (label == "awal" || label == "menu") return ScreenPack{"shell", "shell"};
    for (auto& m : modes_)
        if (auto pack = m->packOf(label)) return pack;
    return std::nullopt;
}

void GameRoot::moveTo(const std::string& label) {
    if (!timeline_) return;
    timeline_->gotoAndStop(label);
}

std::string GameRoot::currentScreen() const { return timeline_ ? timeline_->currentLabel() : ""; }

DisplayObject* GameRoot::named(std::string_view name) const {
    return timeline_ ? timeline_->childByName(name) : nullptr;
}

void GameRoot::onClick(std::string_view name, std::function<void()> fn) {
    if (DisplayObject* o = named(name)) screen_ += o->on(PointerType::Click, [fn = std::move(fn)](PointerEvent&) { fn(); });
}

void GameRoot::celebrate(const Rect& picture, std::vector<Rect> keepClear, DisplayObject* next, TweenHandle nextPopIn,
                         double nextScale) {
    keepClear.push_back(picture);
    if (next) keepClear.push_back(PieceFeel::invitingBox(*next, nextScale));
    fx_.burstWinEffect(display(), picture, keepClear);
    life_.screenShown(*timeline_);  // the win effect's calm loop is on show now
    if (next) feel_.inviteTap(next, nextPopIn, nextScale);
}

void GameRoot::showInterstitial() {
    if (ads_) ads_->showInterstitial(named("mc_intersitial"));
}

// ---- start-up, title and mode menu ----

void GameRoot::startup() {
    platform_.app->setTouchMode(TouchMode::SinglePoint);
    platform_.app->keepAwake(true);
    if (!keys_) keys_ = stage_.onKey([this](KeyEvent& e) { onKeyDown(e); });
    for (int n = 1; n <= ProgressStore::kSlots; ++n) progress_.createIfMissing(n);
}

void GameRoot::onKeyDown(KeyEvent& e) {
    if (e.key == Key::Back) {
        // The Back key never leaves the game, on any screen.
        e.preventDefault();
        e.stopImmediatePropagation();
    } else if (e.key == Key::Menu) {
        e.preventDefault();
        fx_.stopAllSounds();
    }
}

void GameRoot::setupTitle() {
    progress_.onMirror = [this](int n, const std::string& text) {
        if (auto* t = named("txtp_" + std::to_string(n)); t && t->kind() == Kind::Text)
            static_cast<TextField*>(t)->setText(text);
    };
    for (int n = 1; n <= ProgressStore::kSlots; ++n) progress_.loadSlot(n);
    fx_.newJingle();
    timeline_->stop();
    fx_.popIn(named("btn_play"), 2, 1);
    fx_.play(SoundRole::Balloon);
    onClick("btn_play", [this] { toMenu(); });
    onClick("btn_keluar", [this] { quit(); });
}

void GameRoot::setupMenu() {
    timeline_->stop();
    for (int k = 1; k <= 3; ++k) fx_.popIn(named("btn_main" + std::to_string(k)), 2, 1);
    fx_.play(SoundRole::Balloon);
    onClick("btn_kembalimenu", [this] { toTitle(); });
    onClick("btn_main1", [this] { toJigsaw(); });
    onClick("btn_main2", [this] { toSimplePuzzles(); });
    onClick("btn_main3", [this] { toMatching(); });
}

void GameRoot::toMenu() {
    fx_.stopAllSounds();
    moveTo("menu");
}

void GameRoot::quit() { platform_.app->quit(); }

void GameRoot::toTitle() {
    fx_.stopAllSounds();
    moveTo("awal");
}

void GameRoot::toJigsaw() {
    fx_.stopAllSounds();
    moveTo("jp_menu1");
}

void GameRoot::toSimplePuzzles() {
    fx_.stopAllSounds();
    moveTo("pz1");
}

void GameRoot::toMatching() {
    fx_.stopAllSounds();
    moveTo("dp1");
}

std::vector<Requirement> GameRoot::requirements() const {
    std::vector<Requirement> r;
    for (auto* n : {"btn_play", "btn_keluar"}) r.push_back({"awal", n});
    for (int k = 1; k <= ProgressStore::kSlots; ++k) r.push_back({"awal", "txtp_" + std::to_string(k), "text"});
    for (auto* n : {"btn_main1", "btn_main2", "btn_main3", "btn_kembalimenu"}) r.push_back({"menu", n});
    for (const GameSound& s : kSounds) r.push_back({.sound = std::string(s.name)});
    r.push_back({.symbol = kTurnPicture});
    for (auto& s : PieceFeel::symbols()) r.push_back({.symbol = s});
    for (auto& m : modes_) m->requirements(r);
    if (ads_) ads_->requirements(r);
    return r;
}

}  // namespace wob
