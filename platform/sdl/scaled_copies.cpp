#include "platform/sdl/scaled_copies.h"

#include <algorithm>
#include <cmath>

#include "engine/parallel.h"

namespace wob {

namespace {
bool unscaled(double factor) { return std::abs(factor - 1) < 1e-9; }
}  // namespace

std::shared_ptr<Image> ScaledCopies::copyOf(const Image& img, double factor) {
    return resizeImage(img, std::max(1, int(std::lround(img.w * factor))), std::max(1, int(std::lround(img.h * factor))),
                       kSwapped);
}

void ScaledCopies::expect(bool ahead, double factor) {
    ahead_ = ahead;
    factor_ = factor;
}

void ScaledCopies::drawingAt(double factor) {
    if (factor_ == factor) return;
    factor_ = factor;
    std::lock_guard lk(madeAheadMu_);
    madeAhead_.clear();  // made for another size of the window
}

void ScaledCopies::copyAhead(const ImagePtr& img) {
    const double f = factor_;
    if (!ahead_ || !img || !img->hasPixels() || img->id == 0 || f <= 0 || unscaled(f)) return;
    Scaled sc;
    sc.img = img;
    sc.factor = f;
    sc.copy = copyOf(*img, f);
    if (!img->composeSource()) img->handOverPixels(Image::coverageOf(*img));
    std::lock_guard lk(madeAheadMu_);
    madeAhead_[img->id] = std::move(sc);
}

const Image* ScaledCopies::atScale(const Image& img, double factor, size_t& uploads) {
    if (unscaled(factor)) return &img;
    if (img.id != 0 && factor != factor_.load() && !unscaled(factor_.load())) {
        auto e = extra_.find(img.id);
        if (e != extra_.end() && e->second.sc.factor == factor && !e->second.sc.img.expired()) {
            e->second.drawn = true;
            return e->second.sc.copy.get();
        }
        // Made from the image's own pixels, which go again if they had to be had again for it.
        const bool had = img.hasPixels();
        if (had || img.restorePixels()) {
            ++uploads;
            Extra x;
            x.sc.img = img.weak_from_this();
            x.sc.copy = copyOf(img, factor);
            x.sc.factor = factor;
            x.drawn = true;
            if (!had) img.handOverPixels();
            if (x.sc.img.expired()) {
                transient_.push_back(x.sc.copy);
                return x.sc.copy.get();
            }
            return (extra_[img.id] = std::move(x)).sc.copy.get();
        }
        // Nothing to make it from: the copy at the window's scale will do, sampled.
        factor = factor_.load();
    }
    if (img.id == 0) {  // nothing to know it by next time: a copy for this frame
        transient_.push_back(copyOf(img, factor));
        return transient_.back().get();
    }
    auto it = scaled_.find(img.id);
    if (it != scaled_.end() && !it->second.img.expired() && it->second.factor == factor && it->second.copy)
        return it->second.copy.get();
    {
        std::lock_guard lk(madeAheadMu_);
        auto p = madeAhead_.find(img.id);
        if (p != madeAhead_.end() && p->second.factor == factor && !p->second.img.expired()) {
            // Made ahead: the image gave up its pixels then, unless others are composed from it.
            Scaled sc = std::move(p->second);
            madeAhead_.erase(p);
            return (scaled_[img.id] = std::move(sc)).copy.get();
        }
    }
    if (!img.hasPixels() && !img.restorePixels()) {
        // Its pixels went to a copy at another scale and cannot be had again: that copy will do.
        return it != scaled_.end() && it->second.copy ? it->second.copy.get() : nullptr;
    }
    ++uploads;
    // A copy at another scale may be drawn still this frame (the same image drawn twice): it stays
    // until the frame ends.
    if (it != scaled_.end() && it->second.copy) transient_.push_back(it->second.copy);
    Scaled sc;
    sc.img = img.weak_from_this();
    sc.copy = copyOf(img, factor);
    sc.factor = factor;
    if (sc.img.expired()) {
        transient_.push_back(sc.copy);
        return sc.copy.get();
    }
    img.handOverPixels();
    return (scaled_[img.id] = std::move(sc)).copy.get();
}

void ScaledCopies::makeFor(const std::vector<const Image*>& images, double factor, size_t& uploads) {
    if (unscaled(factor)) return;
    std::vector<const Image*> need;
    {
        std::lock_guard lk(madeAheadMu_);
        for (const Image* img : images) {
            if (img->id == 0 || img->weak_from_this().expired() || !img->hasPixels()) continue;
            auto it = scaled_.find(img->id);
            if (it != scaled_.end() && it->second.factor == factor && it->second.copy) continue;
            auto p = madeAhead_.find(img->id);
            if (p != madeAhead_.end() && p->second.factor == factor) continue;
            if (std::find(need.begin(), need.end(), img) == need.end()) need.push_back(img);
        }
    }
    if (need.size() < 2) return;  // one is made where it is drawn
    std::vector<std::shared_ptr<Image>> copies(need.size());
    std::vector<std::vector<uint64_t>> coverage(need.size());
    parallelFor(need.size(), workThreads(), [&](size_t i) {
        copies[i] = copyOf(*need[i], factor);
        if (!need[i]->composeSource()) coverage[i] = Image::coverageOf(*need[i]);
    });
    for (size_t i = 0; i < need.size(); ++i) {
        ++uploads;
        Scaled sc;
        sc.img = need[i]->weak_from_this();
        sc.copy = std::move(copies[i]);
        sc.factor = factor;
        need[i]->handOverPixels(std::move(coverage[i]));
        scaled_[need[i]->id] = std::move(sc);
    }
}

void ScaledCopies::endFrame() {
    transient_.clear();
    std::erase_if(extra_, [](auto& e) { return !e.second.drawn || e.second.sc.img.expired(); });
    for (auto& [id, x] : extra_) x.drawn = false;
}

void ScaledCopies::sweep(double now) {
    std::erase_if(scaled_, [](auto& e) { return e.second.img.expired(); });
    if (now - lastSweep_ < 1) return;
    lastSweep_ = now;
    std::lock_guard lk(madeAheadMu_);
    std::erase_if(madeAhead_, [](auto& e) { return e.second.img.expired(); });
}

size_t ScaledCopies::bytes() const {
    size_t n = 0;
    for (auto& [id, x] : extra_)
        if (x.sc.copy) n += x.sc.copy->px.size();
    for (auto& [id, c] : scaled_)
        if (c.copy) n += c.copy->px.size();
    std::lock_guard lk(madeAheadMu_);
    for (auto& [id, c] : madeAhead_)
        if (c.copy) n += c.copy->px.size();
    return n;
}

}  // namespace wob
