#include "shell/feedback.h"

namespace wob {

Feedback::PopIn Feedback::popIn(DisplayObject* obj, double seconds, double endScale) {
    if (!obj) return {};
    auto p = obj->ptr();
    return {stage_.tween(p, Prop::ScaleX, 0, endScale, seconds, Ease::ElasticOut),
            stage_.tween(p, Prop::ScaleY, 0, endScale, seconds, Ease::ElasticOut)};
}

static DisplayObject* winEffect(DisplayObject* root) { return root ? root->childByName("efek_menang") : nullptr; }

void Feedback::hideWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->setVisible(false);
}
void Feedback::showWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->setVisible(true);
}
void Feedback::raiseWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->raiseToTop();
}
void Feedback::takeOffWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->removeFromParent();
}

}  // namespace wob
