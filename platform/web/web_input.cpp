// The web platform's input: the mouse and the first finger on the canvas as the stage's one pointer,
// the Back and Menu keys, and what else the page tells (resized, hidden, left); a press that may lead
// to a screen whose pictures are on their way waits for it (web_loop.cpp).
#include <string>

#include "platform/web/web_platform_impl.h"

namespace wob {

void WebPlatform::Impl::apply(Act act, double cssX, double cssY) {
    if (act == Act::None || !stage || adPaused) return;
    Point p = toStage(cssX, cssY);
    if (!awaited.empty()) {
        if (act == Act::Down) {
            std::string other = self.awaitedByPress ? self.awaitedByPress(p) : "";
            if (!other.empty() && other != awaited) {
                held.clear();
                await(other, p);  // the ring moves over the control tapped now
            } else if (other.empty() && self.pressLeadsAway && self.pressLeadsAway(p)) {
                leaveWait();
                deliver(act, p);
                return;
            }
        }
        held.push_back({act, p});
        return;
    }
    if (act == Act::Down && self.awaitedByPress) {
        std::string label = self.awaitedByPress(p);
        if (!label.empty()) {
            await(label, p);
            held.push_back({act, p});
            wake();
            return;
        }
    }
    deliver(act, p);
}

void WebPlatform::Impl::deliver(Act act, Point p) {
    tellStage(*stage, act, p);
    wake();
}

EM_BOOL WebPlatform::Impl::onMouse(int type, const EmscriptenMouseEvent* e, void* self) {
    auto& m = *static_cast<Impl*>(self);
    switch (type) {
        case EMSCRIPTEN_EVENT_MOUSEDOWN:
            if (e->button != 0) return EM_FALSE;
            m.apply(m.pointer.mouseDown(), e->targetX, e->targetY);
            return EM_TRUE;
        case EMSCRIPTEN_EVENT_MOUSEMOVE: m.apply(m.pointer.mouseMove(), e->targetX, e->targetY); return EM_FALSE;
        case EMSCRIPTEN_EVENT_MOUSEUP:
            if (e->button != 0) return EM_FALSE;
            m.apply(m.pointer.mouseUp(), e->targetX, e->targetY);
            return EM_TRUE;
        case EMSCRIPTEN_EVENT_MOUSELEAVE: m.cancelPointer(); return EM_FALSE;
        default: return EM_FALSE;
    }
}

// Only the finger that owns the pointer counts; the page never scrolls or zooms under it.
EM_BOOL WebPlatform::Impl::onTouch(int type, const EmscriptenTouchEvent* e, void* self) {
    auto& m = *static_cast<Impl*>(self);
    if (type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
        // Ordinary on a phone (the system took the touch). It cannot be cancelled, and a handler
        // that asks the browser to (EM_TRUE) has it write an error line to the console.
        m.cancelPointer();
        return EM_FALSE;
    }
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        Act act = type == EMSCRIPTEN_EVENT_TOUCHSTART ? m.pointer.fingerDown(t.identifier)
                  : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? m.pointer.fingerMove(t.identifier)
                                                       : m.pointer.fingerUp(t.identifier);
        m.apply(act, t.targetX, t.targetY);
    }
    return EM_TRUE;
}

EM_BOOL WebPlatform::Impl::onKey(int, const EmscriptenKeyboardEvent* e, void* self) {
    auto& m = *static_cast<Impl*>(self);
    std::string k = e->key;
    Key key = Key::Other;
    if (k == "Escape" || k == "Backspace" || k == "BrowserBack" || k == "GoBack") key = Key::Back;
    else if (k == "ContextMenu") key = Key::Menu;
    if (e->repeat) return key != Key::Other;
    if (!m.stage) return EM_FALSE;
    if (key == Key::Back && !m.awaited.empty()) m.leaveWait();
    m.stage->keyDown(key, int(e->keyCode));
    m.wake();
    return key != Key::Other;  // the browser does nothing of its own with Back and Menu
}

EM_BOOL WebPlatform::Impl::onResize(int, const EmscriptenUiEvent*, void* self) {
    static_cast<Impl*>(self)->resize();
    return EM_FALSE;
}

EM_BOOL WebPlatform::Impl::onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
    auto& m = *static_cast<Impl*>(self);
    if (e->hidden) {
        m.cancelPointer();
    } else {
        if (m.driver) m.driver->redrawWhole();
        m.wake();
    }
    return EM_FALSE;
}

EM_BOOL WebPlatform::Impl::onBlur(int, const EmscriptenFocusEvent*, void* self) {
    static_cast<Impl*>(self)->cancelPointer();
    return EM_FALSE;
}

void WebPlatform::Impl::listen() {
    emscripten_set_mousedown_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
    emscripten_set_mousemove_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
    emscripten_set_mouseup_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
    emscripten_set_mouseleave_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
    emscripten_set_touchstart_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
    emscripten_set_touchmove_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
    emscripten_set_touchend_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
    emscripten_set_touchcancel_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, &Impl::onKey);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, &Impl::onResize);
    emscripten_set_visibilitychange_callback(this, EM_FALSE, &Impl::onVisibility);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, &Impl::onBlur);
}

}  // namespace wob
