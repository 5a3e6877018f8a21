#include "engine/manifest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/read_file.h"

namespace wob {

using json = nlohmann::json;

namespace {

// No family of designed content is anywhere near this large; a bigger one is a broken manifest.
constexpr int kMaxFamily = 1000;
// Every number a manifest gives (a position, a scale, a frame) lies well within this: nothing on an
// 800 x 480 stage needs more, and sums and products of such numbers stay exact and far from overflow.
constexpr double kMaxMagnitude = 1e6;
// What one symbol may make when it is shown, all the way down, and how deep its clips may hold each
// other: far beyond the largest screen of the game (a few hundred objects, a few levels).
constexpr double kMaxObjects = 100000;
constexpr int kMaxDepth = 32;
// A manifest file is a few hundred kilobytes at most.
constexpr size_t kMaxManifestBytes = size_t(8) << 20;
// What the families and "each" lists of a whole manifest may expand to, in bytes of JSON copied: the
// game's own manifest expands to about a megabyte.
constexpr size_t kMaxExpandedBytes = size_t(64) << 20;

struct Failure {
    std::string msg;
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// Replaces a placeholder ({N}, {K}) in every string of a JSON value, keys included.
json substitute(const json& j, const std::string& ph, int n) {
    std::string v = std::to_string(n);
    if (j.is_string()) return replaceAll(j.get<std::string>(), ph, v);
    if (j.is_array()) {
        json out = json::array();
        for (auto& e : j) out.push_back(substitute(e, ph, n));
        return out;
    }
    if (j.is_object()) {
        json out = json::object();
        for (auto it = j.begin(); it != j.end(); ++it) out[replaceAll(it.key(), ph, v)] = substitute(it.value(), ph, n);
        return out;
    }
    return j;
}

// Reads typed fields with messages that say where and what was expected.
struct Reader {
    std::string file;
    size_t* expanded = nullptr;  // what the manifest's families have copied so far, in bytes
    // Counts `copies` copies of `body` before they are made: a family of many members of a large
    // body is refused before it takes the memory.
    void expand(const std::string& where, size_t copies, const json& body) const {
        if (!expanded || copies == 0) return;
        *expanded += copies * body.dump().size();
        if (*expanded > kMaxExpandedBytes) fail(where, "the manifest expands to more than " + sizeText(kMaxExpandedBytes));
    }
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw Failure{file + ": " + where + ": " + what};
    }
    const json& obj(const json& j, const std::string& where) const {
        if (!j.is_object()) fail(where, "expected an object");
        return j;
    }
    double num(const json& j, const char* key, const std::string& where, double def, bool required = false) const {
        if (!j.contains(key)) {
            if (required) fail(where, std::string("missing \"") + key + "\" (a number)");
            return def;
        }
        if (!j[key].is_number()) fail(where + "." + key, "expected a number");
        const double d = j[key].get<double>();
        if (!(std::fabs(d) <= kMaxMagnitude)) fail(where + "." + key, "expected a number between -1000000 and 1000000");
        return d;
    }
    int integer(const json& j, const char* key, const std::string& where, int def, bool required = false) const {
        double d = num(j, key, where, def, required);
        if (d != std::floor(d)) fail(where + "." + key, "expected a whole number");
        if (j.contains(key) && (d < -1e6 || d > 1e6))
            fail(where + "." + key, "expected a whole number between -1000000 and 1000000");
        return int(d);
    }
    std::string str(const json& j, const char* key, const std::string& where, const std::string& def = "",
                    bool required = false) const {
        if (!j.contains(key)) {
            if (required) fail(where, std::string("missing \"") + key + "\" (a string)");
            return def;
        }
        if (!j[key].is_string()) fail(where + "." + key, "expected a string");
        return j[key].get<std::string>();
    }
    bool boolean(const json& j, const char* key, const std::string& where, bool def) const {
        if (!j.contains(key)) return def;
        if (!j[key].is_boolean()) fail(where + "." + key, "expected true or false");
        return j[key].get<bool>();
    }
    std::pair<double, double> pair(const json& j, const char* key, const std::string& where, std::pair<double, double> def) const {
        if (!j.contains(key)) return def;
        const json& v = j[key];
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number() ||
            !(std::fabs(v[0].get<double>()) <= kMaxMagnitude && std::fabs(v[1].get<double>()) <= kMaxMagnitude))
            fail(where + "." + key, "expected [x, y], each between -1000000 and 1000000");
        return {v[0].get<double>(), v[1].get<double>()};
    }
};

Ease easeNamed(const Reader& r, const std::string& name, const std::string& where) {
    if (name == "linear") return Ease::Linear;
    if (name == "in") return Ease::QuadIn;
    if (name == "out") return Ease::QuadOut;
    if (name == "inout") return Ease::QuadInOut;
    r.fail(where, "unknown ease \"" + name + "\" (linear, in, out, inout)");
}

ClipChildDef readChild(const Reader& r, const json& j, const std::string& where, bool instance) {
    r.obj(j, where);
    ClipChildDef c;
    c.symbol = r.str(j, "symbol", where, "", true);
    c.name = r.str(j, "name", where);
    c.x = r.num(j, "x", where, 0);
    c.y = r.num(j, "y", where, 0);
    double s = r.num(j, "scale", where, 1);
    c.sx = r.num(j, "sx", where, s);
    c.sy = r.num(j, "sy", where, s);
    c.rot = r.num(j, "rot", where, 0);
    c.alpha = r.num(j, "alpha", where, 1);
    c.visible = r.boolean(j, "visible", where, true);
    c.mouse = r.boolean(j, "mouse", where, true);
    c.frame = r.integer(j, "frame", where, 1);
    if (!instance) {
        c.from = r.integer(j, "from", where, 1);
        c.to = r.integer(j, "to", where, 1 << 30);
        if (j.contains("keys")) {
            if (!j["keys"].is_array()) r.fail(where + ".keys", "expected a list of keys");
            int i = 0;
            for (auto& k : j["keys"]) {
                std::string kw = where + ".keys[" + std::to_string(i++) + "]";
                r.obj(k, kw);
                KeyFrame kf;
                kf.f = r.integer(k, "f", kw, 1, true);
                auto opt = [&](const char* key) -> std::optional<double> {
                    if (!k.contains(key)) return std::nullopt;
                    return r.num(k, key, kw, 0);
                };
                kf.x = opt("x"); kf.y = opt("y"); kf.sx = opt("sx"); kf.sy = opt("sy");
                kf.rot = opt("rot"); kf.alpha = opt("alpha");
                if (k.contains("scale")) kf.sx = kf.sy = r.num(k, "scale", kw, 1);
                kf.ease = easeNamed(r, r.str(k, "ease", kw, "linear"), kw + ".ease");
                c.keys.push_back(kf);
            }
            std::sort(c.keys.begin(), c.keys.end(), [](auto& a, auto& b) { return a.f < b.f; });
        }
    }
    return c;
}

// Expands `"each": [A, B]` instances.
std::vector<json> expandEach(const Reader& r, const json& list, const std::string& where) {
    if (!list.is_array()) r.fail(where, "expected a list");
    std::vector<json> out;
    int i = 0;
    for (auto& e : list) {
        std::string w = where + "[" + std::to_string(i++) + "]";
        if (e.is_object() && e.contains("each")) {
            auto& ea = e["each"];
            // Both ends are looked at as they are written, before any arithmetic on them.
            auto whole = [](const json& n) {
                return n.is_number_integer() && std::fabs(n.get<double>()) <= kMaxMagnitude;
            };
            if (!ea.is_array() || ea.size() != 2 || !whole(ea[0]) || !whole(ea[1]))
                r.fail(w + ".each", "expected [first, last], whole numbers between -1000000 and 1000000");
            const int first = int(ea[0].get<double>()), last = int(ea[1].get<double>());
            if (last - first >= kMaxFamily) r.fail(w + ".each", "more than " + std::to_string(kMaxFamily) + " instances");
            json base = e;
            base.erase("each");
            r.expand(w, size_t(std::max(0, last - first + 1)), base);
            for (int k = first; k <= last; ++k) out.push_back(substitute(base, "{K}", k));
        } else {
            out.push_back(e);
        }
    }
    return out;
}

void readSymbol(Manifest& m, const Reader& r, const std::string& name, const json& j) {
    std::string where = "symbols." + name;
    r.obj(j, where);
    if (m.symbols.count(name)) r.fail(where, "symbol defined twice (also in " + m.symbols[name].file + ")");
    SymbolDef s;
    s.name = name;
    s.file = r.file;
    std::string kind = r.str(j, "kind", where, "", true);
    if (kind == "bitmap") {
        s.kind = SymbolDef::Bitmap;
        s.bitmap.svg = r.str(j, "svg", where, "", true);
        auto reg = r.pair(j, "reg", where, {0, 0});
        s.bitmap.scale = r.num(j, "scale", where, 1);
        if (!(s.bitmap.scale > 0 && s.bitmap.scale <= 100)) r.fail(where + ".scale", "expected a number above 0, at most 100");
        s.bitmap.resolution = r.num(j, "resolution", where, 1);
        if (!(s.bitmap.resolution > 0 && s.bitmap.resolution <= 4))
            r.fail(where + ".resolution", "expected a number above 0, at most 4");
        if (j.contains("view")) {
            const json& v = j["view"];
            if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](auto& n) { return n.is_number(); }) ||
                !(v[2].get<double>() > 0 && v[3].get<double>() > 0 && v[2].get<double>() <= 8192 && v[3].get<double>() <= 8192) ||
                !(std::fabs(v[0].get<double>()) <= kMaxMagnitude && std::fabs(v[1].get<double>()) <= kMaxMagnitude))
                r.fail(where + ".view", "expected [x, y, width, height] with a positive width and height");
            s.bitmap.view = Rect{v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
        }
        s.bitmap.regX = reg.first * s.bitmap.scale;
        s.bitmap.regY = reg.second * s.bitmap.scale;
    } else if (kind == "clip") {
        s.kind = SymbolDef::Clip;
        auto def = std::make_shared<ClipDef>();
        def->name = name;
        def->frames = r.integer(j, "frames", where, 1);
        if (def->frames < 1) r.fail(where + ".frames", "expected at least 1 frame");
        def->autoplay = r.boolean(j, "autoplay", where, false);
        def->loop = r.boolean(j, "loop", where, true);
        if (j.contains("labels")) {
            if (!j["labels"].is_object()) r.fail(where + ".labels", "expected an object of label: frame");
            for (auto it = j["labels"].begin(); it != j["labels"].end(); ++it) {
                if (!it.value().is_number_integer() || !(it.value().get<double>() >= 1 && it.value().get<double>() <= def->frames))
                    r.fail(where + ".labels." + it.key(), "expected a frame number from 1 to " + std::to_string(def->frames));
                def->labels[it.key()] = int(it.value().get<double>());
            }
        }
        if (j.contains("children")) {
            auto kids = expandEach(r, j["children"], where + ".children");
            for (size_t i = 0; i < kids.size(); ++i)
                def->children.push_back(readChild(r, kids[i], where + ".children[" + std::to_string(i) + "]", false));
        }
        s.clip = def;
    } else if (kind == "text") {
        s.kind = SymbolDef::Text;
        s.text = r.str(j, "text", where);
    } else if (kind == "box") {
        s.kind = SymbolDef::Box;
        s.box.w = r.num(j, "w", where, 0, true);
        s.box.h = r.num(j, "h", where, 0, true);
        if (s.box.w < 0 || s.box.h < 0) r.fail(where, "expected a box of no negative size");
        auto reg = r.pair(j, "reg", where, {0, 0});
        s.box.regX = reg.first;
        s.box.regY = reg.second;
    } else {
        r.fail(where + ".kind", "expected \"bitmap\", \"clip\", \"text\" or \"box\", not \"" + kind + "\"");
    }
    m.symbols[name] = std::move(s);
}

// Runs `fn` for each member of a family (a key or label with {N} and from/to) or once.
template <class Fn>
void forFamily(const Reader& r, const json& j, const std::string& where, Fn fn) {
    if (j.is_object() && j.contains("from") && j.contains("to") &&
        (j.dump().find("{N}") != std::string::npos)) {
        int a = r.integer(j, "from", where, 1), b = r.integer(j, "to", where, 1);
        if (b < a) r.fail(where, "family ends before it begins");
        if (b - a >= kMaxFamily) r.fail(where, "family has more than " + std::to_string(kMaxFamily) + " members");
        r.expand(where, size_t(b - a + 1), j);
        for (int n = a; n <= b; ++n) {
            json e = substitute(j, "{N}", n);
            e.erase("from");
            e.erase("to");
            fn(e, n);
        }
    } else {
        fn(j, 0);
    }
}

void readFragment(Manifest& m, const std::string& file, const json& doc, size_t& expanded) {
    Reader r{file, &expanded};
    r.obj(doc, "top");
    if (doc.contains("symbols")) {
        const json& syms = doc["symbols"];
        r.obj(syms, "symbols");
        for (auto it = syms.begin(); it != syms.end(); ++it) {
            std::string key = it.key();
            json body = it.value();
            if (key.find("{N}") != std::string::npos) {
                r.obj(body, "symbols." + key);
                int a = r.integer(body, "from", "symbols." + key, 1, true), b = r.integer(body, "to", "symbols." + key, 1, true);
                if (b - a >= kMaxFamily) r.fail("symbols." + key, "family has more than " + std::to_string(kMaxFamily) + " members");
                body.erase("from");
                body.erase("to");
                r.expand("symbols." + key, size_t(std::max(0, b - a + 1)), body);
                for (int n = a; n <= b; ++n) readSymbol(m, r, replaceAll(key, "{N}", std::to_string(n)), substitute(body, "{N}", n));
            } else {
                readSymbol(m, r, key, body);
            }
        }
    }
    if (doc.contains("screens")) {
        if (!doc["screens"].is_array()) r.fail("screens", "expected a list of screens");
        int i = 0;
        for (auto& sj : doc["screens"]) {
            std::string where = "screens[" + std::to_string(i++) + "]";
            r.obj(sj, where);
            forFamily(r, sj, where, [&](const json& e, int) {
                ScreenDef s;
                s.label = r.str(e, "label", where, "", true);
                s.file = file;
                std::string w = where + "(" + s.label + ")";
                if (m.screens.count(s.label)) r.fail(w, "screen \"" + s.label + "\" defined twice");
                if (e.contains("instances")) {
                    auto list = expandEach(r, e["instances"], w + ".instances");
                    std::set<std::string> names;
                    for (size_t k = 0; k < list.size(); ++k) {
                        auto c = readChild(r, list[k], w + ".instances[" + std::to_string(k) + "]", true);
                        if (!c.name.empty() && !names.insert(c.name).second)
                            r.fail(w + ".instances[" + std::to_string(k) + "]", "instance name \"" + c.name + "\" used twice");
                        s.instances.push_back(std::move(c));
                    }
                }
                m.screens[s.label] = std::move(s);
            });
        }
    }
    if (doc.contains("globals")) {
        if (!doc["globals"].is_array()) r.fail("globals", "expected a list");
        int i = 0;
        for (auto& gj : doc["globals"]) {
            std::string where = "globals[" + std::to_string(i++) + "]";
            GlobalDef g;
            g.instance = readChild(r, gj, where, true);
            g.first = r.str(gj, "first", where, "", true);
            g.last = r.str(gj, "last", where, "", true);
            g.file = file;
            m.globals.push_back(std::move(g));
        }
    }
    if (doc.contains("sounds")) {
        r.obj(doc["sounds"], "sounds");
        for (auto it = doc["sounds"].begin(); it != doc["sounds"].end(); ++it) {
            if (!it.value().is_string()) r.fail("sounds." + it.key(), "expected the recipe's path");
            m.sounds[it.key()] = it.value().get<std::string>();
        }
    }
}

json parseJson(const std::string& file, const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // Syntax errors, and numbers too large to hold, are both refusals.
        throw Failure{file + ": not valid JSON: " + e.what()};
    }
}

// Showing a clip makes everything it holds, all the way down. Clips that hold each other in a ring
// would never end, clips nested deeper than any design would run the stack down, and a few clips that
// each hold many of the next would make more than memory holds: each is refused, naming the clips.
class Nesting {
public:
    explicit Nesting(const Manifest& m) : m_(m) {}
    void check() {
        for (auto& [n, s] : m_.symbols) made(n);
        for (auto& [l, s] : m_.screens) {
            double total = 0;
            for (auto& c : s.instances) total += made(c.symbol);
            if (total > kMaxObjects) throw Failure{s.file + ": screen " + l + ": makes more than " + count() + " objects"};
        }
    }

private:
    static std::string count() { return std::to_string(int(kMaxObjects)); }
    // How many objects showing `name` makes (references are checked before).
    double made(const std::string& name) {
        if (auto it = done_.find(name); it != done_.end()) return it->second;
        const SymbolDef& s = m_.symbols.at(name);
        if (s.kind != SymbolDef::Clip) return done_[name] = 1;
        if (auto at = std::find(path_.begin(), path_.end(), name); at != path_.end()) {
            std::string ring;
            for (auto p = at; p != path_.end(); ++p) ring += *p + " > ";
            throw Failure{s.file + ": symbols." + name + ": clips hold each other in a ring (" + ring + name + ")"};
        }
        if (int(path_.size()) >= kMaxDepth)
            throw Failure{s.file + ": symbols." + name + ": clips held inside each other more than " +
                          std::to_string(kMaxDepth) + " deep (from " + path_.front() + ")"};
        path_.push_back(name);
        double total = 1;
        for (auto& c : s.clip->children) {
            total += made(c.symbol);
            if (total > kMaxObjects) throw Failure{s.file + ": symbols." + name + ": makes more than " + count() + " objects"};
        }
        path_.pop_back();
        return done_[name] = total;
    }
    const Manifest& m_;
    std::map<std::string, double> done_;
    std::vector<std::string> path_;
};

void checkReferences(const Manifest& m) {
    auto need = [&](const std::string& sym, const std::string& file, const std::string& where) {
        if (!m.symbols.count(sym)) throw Failure{file + ": " + where + ": unknown symbol \"" + sym + "\""};
    };
    for (auto& [n, s] : m.symbols)
        if (s.kind == SymbolDef::Clip)
            for (size_t i = 0; i < s.clip->children.size(); ++i) {
                need(s.clip->children[i].symbol, s.file, "symbols." + n + ".children[" + std::to_string(i) + "]");
            }
    for (auto& [l, s] : m.screens)
        for (size_t i = 0; i < s.instances.size(); ++i)
            need(s.instances[i].symbol, s.file, "screen " + l + ".instances[" + std::to_string(i) + "]");
    for (auto& g : m.globals) {
        need(g.instance.symbol, g.file, "global " + g.instance.name);
        for (auto* l : {&g.first, &g.last})
            if (std::find(m.timeline.begin(), m.timeline.end(), *l) == m.timeline.end())
                throw Failure{g.file + ": global " + g.instance.name + ": unknown screen \"" + *l + "\""};
    }
    for (auto& [l, s] : m.screens)
        if (std::find(m.timeline.begin(), m.timeline.end(), l) == m.timeline.end())
            throw Failure{s.file + ": screen \"" + l + "\" is not in the timeline"};
    for (auto& l : m.timeline)
        if (!m.screens.count(l)) throw Failure{"manifest: timeline: screen \"" + l + "\" has no content defined"};
    if (!m.introSymbol.empty()) need(m.introSymbol, "manifest", "intro");
    Nesting(m).check();
}

}  // namespace

namespace {

// The text of a manifest file by its name; throws a Failure naming the file when there is none.
using FileText = std::function<std::string(const std::string& name)>;

// An include names a file of the content folder by a relative path that never climbs out of it.
bool insideName(const std::string& f) {
    if (f.empty() || f[0] == '/' || f.find('\0') != std::string::npos || f.find('\\') != std::string::npos) return false;
    size_t from = 0;
    for (;;) {
        const size_t slash = f.find('/', from);
        const std::string part = f.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

std::optional<Manifest> parseFrom(const FileText& text, const std::string& root, std::string* error) {
    try {
        json doc = parseJson(root, text(root));
        size_t expanded = 0;
        Reader r{root, &expanded};
        r.obj(doc, "top");
        Manifest m;
        if (doc.contains("intro")) {
            r.obj(doc["intro"], "intro");
            m.introSymbol = r.str(doc["intro"], "symbol", "intro", "", true);
            m.introFrames = r.integer(doc["intro"], "frames", "intro", 1, true);
            if (m.introFrames < 1) r.fail("intro.frames", "expected at least 1 frame");
        }
        if (!doc.contains("timeline") || !doc["timeline"].is_array()) r.fail("timeline", "expected a list of screen labels");
        int i = 0;
        for (auto& e : doc["timeline"]) {
            std::string where = "timeline[" + std::to_string(i++) + "]";
            if (e.is_string()) {
                m.timeline.push_back(e.get<std::string>());
                continue;
            }
            r.obj(e, where);
            forFamily(r, e, where, [&](const json& x, int) { m.timeline.push_back(r.str(x, "label", where, "", true)); });
        }
        std::set<std::string> seen;
        for (auto& l : m.timeline)
            if (!seen.insert(l).second) r.fail("timeline", "screen \"" + l + "\" listed twice");
        readFragment(m, root, doc, expanded);
        if (doc.contains("include")) {
            if (!doc["include"].is_array()) r.fail("include", "expected a list of files");
            std::set<std::string> included{root};
            for (auto& inc : doc["include"]) {
                if (!inc.is_string()) r.fail("include", "expected file names");
                std::string f = inc.get<std::string>();
                if (!insideName(f))
                    r.fail("include", "\"" + f + "\" is not a file inside the content folder (a relative path without ..)");
                if (!included.insert(f).second) r.fail("include", "\"" + f + "\" included twice");
                readFragment(m, f, parseJson(f, text(f)), expanded);
            }
        }
        checkReferences(m);
        return m;
    } catch (const Failure& f) {
        if (error) *error = f.msg;
        return std::nullopt;
    }
}

}  // namespace

std::optional<Manifest> parseManifest(const std::map<std::string, std::string>& files, const std::string& root,
                                      std::string* error) {
    return parseFrom(
        [&](const std::string& f) {
            auto it = files.find(f);
            if (it == files.end()) throw Failure{f + ": file not found"};
            return it->second;
        },
        root, error);
}

std::optional<Manifest> loadManifest(const std::string& rootPath, std::string* error) {
    const std::string dir = rootPath.substr(0, rootPath.find_last_of('/') + 1);
    const std::string rootName = rootPath.substr(dir.size());
    // The folder as the system names it, for what an include's links lead to.
    std::string realDir;
    if (char* r = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr)) {
        realDir = r;
        std::free(r);
    }
    return parseFrom(
        [&](const std::string& f) {
            const std::string path = dir + f;
            if (f != rootName) {
                char* r = ::realpath(path.c_str(), nullptr);
                const std::string real = r ? r : "";
                std::free(r);
                if (r && (realDir.empty() || real.compare(0, realDir.size() + 1, realDir + "/") != 0))
                    throw Failure{f + ": leads outside the content folder"};
            }
            std::string text, why;
            if (!readFile(path, text, &why, kMaxManifestBytes)) throw Failure{(f == rootName ? rootPath : f) + ": " + why};
            return text;
        },
        rootName, error);
}

std::string bakedName(const std::string& svg, double pixelScale, const std::optional<Rect>& view) {
    std::string base = svg;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".svg") == 0) base.resize(base.size() - 4);
    base += "@" + std::to_string(int(std::lround(pixelScale * 100)));
    if (view)
        for (double v : {view->x, view->y, view->w, view->h}) base += "_" + std::to_string(int(std::lround(v)));
    return base + ".png";
}

std::string bakedName(const BitmapDef& b) { return bakedName(b.svg, b.pixelScale(), b.view); }

std::vector<BakeJob> bakeJobs(const Manifest& m) {
    std::vector<BakeJob> out;
    std::set<std::string> seen;
    for (auto& [n, s] : m.symbols) {
        if (s.kind != SymbolDef::Bitmap) continue;
        std::string name = bakedName(s.bitmap);
        if (seen.insert(name).second) out.push_back({s.bitmap.svg, s.bitmap.pixelScale(), name, s.bitmap.view});
    }
    return out;
}

int screenFrame(const Manifest& m, const std::string& label) {
    for (size_t i = 0; i < m.timeline.size(); ++i)
        if (m.timeline[i] == label) return std::max(0, m.introFrames) + int(i) + 1;
    return 0;
}

std::string surroundSymbol(const Manifest& m, const std::string& label) {
    const std::vector<ClipChildDef>* instances = nullptr;
    if (label == "intro") {
        const SymbolDef* intro = m.symbol(m.introSymbol);
        if (intro && intro->kind == SymbolDef::Clip && intro->clip) instances = &intro->clip->children;
    } else if (const ScreenDef* s = m.screen(label)) {
        instances = &s->instances;
    }
    if (!instances) return "";
    for (const ClipChildDef& c : *instances) {
        const std::string wide = c.symbol + "_wide";
        if (const SymbolDef* w = m.symbol(wide); w && w->kind == SymbolDef::Bitmap) return wide;
    }
    return "";
}

std::shared_ptr<ClipDef> buildRootTimeline(const Manifest& m) {
    auto def = std::make_shared<ClipDef>();
    def->name = "root";
    int intro = std::max(0, m.introFrames);
    def->frames = intro + int(m.timeline.size());
    if (!m.introSymbol.empty() && intro > 0) {
        ClipChildDef c;
        c.symbol = m.introSymbol;
        c.name = "intro";
        c.from = 1;
        c.to = intro;
        c.mouse = false;
        def->children.push_back(c);
    }
    for (size_t i = 0; i < m.timeline.size(); ++i) {
        int f = intro + int(i) + 1;
        def->labels[m.timeline[i]] = f;
        for (auto c : m.screens.at(m.timeline[i]).instances) {
            c.from = c.to = f;
            def->children.push_back(c);
        }
    }
    for (auto& g : m.globals) {
        ClipChildDef c = g.instance;
        c.from = def->labels[g.first];
        c.to = def->labels[g.last];
        def->children.push_back(c);
    }
    return def;
}


}  // namespace wob
