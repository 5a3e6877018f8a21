#pragma once
// Handlers attached for as long as their owner keeps them. Attaching a handler (to an object's pointer
// events or ticks, to the stage's keys or ticks) gives a Subscription; dropping it, or putting another
// in its place, detaches the handler and lets go of what it captured, so a handler that captures
// `this` can never run once its owner is gone, and no owner has a clean-up step to remember. What the
// handler was attached to may go first: the subscription then simply has nothing left to detach.
//
// A handler detached while it runs (a drop that detaches the piece's own listeners) finishes that run;
// it is let go of right after. A dispatch under way skips handlers detached before their turn.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wob {

namespace detail {

// One attached handler, shared by the list it is attached to and by dispatches under way; the
// subscription only watches it.
struct Hook {
    bool live = true;  // attached: runs when its turn comes
    int running = 0;   // runs under way (a handler may, through others, run again inside itself)
    virtual ~Hook() = default;
    virtual void release() = 0;  // lets go of the handler and what it captured
};

template <class Fn, class Info>
struct HookOf final : Hook {
    HookOf(Info i, Fn f) : info(std::move(i)), fn(std::move(f)) {}
    Info info;  // what the list needs to know of it (which pointer event, whether a pointer tick)
    Fn fn;
    void release() override { fn = nullptr; }
};

}  // namespace detail

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::weak_ptr<detail::Hook> hook) : hook_(std::move(hook)) {}
    Subscription(Subscription&& o) noexcept : hook_(std::exchange(o.hook_, {})) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            hook_ = std::exchange(o.hook_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Detaches the handler now (nothing happens when it is detached already).
    void reset() {
        if (auto h = hook_.lock()) {
            h->live = false;
            if (h->running == 0) h->release();
        }
        hook_.reset();
    }
    // Attached, and what it is attached to is still there.
    bool active() const {
        auto h = hook_.lock();
        return h && h->live;
    }
    explicit operator bool() const { return active(); }

private:
    std::weak_ptr<detail::Hook> hook_;
};

// Subscriptions kept and dropped together: a screen's controls, a level's pieces, a board's ticks.
class Subscriptions {
public:
    Subscriptions& operator+=(Subscription s) {
        // Those whose handlers went with their objects make room first, so a set kept for a long run
        // holds no more than what is attached.
        std::erase_if(subs_, [](const Subscription& k) { return !k.active(); });
        subs_.push_back(std::move(s));
        return *this;
    }
    void clear() { std::vector<Subscription>().swap(subs_); }

private:
    std::vector<Subscription> subs_;
};

// The handlers attached to one thing, in the order they were attached. `Info` is what the thing
// needs to know of each to choose which run (a pointer event type, whether a tick is a pointer tick).
template <class Fn, class Info = bool>
class HookList {
public:
    using Hook = detail::HookOf<Fn, Info>;
    using Ptr = std::shared_ptr<Hook>;

    Subscription add(Fn fn, Info info = {}) {
        std::erase_if(hooks_, [](const Ptr& h) { return !h->live; });
        hooks_.push_back(std::make_shared<Hook>(std::move(info), std::move(fn)));
        return Subscription(hooks_.back());
    }
    // The handlers attached now for which `pick(info)` holds: what one dispatch runs, whatever the
    // handlers attach or detach meanwhile.
    template <class Pick>
    std::vector<Ptr> snapshot(Pick pick) const {
        std::vector<Ptr> out;
        for (auto& h : hooks_)
            if (h->live && pick(h->info)) out.push_back(h);
        return out;
    }
    std::vector<Ptr> snapshot() const {
        return snapshot([](const Info&) { return true; });
    }
    template <class Pick>
    bool any(Pick pick) const {
        for (auto& h : hooks_)
            if (h->live && pick(h->info)) return true;
        return false;
    }
    bool empty() const {
        return !any([](const Info&) { return true; });
    }

private:
    std::vector<Ptr> hooks_;
};

// Runs one handler of a snapshot, unless it was detached before its turn.
template <class Fn, class Info, class... Args>
void runHook(const std::shared_ptr<detail::HookOf<Fn, Info>>& h, Args&&... args) {
    if (!h->live || !h->fn) return;
    ++h->running;
    struct Done {
        detail::Hook& h;
        ~Done() {
            if (--h.running == 0 && !h.live) h.release();
        }
    } done{*h};
    h->fn(std::forward<Args>(args)...);
}

}  // namespace wob
