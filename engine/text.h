#pragma once
// Outside text (a name from a script, a path from the command line, an ad unit from a settings file)
// on its way into a log line or onto standard error: nothing in it may drive the terminal. Control
// characters (escape codes among them, C1 ones too) and bytes that are not UTF-8 are written as
// escapes; every other character stays as it is, so names read as they are.
#include <cstdint>
#include <string>
#include <string_view>

namespace wob {

// The length of the well-formed UTF-8 sequence at `s[i]` and its code point, or 0 for a byte that
// starts none (overlong forms and surrogates included).
inline size_t utf8Sequence(std::string_view s, size_t i, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 2) return 0;
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// `s` with the characters that could act on a terminal escaped (`\n`, `\t`, `\x1b`, `\u009b`, ...); a
// byte that is not UTF-8 becomes `\xNN`. `quote` (the text is to stand between double quotes) also
// escapes `"` and `\`, so that the quoted text reads back exactly. At most `limit` bytes of `s` are
// written, then "...". A whole line escaped again changes nothing in the quoted parts it holds.
inline std::string escapedText(std::string_view s, size_t limit = std::string_view::npos, bool quote = false) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() < 256 ? s.size() + 8 : 256);
    size_t i = 0;
    for (; i < s.size() && i < limit;) {
        uint32_t cp = 0;
        const size_t len = utf8Sequence(s, i, cp);
        if (len == 0) {
            const unsigned char b = static_cast<unsigned char>(s[i++]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else if (quote && (cp == '\\' || cp == '"')) {
            out += '\\';
            out += char(cp);
            ++i;
        } else if (cp == '\n' || cp == '\t' || cp == '\r') {
            out += cp == '\n' ? "\\n" : cp == '\t' ? "\\t" : "\\r";
            ++i;
        } else if (cp < 0x20 || cp == 0x7f) {
            out += "\\x";
            out += kHex[cp >> 4];
            out += kHex[cp & 15];
            ++i;
        } else if (cp >= 0x80 && cp < 0xa0) {
            out += "\\u00";
            out += kHex[cp >> 4];
            out += kHex[cp & 15];
            i += len;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    if (i < s.size()) out += "...";
    return out;
}

// Outside text as a log line quotes it: between double quotes, escaped, at most 200 bytes of it.
// (Built piece by piece: GCC 12 at -O3 warns falsely of overlapping copies in `"\"" + std::string`.)
inline std::string quotedText(std::string_view s) {
    std::string out(1, '"');
    out += escapedText(s, 200, true);
    out += '"';
    return out;
}

}  // namespace wob
