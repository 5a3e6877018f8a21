/*
 * Decides when a pass is owed and runs it. runDue checks the clock against nextDue, books the
 * following slot, then calls pass, which ticks a busy stage before drawing. whole_ and drewLater_
 * carry postponed drawing into the next pass.
 */
#include "engine/frame_driver.h"

#include <limits>

namespace wob {

FrameDriver::FrameDriver(Stage& stage, const Clock& clock, FrameOutput* output)
    : stage_(stage), clock_(clock), output_(output), next_(clock.now()) {}

void FrameDriver::restart() {
    next_ = clock_.now();
    whole_ = true;
}

bool FrameDriver::drawDue() const {
    return stage_.dirty() || whole_ || drewLater_ || (output_ && output_->drawsEverySlot());
}

double FrameDriver::nextDue() const {
    if (!stage_.busy() && !drawDue()) return std::numeric_limits<double>::infinity();
    return next_;
}

bool FrameDriver::runDue(FrameInfo* info) {
    const double now = clock_.now();
    if (nextDue() > now + kSlack) return false;
    // Counted from the slot, not from now, so an early wake shifts nothing: slot 1.000 taken at
    // 0.999 is followed by 1.0167, not 1.0157.
    next_ += kPeriod;
    if (next_ <= now) next_ = now + kPeriod;  // after a rest or a slow pass the schedule starts again now
    FrameInfo done = pass();
    if (info) *info = done;
    return true;
}

FrameInfo FrameDriver::pass() {
    FrameInfo info;
    const double f0 = info.start = clock_.now();
    if (stage_.busy()) {
        stage_.frame(f0);
        info.ticked = true;
        info.logic = clock_.now() - f0;
    }
    // Asked after the tick, so what it changed is drawn in this same pass.
    if (drawDue()) {
        const bool whole = whole_;
        whole_ = false;
        if (!output_) {
            // Left dirty, the stage would keep nextDue from ever reporting rest.
            stage_.clearDirty();
        } else {
            // After a Later the wait is not offered twice running.
            FrameOutput::Result r = output_->draw(stage_, whole, f0, !drewLater_);
            drewLater_ = r.drawn == FrameOutput::Drawn::Later;
            if (drewLater_) whole_ = whole;  // still due, and the stage stays dirty
            else stage_.clearDirty();
            info.presented = r.drawn == FrameOutput::Drawn::Yes;
            info.pixels = r.pixels;
            info.uploads = r.uploads;
        }
    }
    info.seconds = clock_.now() - f0;
    return info;
}

}  // namespace wob
