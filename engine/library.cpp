#include "engine/library.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "engine/parallel.h"
#include "engine/read_file.h"

namespace wob {

// The decoding ahead, shared with the pool's jobs that do it. A job that comes after the library has
// gone finds `stop` set and ends without touching it; the library waits, as it goes, for the jobs
// under way.
struct Library::Loader {
    mutable std::mutex mu;  // guards the library's textures, errors and counts, and all below
    std::condition_variable done;
    std::deque<std::string> queue;  // waiting for a decoder
    std::set<std::string> busy;     // being decoded by a decoder
    unsigned posted = 0;            // decoders posted to the pool and not ended
    unsigned running = 0;           // of those, the ones at work in the library
    bool stop = false;
};

Library::Library(const Manifest& m, std::string contentDir)
    : m_(m), dir_(std::move(contentDir)), loader_(std::make_shared<Loader>()) {}

Library::~Library() {
    std::unique_lock lk(loader_->mu);
    loader_->stop = true;
    loader_->queue.clear();
    loader_->done.wait(lk, [&] { return loader_->running == 0; });
}

ImagePtr Library::decode(const std::string& name) {
    std::string why;
    ImagePtr img = loadPng(dir_ + "/" + name, &why);
    if (!img) {
        {
            std::lock_guard lk(loader_->mu);
            errors.push_back(why);
        }
        img = std::make_shared<Image>(2, 2);  // draws nothing, never crashes
    }
    ready(name, img);
    return img;
}

void Library::ready(const std::string& name, const ImagePtr& img) {
    if (keepPixels.count(name)) img->keepPixelsForComposing();  // whoever draws it leaves its pixels
    if (onDecoded && !neverDrawn.count(name)) onDecoded(img);
}

void Library::adopt(const std::string& name, ImagePtr img) {
    if (!img || decoded(name)) return;
    ready(name, img);
    Loader& L = *loader_;
    std::lock_guard lk(L.mu);
    if (textures_.emplace(name, std::move(img)).second) ++counts_.ahead;
    L.done.notify_all();
}

ImagePtr Library::texture(const BitmapDef& b, std::string* error) {
    std::string name = bakedName(b);
    Loader& L = *loader_;
    std::unique_lock lk(L.mu);
    bool waited = false;
    for (;;) {
        if (auto it = textures_.find(name); it != textures_.end()) {
            if (error && it->second->w == 2 && it->second->h == 2 && !errors.empty()) *error = errors.back();
            return it->second;
        }
        if (!L.busy.count(name)) break;
        if (!waited) ++counts_.waited;
        waited = true;
        L.done.wait(lk);
    }
    // Not there and no thread on it: decoded here, and taken off the queue if it waited there.
    if (auto q = std::find(L.queue.begin(), L.queue.end(), name); q != L.queue.end()) L.queue.erase(q);
    ++counts_.onDemand;
    size_t errs = errors.size();
    lk.unlock();
    ImagePtr img = decode(name);
    lk.lock();
    if (error && errors.size() > errs) *error = errors.back();
    return textures_.emplace(name, img).first->second;
}

void Library::preload() {
    std::set<std::string> all;
    for (auto& [n, s] : m_.symbols)
        if (s.kind == SymbolDef::Bitmap) all.insert(bakedName(s.bitmap));
    load(all);
}

size_t Library::releaseUnused() { return releaseUnusedExcept({}); }

size_t Library::releaseUnusedExcept(const std::set<std::string>& keep) {
    std::lock_guard lk(loader_->mu);
    size_t n = 0;
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.use_count() == 1 && !keep.count(it->first)) {
            n += it->second->bytes();
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    return n;
}

size_t Library::textureBytes() const {
    std::lock_guard lk(loader_->mu);
    size_t n = 0;
    for (auto& [k, t] : textures_) n += t->bytes();
    return n;
}

size_t Library::textureCount() const {
    std::lock_guard lk(loader_->mu);
    return textures_.size();
}

bool Library::decoded(const std::string& name) const {
    std::lock_guard lk(loader_->mu);
    return textures_.count(name) > 0;
}

bool Library::decoding() const {
    std::lock_guard lk(loader_->mu);
    return !loader_->queue.empty() || !loader_->busy.empty();
}

Library::Counts Library::counts() const {
    std::lock_guard lk(loader_->mu);
    return counts_;
}

std::set<std::string> Library::texturesOf(const std::string& symbol) const {
    if (auto it = symbolTextures_.find(symbol); it != symbolTextures_.end()) return it->second;
    std::set<std::string> out;
    std::set<std::string> seen;
    std::vector<std::string> todo{symbol};
    while (!todo.empty()) {
        std::string n = todo.back();
        todo.pop_back();
        if (!seen.insert(n).second) continue;
        const SymbolDef* s = m_.symbol(n);
        if (!s) continue;
        if (s->kind == SymbolDef::Bitmap) out.insert(bakedName(s->bitmap));
        if (s->kind == SymbolDef::Clip)
            for (auto& c : s->clip->children) todo.push_back(c.symbol);
    }
    symbolTextures_[symbol] = out;
    return out;
}

std::set<std::string> Library::texturesOfScreen(const std::string& label,
                                                const std::vector<std::string>& extraSymbols) const {
    std::set<std::string> out;
    auto add = [&](const std::string& sym) {
        auto t = texturesOf(sym);
        out.insert(t.begin(), t.end());
    };
    if (label == "intro") {
        if (!m_.introSymbol.empty()) add(m_.introSymbol);
    } else if (const ScreenDef* s = m_.screen(label)) {
        for (auto& c : s->instances) add(c.symbol);
        auto pos = [&](const std::string& l) { return std::find(m_.timeline.begin(), m_.timeline.end(), l) - m_.timeline.begin(); };
        const auto at = pos(label);
        for (auto& g : m_.globals)
            if (pos(g.first) <= at && at <= pos(g.last)) add(g.instance.symbol);
    }
    for (auto& sym : extraSymbols) add(sym);
    return out;
}

void Library::prefetch(const std::vector<std::string>& names) { enqueue(names, true); }

size_t Library::decodedBytes(const std::string& name) const {
    {
        std::lock_guard lk(loader_->mu);
        if (auto it = textures_.find(name); it != textures_.end()) return size_t(it->second->w) * size_t(it->second->h) * 4;
    }
    if (auto it = sizes_.find(name); it != sizes_.end()) return it->second;
    // A PNG's width and height stand at bytes 16 to 23, in its header chunk.
    size_t bytes = 0;
    struct stat st{};
    std::string why;
    FileCloser file{openPlainFile(dir_ + "/" + name, st, why)};  // never waits on a pipe in its place
    unsigned char h[24];
    if (file.fd >= 0 && ::pread(file.fd, h, 24, 0) == 24 && h[12] == 'I' && h[13] == 'H' && h[14] == 'D' && h[15] == 'R') {
        auto be = [&](int o) { return size_t(h[o]) << 24 | size_t(h[o + 1]) << 16 | size_t(h[o + 2]) << 8 | size_t(h[o + 3]); };
        bytes = be(16) * be(20) * 4;
    }
    sizes_[name] = bytes;
    return bytes;
}

void Library::enqueue(const std::vector<std::string>& names, bool replace) {
    Loader& L = *loader_;
    std::lock_guard lk(L.mu);
    if (L.stop) return;
    // What is still queued from an earlier prefetch and not wanted now is not worth decoding any more.
    const std::set<std::string> named(names.begin(), names.end());
    std::deque<std::string> q;
    for (auto& n : names)
        if (!textures_.count(n) && !L.busy.count(n) && std::find(q.begin(), q.end(), n) == q.end()) q.push_back(n);
    if (!replace)
        for (auto& n : L.queue)
            if (!named.count(n)) q.push_back(n);
    L.queue = std::move(q);
    // Decoders on the pool, up to kDecoders at once; each takes queued names until none is left.
    while (L.posted < kDecoders && L.posted < L.queue.size()) {
        if (!WorkerPool::shared().post([lib = this, loader = loader_] { decodeQueued(lib, *loader); })) break;
        ++L.posted;
    }
    // No decoder can be had (a browser without threads): each is decoded when it is first asked for.
    if (L.posted == 0) L.queue.clear();
}

// A decoder's work, on a worker of the pool: the queued names one after another. `lib` is touched only
// while it has not begun to go.
void Library::decodeQueued(Library* lib, Loader& L) {
    std::unique_lock lk(L.mu);
    if (!L.stop) {
        ++L.running;
        while (!L.stop && !L.queue.empty()) {
            std::string name = L.queue.front();
            L.queue.pop_front();
            if (lib->textures_.count(name) || L.busy.count(name)) continue;
            lib->decodeAndKeep(name, lk);
        }
        --L.running;
    }
    --L.posted;
    L.done.notify_all();
}

void Library::load(const std::set<std::string>& names) {
    std::set<std::string> wanted;
    {
        std::lock_guard lk(loader_->mu);
        for (auto& n : names)
            if (!textures_.count(n)) wanted.insert(n);
    }
    if (wanted.empty()) return;
    // The largest first: the last to finish is then a small one.
    std::vector<std::string> order(wanted.begin(), wanted.end());
    std::stable_sort(order.begin(), order.end(), [&](auto& a, auto& b) { return decodedBytes(a) > decodedBytes(b); });
    if (wanted.size() > 1) enqueue(order, false);
    // This thread helps: whatever no thread has taken yet it decodes itself, then waits for the rest.
    Loader& L = *loader_;
    std::unique_lock lk(L.mu);
    for (;;) {
        std::string mine;
        bool pending = false;
        for (auto& n : order) {
            if (textures_.count(n)) continue;
            if (L.busy.count(n)) {
                pending = true;
                continue;
            }
            mine = n;
            break;
        }
        if (mine.empty()) {
            if (!pending) break;
            L.done.wait(lk);
            continue;
        }
        if (auto q = std::find(L.queue.begin(), L.queue.end(), mine); q != L.queue.end()) L.queue.erase(q);
        decodeAndKeep(mine, lk);
    }
}

// With the loader's lock held in `lk`: decodes `name` without it (others see it busy meanwhile), then
// keeps it and tells whoever waits.
void Library::decodeAndKeep(const std::string& name, std::unique_lock<std::mutex>& lk) {
    Loader& L = *loader_;
    L.busy.insert(name);
    lk.unlock();
    ImagePtr img = decode(name);
    lk.lock();
    textures_.emplace(name, std::move(img));
    L.busy.erase(name);
    ++counts_.ahead;
    L.done.notify_all();
}

ObjPtr Library::create(const std::string& symbol) {
    const SymbolDef* s = m_.symbol(symbol);
    if (!s) return nullptr;
    ObjPtr obj;
    switch (s->kind) {
        case SymbolDef::Bitmap: {
            ImagePtr img = texture(s->bitmap);
            obj = std::make_shared<Bitmap>(img, s->bitmap.regX, s->bitmap.regY, kContentScale * s->bitmap.resolution);
            break;
        }
        case SymbolDef::Clip: {
            auto c = std::make_shared<Clip>(s->clip, this);
            c->setSymbol(symbol);
            c->init();
            obj = c;
            break;
        }
        case SymbolDef::Text: {
            auto t = std::make_shared<TextField>();
            t->setText(s->text);
            obj = t;
            break;
        }
        case SymbolDef::Box:
            obj = std::make_shared<Box>(Rect{-s->box.regX, -s->box.regY, s->box.w, s->box.h});
            break;
    }
    obj->setSymbol(symbol);
    if (auto it = onCreate.find(symbol); it != onCreate.end() && it->second) it->second(*obj);
    return obj;
}

}  // namespace wob
