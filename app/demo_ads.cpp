// The demonstration ad client of the desktop game (`--ads demo`): it behaves as a supported device and
// shows clearly marked placeholders where real ads would stand, drawn as plain shapes over the game. It
// makes no network request and shows no real ad.
//
// - A banner request puts a striped 320 x 50 placeholder with an "AD" badge at the top centre of the
//   stage (x 240..560, y 0..50) for the rest of the run.
// - A load request holds one placeholder interstitial. Showing it covers the whole stage: the game
//   dimmed beneath, a card with a big "AD" mark, and a big round close button with a cross at the card's
//   top right. While it is shown the game takes no input; the close button (or Esc / the Back key)
//   closes it at once, and the game is found as its handlers left it (already on the screen they moved
//   to). Showing uses up the loaded one: the next show finds nothing, unless the game loads again.
#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/text.h"
#include "platform/sdl/desktop.h"

namespace wob {
namespace {

constexpr SDL_Color kOutline{0x3d, 0x2c, 0x23, 255};
constexpr SDL_Color kCream{0xff, 0xf4, 0xdc, 255};
constexpr SDL_Color kStripe{0xff, 0xe3, 0x9a, 255};
constexpr SDL_Color kSun{0xff, 0xd2, 0x3f, 255};
constexpr SDL_Color kCoral{0xff, 0x6f, 0x59, 255};
constexpr SDL_Color kWhite{255, 255, 255, 255};
constexpr SDL_Color kDim{0, 0, 0, 150};

constexpr double kPi = 3.14159265358979323846;

// Where the placeholders stand, in stage pixels.
struct Box {
    double x, y, w, h;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Box kStage{0, 0, 800, 480};
constexpr Box kCard{100, 40, 600, 400};
constexpr double kCloseX = 652, kCloseY = 88, kCloseR = 40;  // an 80 px round button
constexpr double kCloseHitR = 48;                            // a little room around it for small fingers

// Draws plain shapes given in stage pixels into the renderer's output, through the letterbox's scale
// and offset.
class Painter {
public:
    Painter(SDL_Renderer* r, float scale, float offX, float offY) : r_(r), s_(scale), ox_(offX), oy_(offY) {
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    }

    void rect(const Box& b, SDL_Color c) {
        SDL_FRect fr{X(b.x), Y(b.y), float(b.w * s_), float(b.h * s_)};
        SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(r_, &fr);
    }
    // A convex polygon, filled as a fan.
    void poly(const std::vector<SDL_FPoint>& pts, SDL_Color c) {
        if (pts.size() < 3) return;
        std::vector<SDL_Vertex> v;
        std::vector<int> idx;
        for (auto& p : pts) v.push_back({{X(p.x), Y(p.y)}, c, {0, 0}});
        for (int i = 1; i + 1 < int(pts.size()); ++i) idx.insert(idx.end(), {0, i, i + 1});
        SDL_RenderGeometry(r_, nullptr, v.data(), int(v.size()), idx.data(), int(idx.size()));
    }
    void circle(double cx, double cy, double rad, SDL_Color c) {
        std::vector<SDL_FPoint> pts;
        for (int i = 0; i < 64; ++i) {
            double a = 2 * kPi * i / 64;
            pts.push_back({float(cx + rad * std::cos(a)), float(cy + rad * std::sin(a))});
        }
        poly(pts, c);
    }
    void roundRect(const Box& b, double rad, SDL_Color c) {
        std::vector<SDL_FPoint> pts;
        const double cx[4] = {b.x + b.w - rad, b.x + rad, b.x + rad, b.x + b.w - rad};
        const double cy[4] = {b.y + b.h - rad, b.y + b.h - rad, b.y + rad, b.y + rad};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i <= 8; ++i) {
                double a = kPi / 2 * (k + i / 8.0);
                pts.push_back({float(cx[k] + rad * std::cos(a)), float(cy[k] + rad * std::sin(a))});
            }
        poly(pts, c);
    }
    // A rounded box with the house's dark outline around it.
    void outlined(const Box& b, double rad, double line, SDL_Color fill) {
        roundRect({b.x - line, b.y - line, b.w + 2 * line, b.h + 2 * line}, rad + line, kOutline);
        roundRect(b, rad, fill);
    }
    // A straight stroke of the given width with square ends.
    void stroke(double x0, double y0, double x1, double y1, double width, SDL_Color c) {
        double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
        if (len <= 0) return;
        double nx = -dy / len * width / 2, ny = dx / len * width / 2;
        poly({{float(x0 + nx), float(y0 + ny)},
              {float(x1 + nx), float(y1 + ny)},
              {float(x1 - nx), float(y1 - ny)},
              {float(x0 - nx), float(y0 - ny)}},
             c);
    }
    // Part of an elliptical ring (angles in radians, 0 pointing right, growing clockwise on screen).
    void arc(double cx, double cy, double rx, double ry, double width, double a0, double a1, SDL_Color c) {
        const int n = 24;
        std::vector<SDL_Vertex> v;
        std::vector<int> idx;
        for (int i = 0; i <= n; ++i) {
            double a = a0 + (a1 - a0) * i / n, ca = std::cos(a), sa = std::sin(a);
            v.push_back({{X(cx + rx * ca), Y(cy + ry * sa)}, c, {0, 0}});
            v.push_back({{X(cx + (rx - width) * ca), Y(cy + (ry - width) * sa)}, c, {0, 0}});
            if (i > 0) {
                int b = 2 * i;
                idx.insert(idx.end(), {b - 2, b - 1, b, b - 1, b + 1, b});
            }
        }
        SDL_RenderGeometry(r_, nullptr, v.data(), int(v.size()), idx.data(), int(idx.size()));
    }
    // The letters "A" and "D" as strokes, filling the box: the mark that says this is an ad.
    void adMark(const Box& b, SDL_Color c) {
        double t = b.h * 0.2;                  // stroke width
        double aw = b.w * 0.46, gap = b.w * 0.08;
        double bottom = b.y + b.h;
        stroke(b.x + aw / 2, b.y, b.x + t / 2, bottom, t, c);          // A: left leg
        stroke(b.x + aw / 2, b.y, b.x + aw - t / 2, bottom, t, c);     // A: right leg
        circle(b.x + aw / 2, b.y + t * 0.3, t * 0.55, c);              // A: round apex
        stroke(b.x + aw * 0.28, b.y + b.h * 0.66, b.x + aw * 0.72, b.y + b.h * 0.66, t * 0.85, c);  // A: bar
        double dx = b.x + aw + gap, dw = b.w - aw - gap;
        rect({dx, b.y, t, b.h}, c);                                    // D: upright
        double bowlX = dx + dw * 0.35;
        rect({dx, b.y, bowlX - dx, t}, c);                              // D: top
        rect({dx, bottom - t, bowlX - dx, t}, c);                       // D: bottom
        arc(bowlX, b.y + b.h / 2, dw - (bowlX - dx), b.h / 2, t, -kPi / 2, kPi / 2, c);  // D: bowl
    }
    // Diagonal stripes across a box (drawn clipped to it).
    void stripes(const Box& b, double every, SDL_Color c) {
        SDL_Rect clip{int(std::floor(X(b.x))), int(std::floor(Y(b.y))), int(std::ceil(b.w * s_)),
                      int(std::ceil(b.h * s_))};
        SDL_RenderSetClipRect(r_, &clip);
        for (double x = b.x - b.h; x < b.x + b.w; x += every)
            poly({{float(x), float(b.y + b.h)},
                  {float(x + every / 2), float(b.y + b.h)},
                  {float(x + every / 2 + b.h), float(b.y)},
                  {float(x + b.h), float(b.y)}},
                 c);
        SDL_RenderSetClipRect(r_, nullptr);
    }

private:
    float X(double sx) const { return float(ox_ + sx * s_); }
    float Y(double sy) const { return float(oy_ + sy * s_); }
    SDL_Renderer* r_;
    float s_, ox_, oy_;
};

class DemoAds : public AdClient {
public:
    explicit DemoAds(Desktop& d) : d_(d) {
        d_.overlay = [this](SDL_Renderer* r, float s, float ox, float oy) { return draw(r, s, ox, oy); };
        d_.overlayInput = [this](const SDL_Event& e) { return input(e); };
    }
    // It goes before the window it draws into, and leaves nothing of itself behind there.
    ~DemoAds() override {
        d_.overlay = nullptr;
        d_.overlayInput = nullptr;
        if (d_.platform().ads == this) d_.setAds(nullptr);
    }

    bool isSupported() override { return true; }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override {
        return {childDirected, nonPersonalized};
    }
    void showBanner(const std::string& unit, int width, int height, BannerPosition, const AdRequest& r) override {
        log("banner " + quotedText(unit) + " " + std::to_string(width) + "x" + std::to_string(height), r);
        bannerW_ = width;
        bannerH_ = height;
        banner_ = true;
        d_.requestRedraw();
    }
    void loadInterstitial(const std::string& unit, const AdRequest& r) override {
        log("interstitial loaded " + quotedText(unit), r);
        loaded_ = true;
    }
    void showInterstitial() override {
        // Returns at once either way; the placeholder covers the game from the next frame on.
        if (!loaded_ || showing_) return;
        loaded_ = false;
        showing_ = true;
        d_.platform().log->debug("demo ad: interstitial shown");
        d_.requestRedraw();
    }

private:
    void log(const std::string& what, const AdRequest& r) {
        d_.platform().log->debug("demo ad: " + what + (r.childDirected ? " child-directed" : " NOT child-directed") +
                                 (r.nonPersonalized ? " non-personalised" : " PERSONALISED"));
    }

    Box bannerBox() const { return {400 - bannerW_ / 2.0, 0, double(bannerW_), double(bannerH_)}; }

    bool draw(SDL_Renderer* r, float scale, float offX, float offY) {
        Painter p(r, scale, offX, offY);
        if (banner_) drawBanner(p);
        if (showing_) drawInterstitial(p);
        return showing_;
    }

    void drawBanner(Painter& p) {
        Box b = bannerBox();
        p.rect(b, kOutline);
        Box in{b.x + 3, b.y, b.w - 6, b.h - 3};
        p.rect(in, kCream);
        p.stripes(in, 24, kStripe);
        Box badge{in.x + 8, in.y + 8, 62, in.h - 16};
        p.outlined(badge, 8, 2, kSun);
        p.adMark({badge.x + 12, badge.y + 7, badge.w - 24, badge.h - 14}, kOutline);
    }

    void drawInterstitial(Painter& p) {
        p.rect(kStage, kDim);
        p.outlined(kCard, 24, 4, kCream);
        Box inner{kCard.x + 24, kCard.y + 96, kCard.w - 48, kCard.h - 120};
        p.roundRect(inner, 16, kStripe);
        p.stripes({inner.x + 16, inner.y, inner.w - 32, inner.h}, 40, kSun);
        Box badge{400 - 130, kCard.y + 150, 260, 150};
        p.outlined(badge, 24, 4, kCoral);
        p.adMark({badge.x + 50, badge.y + 30, badge.w - 100, badge.h - 60}, kWhite);
        // The close button: a round coral button with a white cross, and its soft shadow.
        p.circle(kCloseX + 3, kCloseY + 5, kCloseR + 3, {0x3d, 0x2c, 0x23, 90});
        p.circle(kCloseX, kCloseY, kCloseR + 3, kOutline);
        p.circle(kCloseX, kCloseY, kCloseR, kCoral);
        double c = kCloseR * 0.42;
        p.stroke(kCloseX - c, kCloseY - c, kCloseX + c, kCloseY + c, 10, kWhite);
        p.stroke(kCloseX - c, kCloseY + c, kCloseX + c, kCloseY - c, 10, kWhite);
    }

    void close() {
        showing_ = false;
        d_.platform().log->debug("demo ad: interstitial closed");
        d_.requestRedraw();
    }

    static bool onClose(Point p) { return std::hypot(p.x - kCloseX, p.y - kCloseY) <= kCloseHitR; }

    Point fingerPoint(const SDL_TouchFingerEvent& f) const {
        int w = 0, h = 0;
        if (d_.window()) SDL_GetWindowSize(d_.window(), &w, &h);
        return d_.windowToStagePoint(double(f.x) * w, double(f.y) * h);
    }

    // A press on a placeholder starts a gesture that is ours to its release: the game sees none of it.
    // While the interstitial is shown every mouse, touch and key event is ours.
    bool input(const SDL_Event& e) {
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID) return showing_ || gesture_ != None;
                return press(Mouse, d_.windowToStagePoint(e.button.x, e.button.y));
            case SDL_FINGERDOWN:
                return press(Finger, fingerPoint(e.tfinger));
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID) return showing_ || gesture_ != None;
                return release(Mouse);
            case SDL_FINGERUP:
                return release(Finger);
            case SDL_MOUSEMOTION:
            case SDL_FINGERMOTION:
            case SDL_MOUSEWHEEL:
                return showing_ || gesture_ != None;
            case SDL_KEYDOWN:
                if (showing_ && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK)) close();
                return showing_;
            case SDL_KEYUP:
            case SDL_TEXTINPUT:
                return showing_;
            default:
                return false;
        }
    }
    enum Gesture { None, Mouse, Finger };
    bool press(Gesture g, Point p) {
        if (showing_) {
            gesture_ = g;
            if (onClose(p)) close();  // at once, on the press
            return true;
        }
        if (banner_ && bannerBox().contains(p.x, p.y)) {
            gesture_ = g;  // a tap on the banner placeholder goes nowhere
            return true;
        }
        return false;
    }
    bool release(Gesture g) {
        bool ours = showing_ || gesture_ != None;
        if (gesture_ == g) gesture_ = None;
        return ours;
    }

    Desktop& d_;
    bool banner_ = false;
    int bannerW_ = 320, bannerH_ = 50;
    bool loaded_ = false, showing_ = false;
    Gesture gesture_ = None;
};

}  // namespace

std::unique_ptr<AdClient> makeDemoAds(Desktop& desktop) { return std::make_unique<DemoAds>(desktop); }

}  // namespace wob
