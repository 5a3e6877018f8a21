/*
 * Keeps weak pointers to a screen's life clips and one clock that ends their play. screenShown
 * rebuilds the list and adopt adds to it; both, like touched, go through wake, which restarts the
 * countdown. Once kSeconds pass without another wake, the tick calls rest, which stops the clips
 * and drops the tick.
 */
#include "shell/life.h"

namespace wob {

bool Life::isLife(const DisplayObject& o) { return o.kind() == Kind::Clip && o.symbol().rfind("life_", 0) == 0; }

static void findLife(DisplayObject& o, std::vector<std::weak_ptr<DisplayObject>>& out) {
    for (auto& c : o.children()) {
        if (Life::isLife(*c)) out.push_back(c);
        else findLife(*c, out);
    }
}

void Life::screenShown(DisplayObject& screen) {
    clips_.clear();
    findLife(screen, clips_);
    wake();
}

void Life::touched() { wake(); }

void Life::adopt(DisplayObject& clip) {
    if (!isLife(clip)) return;
    clips_.push_back(clip.weak_from_this());
    wake();
}

static bool onShow(const DisplayObject& o) {
    for (const DisplayObject* p = &o; p; p = p->parent())
        if (!p->visible()) return false;
    return true;
}

void Life::wake() {
    // A hidden clip stays listed, so that a later touch can play it once it shows; one off the
    // stage is dropped.
    std::erase_if(clips_, [](auto& w) { return w.expired() || !w.lock()->onStage(); });
    if (clips_.empty()) return rest();
    for (auto& w : clips_)
        if (auto c = w.lock(); onShow(*c)) static_cast<Clip*>(c.get())->play();
    since_ = stage_.animationTime();
    if (!tick_.active())
        tick_ = stage_.onTick([this] {
            if (stage_.animationTime() - since_ >= kSeconds) rest();
        });
}

void Life::rest() {
    for (auto& w : clips_)
        if (auto c = w.lock()) {
            auto* clip = static_cast<Clip*>(c.get());
            if (clip->frameOf("rest")) clip->gotoAndStop("rest");
            clip->stop();
        }
    tick_.reset();
}

}  // namespace wob
