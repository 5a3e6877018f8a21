#pragma once
// The jigsaw puzzles: everything that tells one puzzle from another. All behaviour lives in the one
// board builder, drag engine and screen routine (jigsaw/), each driven by the puzzle's row of this table
// and its own designed screen js<N>. The table also owns the picker pages: a row's page is the one that
// lists it, and the number of pages, what each page pops in and where its buttons lead follow from the
// rows. A new puzzle is a row here, its picture, and its entries in the manifest: in
// assets/manifest/jigsaw.json its screen js<N> (the end of the js{N} family), its picture's and card's
// symbols (gambar_mc*_<N>, thumb_<N>, btn_puzzle_look_<N>) and its button on its page; and in
// assets/manifest.json the ends of the timeline's families. A puzzle that opens a new page also needs
// that page jp_menu<P> (copy the last one) and one more pagination dot on every page. The ad and
// jingle columns are the designer's choice for each puzzle (Next shows an interstitial on most rows,
// Play on about half); nothing derives them, and the tests take each row's choice as it stands.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace wob::jigsaw {

// A scatter target, in board coordinates (origin at the centre of the top-left cell).
struct Target {
    double x, y;
};

// The scatter layouts of one grid size, one line per piece in piece-list order: its targets in layouts
// A, B and C. Piece i is the cell at row i / W, column i % W.
enum Layout { A = 0, B = 1, C = 2 };
using PieceTargets = std::array<Target, 3>;

// 3 x 2 (puzzles 1-8); the home of each piece is (col * 150, row * 150).
inline constexpr std::array<PieceTargets, 6> kScatter3x2{{
    //  A            B             C
    {{{-170, 40}, {360, 40}, {390, 40}}},     // piece 0, cell (0, 0)
    {{{-180, 100}, {-180, 100}, {380, 100}}}, // piece 1, cell (0, 1)
    {{{-190, 50}, {340, 250}, {-190, 50}}},   // piece 2, cell (0, 2)
    {{{-160, 240}, {360, 240}, {-160, 220}}}, // piece 3, cell (1, 0)
    {{{360, 60}, {-160, 60}, {-160, 60}}},    // piece 4, cell (1, 1)
    {{{390, 230}, {-190, 50}, {390, 210}}},   // piece 5, cell (1, 2)
}};

// 3 x 3 (puzzles 9-16); the home of each piece is (col * 120, row * 120).
inline constexpr std::array<PieceTargets, 9> kScatter3x3{{
    //  A            B             C
    {{{-170, 40}, {390, 210}, {-190, 210}}},  // piece 0, cell (0, 0)
    {{{-180, 100}, {380, 30}, {-180, 30}}},   // piece 1, cell (0, 1)
    {{{-190, 50}, {-190, 50}, {-190, 50}}},   // piece 2, cell (0, 2)
    {{{-160, 240}, {-160, 240}, {360, 240}}}, // piece 3, cell (1, 0)
    {{{360, 60}, {-80, 100}, {380, 100}}},    // piece 4, cell (1, 1)
    {{{380, 30}, {380, 230}, {-180, 230}}},   // piece 5, cell (1, 2)
    {{{390, 120}, {390, 120}, {390, 120}}},   // piece 6, cell (2, 0)
    {{{350, 210}, {-170, 40}, {370, 40}}},    // piece 7, cell (2, 1)
    {{{390, 230}, {-190, 60}, {390, 60}}},    // piece 8, cell (2, 2)
}};

// 4 x 3 (puzzles 17-24); the home of each piece is (col * 120, row * 120).
inline constexpr std::array<PieceTargets, 12> kScatter4x3{{
    //  A            B             C
    {{{-170, 40}, {470, 40}, {-170, 40}}},    // piece 0, cell (0, 0)
    {{{-160, 100}, {500, 100}, {500, 60}}},   // piece 1, cell (0, 1)
    {{{460, 150}, {-160, 150}, {-160, 150}}}, // piece 2, cell (0, 2)
    {{{460, 240}, {460, 240}, {460, 40}}},    // piece 3, cell (0, 3)
    {{{490, 60}, {490, 60}, {490, 60}}},      // piece 4, cell (1, 0)
    {{{-150, 210}, {-150, 40}, {450, 210}}},  // piece 5, cell (1, 1)
    {{{420, 60}, {420, 120}, {420, 40}}},     // piece 6, cell (1, 2)
    {{{450, 210}, {450, 30}, {450, 210}}},    // piece 7, cell (1, 3)
    {{{440, 80}, {440, 230}, {440, 130}}},    // piece 8, cell (2, 0)
    {{{450, 160}, {-140, 160}, {440, 30}}},   // piece 9, cell (2, 1)
    {{{-150, 40}, {-150, 230}, {-150, 230}}}, // piece 10, cell (2, 2)
    {{{430, 30}, {-130, 30}, {-130, 130}}},   // piece 11, cell (2, 3)
}};

// Which layouts a puzzle's Play chooses from: puzzle 1 always scatters to layout A and draws nothing.
enum class Layouts { AOnly, ABC };

struct Puzzle {
    int n;                       // N: the screen js<N>, its buttons and progress slot N
    int columns, rows;           // grid W x H in cells
    double cell;                 // S, the side of one cell in stage pixels
    double x, y;                 // board origin on the stage: the centre of the top-left cell
    std::string_view picture;    // picture asset, W*S by H*S from its top-left corner
    std::string_view mask;       // piece shapes, nine frames, one per position class
    int page;                    // picker page jp_menu<page> that lists the puzzle
    Layouts layouts;
    std::span<const PieceTargets> scatter;  // the grid size's layout table, W*H lines
    bool playInterstitial;       // Play asks for an interstitial
    bool nextInterstitial;       // Next asks for an interstitial
    bool backStopsJingle;        // Back stops the win jingle's channel
    double nextScale;            // the end scale of the Next button's pop-in at completion
};

inline constexpr std::span<const PieceTargets> k32 = kScatter3x2;
inline constexpr std::span<const PieceTargets> k33 = kScatter3x3;
inline constexpr std::span<const PieceTargets> k43 = kScatter4x3;
inline constexpr Layouts kA = Layouts::AOnly, kABC = Layouts::ABC;

inline constexpr auto kCatalogue = std::to_array<Puzzle>({
    // N  W  H  S    origin      picture          mask           page layouts scatter Play  Next   Back   Next end
    {1, 3, 2, 150, 290, 200, "gambar_mc1_1", "keping_3x2", 1, kA, k32, false, true, false, 1},
    {2, 3, 2, 150, 290, 200, "gambar_mc1_2", "keping_3x2", 1, kABC, k32, true, true, false, 1},
    {3, 3, 2, 150, 290, 200, "gambar_mc1_3", "keping_3x2", 1, kABC, k32, false, false, false, 1},
    {4, 3, 2, 150, 290, 200, "gambar_mc1_4", "keping_3x2", 1, kABC, k32, false, true, false, 1},
    {5, 3, 2, 150, 290, 200, "gambar_mc1_5", "keping_3x2", 1, kABC, k32, true, true, false, 1},
    {6, 3, 2, 150, 290, 200, "gambar_mc1_6", "keping_3x2", 1, kABC, k32, true, false, false, 1},
    {7, 3, 2, 150, 290, 200, "gambar_mc1_7", "keping_3x2", 1, kABC, k32, false, true, false, 1},
    {8, 3, 2, 150, 290, 200, "gambar_mc1_8", "keping_3x2", 1, kABC, k32, false, true, false, 1},
    {9, 3, 3, 120, 290, 150, "gambar_mc2_9", "keping_3x3", 2, kABC, k33, true, true, true, 1},
    {10, 3, 3, 120, 290, 150, "gambar_mc2_10", "keping_3x3", 2, kABC, k33, false, true, true, 1},
    {11, 3, 3, 120, 290, 150, "gambar_mc2_11", "keping_3x3", 2, kABC, k33, true, true, true, 1},
    {12, 3, 3, 120, 290, 150, "gambar_mc2_12", "keping_3x3", 2, kABC, k33, true, true, true, 1},
    {13, 3, 3, 120, 290, 150, "gambar_mc2_13", "keping_3x3", 2, kABC, k33, false, true, true, 1},
    {14, 3, 3, 120, 290, 150, "gambar_mc2_14", "keping_3x3", 2, kABC, k33, true, true, true, 1},
    {15, 3, 3, 120, 290, 150, "gambar_mc2_15", "keping_3x3", 2, kABC, k33, true, true, true, 1},
    {16, 3, 3, 120, 290, 150, "gambar_mc2_16", "keping_3x3", 2, kABC, k33, false, true, true, 1},
    {17, 4, 3, 120, 220, 150, "gambar_mc2_17", "keping_3x3a", 3, kABC, k43, true, true, true, 0.7},
    {18, 4, 3, 120, 220, 150, "gambar_mc2_18", "keping_3x3a", 3, kABC, k43, false, true, true, 0.7},
    {19, 4, 3, 120, 220, 150, "gambar_mc2_19", "keping_3x3a", 3, kABC, k43, true, true, true, 0.7},
    {20, 4, 3, 120, 220, 150, "gambar_mc2_20", "keping_3x3a", 3, kABC, k43, false, true, true, 0.7},
    {21, 4, 3, 120, 220, 150, "gambar_mc2_21", "keping_3x3a", 3, kABC, k43, true, true, true, 0.7},
    {22, 4, 3, 120, 220, 150, "gambar_mc2_22", "keping_3x3a", 3, kABC, k43, false, true, true, 0.7},
    {23, 4, 3, 120, 220, 150, "gambar_mc2_23", "keping_3x3a", 3, kABC, k43, true, true, true, 0.7},
    {24, 4, 3, 120, 220, 150, "gambar_mc2_24", "keping_3x3a", 3, kABC, k43, true, true, true, 0.7},
});

inline constexpr int kPuzzleCount = int(kCatalogue.size());
// The rows are listed page by page, so the last row's page is the last page.
inline constexpr int kPages = kCatalogue.back().page;

constexpr const Puzzle& puzzle(int n) { return kCatalogue[size_t(n - 1)]; }
// The rows page `page` lists, in catalogue order (none for a page beyond the last).
constexpr std::span<const Puzzle> puzzlesOn(int page) {
    size_t first = 0, count = 0;
    for (size_t i = 0; i < kCatalogue.size(); ++i)
        if (kCatalogue[i].page == page && count++ == 0) first = i;
    return std::span<const Puzzle>(kCatalogue).subspan(first, count);
}
// Piece i's target in a layout.
constexpr Target target(const Puzzle& p, int i, Layout l) { return p.scatter[size_t(i)][size_t(l)]; }

// Values every puzzle shares.
inline constexpr double kSnapDistance = 10;      // a drop nearer than this to home places the piece
inline constexpr double kPlayPopIn = 3;          // seconds
inline constexpr double kNextPopIn = 3;          // seconds
inline constexpr double kPickerPopIn = 2;        // seconds, the picker pages' buttons
inline constexpr double kScatterSeconds = 0.2;   // every scatter animation ...
inline constexpr double kScatterFirstY = 0.1;    // ... except piece 0's vertical one

// The table agrees with itself: rows numbered 1, 2, ... in order; pages numbered from 1, each row on
// its predecessor's page or the next, so no page is empty; each row's layout table has a line for every
// piece; rows of one grid share its cell, origin, mask, layout table and Next end scale; only puzzle 1
// scatters to layout A alone.
constexpr bool consistent() {
    for (size_t i = 0; i < kCatalogue.size(); ++i) {
        const Puzzle& p = kCatalogue[i];
        if (p.n != int(i) + 1) return false;
        const int before = i == 0 ? 0 : kCatalogue[i - 1].page;
        if (p.page != before && p.page != before + 1) return false;
        if (i == 0 && p.page != 1) return false;
        if (p.scatter.size() != size_t(p.columns * p.rows)) return false;
        for (size_t j = 0; j < i; ++j) {
            const Puzzle& q = kCatalogue[j];
            if (q.columns != p.columns || q.rows != p.rows) continue;
            if (q.cell != p.cell || q.x != p.x || q.y != p.y || q.mask != p.mask ||
                q.scatter.data() != p.scatter.data() || q.nextScale != p.nextScale)
                return false;
        }
        if ((p.layouts == Layouts::AOnly) != (p.n == 1)) return false;
    }
    return true;
}
static_assert(consistent());

}  // namespace wob::jigsaw
