// Reading the manifest's JSON into its definitions: typed fields whose faults name the file, the place
// and what was expected; families ({N} with from and to) and "each" lists, expanded within bounds; the
// symbols, screens, globals and sounds of each file; the root's intro, timeline and included files.
#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/manifest_parts.h"
#include "engine/read_file.h"

namespace wob {

using json = nlohmann::json;

namespace {

using Failure = ManifestFailure;

// No family of designed content is anywhere near this large; a bigger one is a broken manifest.
constexpr int kMaxFamily = 1000;
// Every number a manifest gives (a position, a scale, a frame) lies well within this: nothing on an
// 800 x 480 stage needs more, and sums and products of such numbers stay exact and far from overflow.
constexpr double kMaxMagnitude = 1e6;
// What the families and "each" lists of a whole manifest may expand to, in bytes of JSON copied: the
// game's own manifest expands to about a megabyte.
constexpr size_t kMaxExpandedBytes = size_t(64) << 20;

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

// A keyframe list, in frame order.
std::vector<KeyFrame> readKeys(const Reader& r, const json& keys, const std::string& where) {
    if (!keys.is_array()) r.fail(where + ".keys", "expected a list of keys");
    std::vector<KeyFrame> out;
    int i = 0;
    for (auto& k : keys) {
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
        out.push_back(kf);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.f < b.f; });
    return out;
}

// A clip's child (shown from one frame to another, perhaps moved by keyframes) or, as an `instance`,
// what a screen or a global places.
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
        if (j.contains("keys")) c.keys = readKeys(r, j["keys"], where);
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

BitmapDef readBitmap(const Reader& r, const json& j, const std::string& where) {
    BitmapDef b;
    b.svg = r.str(j, "svg", where, "", true);
    auto reg = r.pair(j, "reg", where, {0, 0});
    b.scale = r.num(j, "scale", where, 1);
    if (!(b.scale > 0 && b.scale <= 100)) r.fail(where + ".scale", "expected a number above 0, at most 100");
    b.resolution = r.num(j, "resolution", where, 1);
    if (!(b.resolution > 0 && b.resolution <= 4))
        r.fail(where + ".resolution", "expected a number above 0, at most 4");
    if (j.contains("view")) {
        const json& v = j["view"];
        if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](auto& n) { return n.is_number(); }) ||
            !(v[2].get<double>() > 0 && v[3].get<double>() > 0 && v[2].get<double>() <= 8192 && v[3].get<double>() <= 8192) ||
            !(std::fabs(v[0].get<double>()) <= kMaxMagnitude && std::fabs(v[1].get<double>()) <= kMaxMagnitude))
            r.fail(where + ".view", "expected [x, y, width, height] with a positive width and height");
        b.view = Rect{v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
    }
    b.regX = reg.first * b.scale;
    b.regY = reg.second * b.scale;
    return b;
}

std::shared_ptr<ClipDef> readClip(const Reader& r, const std::string& name, const json& j, const std::string& where) {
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
    return def;
}

BoxDef readBox(const Reader& r, const json& j, const std::string& where) {
    BoxDef b;
    b.w = r.num(j, "w", where, 0, true);
    b.h = r.num(j, "h", where, 0, true);
    if (b.w < 0 || b.h < 0) r.fail(where, "expected a box of no negative size");
    auto reg = r.pair(j, "reg", where, {0, 0});
    b.regX = reg.first;
    b.regY = reg.second;
    return b;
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
        s.bitmap = readBitmap(r, j, where);
    } else if (kind == "clip") {
        s.kind = SymbolDef::Clip;
        s.clip = readClip(r, name, j, where);
    } else if (kind == "text") {
        s.kind = SymbolDef::Text;
        s.text = r.str(j, "text", where);
    } else if (kind == "box") {
        s.kind = SymbolDef::Box;
        s.box = readBox(r, j, where);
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

// A family of symbols: a name with {N}, and from and to (both required), one symbol a member.
void readSymbolFamily(Manifest& m, const Reader& r, const std::string& key, json body) {
    r.obj(body, "symbols." + key);
    int a = r.integer(body, "from", "symbols." + key, 1, true), b = r.integer(body, "to", "symbols." + key, 1, true);
    if (b - a >= kMaxFamily) r.fail("symbols." + key, "family has more than " + std::to_string(kMaxFamily) + " members");
    body.erase("from");
    body.erase("to");
    r.expand("symbols." + key, size_t(std::max(0, b - a + 1)), body);
    for (int n = a; n <= b; ++n) readSymbol(m, r, replaceAll(key, "{N}", std::to_string(n)), substitute(body, "{N}", n));
}

void readSymbols(Manifest& m, const Reader& r, const json& symbols) {
    r.obj(symbols, "symbols");
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        if (it.key().find("{N}") != std::string::npos)
            readSymbolFamily(m, r, it.key(), it.value());
        else
            readSymbol(m, r, it.key(), it.value());
    }
}

// One screen, alone or a member of a family; `where` is its place in the list.
void readScreen(Manifest& m, const Reader& r, const json& e, const std::string& where) {
    ScreenDef s;
    s.label = r.str(e, "label", where, "", true);
    s.file = r.file;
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
}

void readScreens(Manifest& m, const Reader& r, const json& screens) {
    if (!screens.is_array()) r.fail("screens", "expected a list of screens");
    int i = 0;
    for (auto& sj : screens) {
        std::string where = "screens[" + std::to_string(i++) + "]";
        r.obj(sj, where);
        forFamily(r, sj, where, [&](const json& e, int) { readScreen(m, r, e, where); });
    }
}

// Instances kept in place from one screen of the timeline to another.
void readGlobals(Manifest& m, const Reader& r, const json& globals) {
    if (!globals.is_array()) r.fail("globals", "expected a list");
    int i = 0;
    for (auto& gj : globals) {
        std::string where = "globals[" + std::to_string(i++) + "]";
        GlobalDef g;
        g.instance = readChild(r, gj, where, true);
        g.first = r.str(gj, "first", where, "", true);
        g.last = r.str(gj, "last", where, "", true);
        g.file = r.file;
        m.globals.push_back(std::move(g));
    }
}

void readSounds(Manifest& m, const Reader& r, const json& sounds) {
    r.obj(sounds, "sounds");
    for (auto it = sounds.begin(); it != sounds.end(); ++it) {
        if (!it.value().is_string()) r.fail("sounds." + it.key(), "expected the recipe's path");
        m.sounds[it.key()] = it.value().get<std::string>();
    }
}

// What one file of the manifest, the root or an included one, defines.
void readFragment(Manifest& m, const std::string& file, const json& doc, size_t& expanded) {
    Reader r{file, &expanded};
    r.obj(doc, "top");
    if (doc.contains("symbols")) readSymbols(m, r, doc["symbols"]);
    if (doc.contains("screens")) readScreens(m, r, doc["screens"]);
    if (doc.contains("globals")) readGlobals(m, r, doc["globals"]);
    if (doc.contains("sounds")) readSounds(m, r, doc["sounds"]);
}

json parseJson(const std::string& file, const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // Syntax errors, and numbers too large to hold, are both refusals.
        throw Failure{file + ": not valid JSON: " + e.what()};
    }
}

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

void readIntro(Manifest& m, const Reader& r, const json& intro) {
    r.obj(intro, "intro");
    m.introSymbol = r.str(intro, "symbol", "intro", "", true);
    m.introFrames = r.integer(intro, "frames", "intro", 1, true);
    if (m.introFrames < 1) r.fail("intro.frames", "expected at least 1 frame");
}

// The screens' labels in order, each a label or a family of them, and each listed once.
void readTimeline(Manifest& m, const Reader& r, const json& doc) {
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
}

// The files the root includes, in turn: each name is looked at before its file is read.
void readIncludes(Manifest& m, const Reader& r, const json& includes, const ManifestText& text) {
    if (!includes.is_array()) r.fail("include", "expected a list of files");
    std::set<std::string> included{r.file};
    for (auto& inc : includes) {
        if (!inc.is_string()) r.fail("include", "expected file names");
        std::string f = inc.get<std::string>();
        if (!insideName(f))
            r.fail("include", "\"" + f + "\" is not a file inside the content folder (a relative path without ..)");
        if (!included.insert(f).second) r.fail("include", "\"" + f + "\" included twice");
        readFragment(m, f, parseJson(f, text(f)), *r.expanded);
    }
}

}  // namespace

Manifest readManifest(const ManifestText& text, const std::string& root) {
    json doc = parseJson(root, text(root));
    size_t expanded = 0;
    Reader r{root, &expanded};
    r.obj(doc, "top");
    Manifest m;
    if (doc.contains("intro")) readIntro(m, r, doc["intro"]);
    readTimeline(m, r, doc);
    readFragment(m, root, doc, expanded);
    if (doc.contains("include")) readIncludes(m, r, doc["include"], text);
    return m;
}

}  // namespace wob
