#pragma once
// The jigsaw mode: a puzzle screen js<N> for every catalogue row and the picker pages jp_menu<page> that
// list them. One board builder, one drag engine and one screen routine serve every puzzle, each driven by
// the puzzle's row of the catalogue (jigsaw/catalogue.h).
//
// The board of puzzle N is a container named game_<N> added on top of the screen: its first child is the
// outline layer (the tray of piece shapes drawn visibly), then the pieces keping<i>_<N> (i from 0, in
// row-major order), each holding its own instance of the whole picture, clipped by a second instance of
// the piece shape and bevelled.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jigsaw/catalogue.h"
#include "shell/play_mode.h"

namespace wob {

// One piece of a board: a container whose origin is the centre of its cell.
class JigsawPiece : public Container {
public:
    double homeX = 0, homeY = 0;     // home position, board coordinates, written once at building
    bool carried = false;            // follows the pointer
    bool placed = false;             // at home for good; never taken again on this visit
    TweenHandle scatterX, scatterY;  // its scatter flight, ended when the piece is taken
    int shapeFrame = 1;              // the frame of its shape's position class
};

// The fields of one puzzle. The screen's set-up resets them on every entry.
struct PuzzleState {
    std::weak_ptr<DisplayObject> game;  // the board
    int columns = 0, rows = 0;                          // the grid, in cells
    std::vector<std::weak_ptr<JigsawPiece>> pieceList;  // row-major
    double boardX = 0, boardY = 0;                      // board origin, stage pixels
    bool taken = false;    // a piece has been taken by the current press
    bool held = false;     // the pointer is held down
    bool playing = false;  // Play has scattered the pieces: they may be taken
    int placed = 0;        // pieces placed so far
    BevelFilter pieceBevel;
    Subscription press, release;  // press and release listeners on the root
    Subscriptions ticks;           // the pieces' ticks, while the board is up
    Subscription area;             // keeps free pieces in sight when the visible area changes
    std::weak_ptr<DisplayObject> shadow;  // the soft shadow under the carried piece, while one is
};

class JigsawMode : public PlayMode<PuzzleState, jigsaw::kPuzzleCount> {
public:
    void registerScreens(GameRoot& root) override;
    void requirements(std::vector<Requirement>& out) const override;
    // A puzzle leads back to its page and makes its picture and piece shapes; a page leads to its
    // puzzles, the pages beside it and the menu. Every way out, from the catalogue's rows (shell/mode.h
    // says who relies on it).
    void links(const std::string& label, ScreenLinks& out) const override;
    // A picker page and its puzzles travel in one pack, "jigsaw<page>", the page of the puzzles' rows.
    std::optional<ScreenPack> packOf(const std::string& label) const override;
    // On a puzzle screen: Play, then the first unplaced piece in the piece list onto its home.
    std::optional<HintMove> hint() const override;
    // The rules a puzzle's state keeps (placed count, carried piece, the won screen's buttons), and
    // that no board outlives its screen.
    void invariants(std::vector<std::string>& problems) const override;

    // ---- the board ----
    void buildBoard(int n, double x = 0, double y = 0);
    void setShapeFrame(int n, Clip& shape, int row, int col) const;
    // The bevel every piece's picture carries.
    static BevelFilter bevel();

    // ---- the drag engine ----
    void onPress(int n);
    void onRelease(int n);
    void tickPiece(int n, JigsawPiece& p);
    void complete(int n);  // completion
    void liftShadow(int n, JigsawPiece& p);
    static double homeDistance(const JigsawPiece& p);
    DisplayObject* outlineOf(int n, const JigsawPiece& p) const;

    // ---- the puzzle screen ----
    void setupPuzzle(int n);
    void play(int n);
    void scatter(int n);
    void backToPage(int n);
    void nextToPage(int n);

    // ---- the picker pages ----
    void setupPage(int page);
    void toPuzzle(int n);
    void pageToMenu(int page);
    void nextPage(int page);
    void previousPage(int page);

    // The pieces of puzzle N's board that still exist, in piece-list order.
    std::vector<std::shared_ptr<JigsawPiece>> pieces(int n) const;

    // Instance names of the designed content and of the board's own objects.
    static std::string screenOf(int n) { return "js" + std::to_string(n); }
    static std::string pageOf(int page) { return "jp_menu" + std::to_string(page); }
    static std::string boardName(int n) { return "game_" + std::to_string(n); }
    static std::string pieceName(int i, int n) { return "keping" + std::to_string(i) + "_" + std::to_string(n); }
    static std::string outlineName(int n) { return "garis_" + std::to_string(n); }
    // A piece shape's thin edge and soft shadow, for the frame of its position class.
    static std::string edgeOf(std::string_view mask, int frame) { return std::string(mask) + "_edge_f" + std::to_string(frame); }
    static std::string shadowOf(std::string_view mask, int frame) { return std::string(mask) + "_shadow_f" + std::to_string(frame); }

private:
    // The board's parts, cell by cell (buildBoard): the cell's outline in the tray, its piece, and the
    // piece's picture, edge, shape and bevel.
    void addOutline(int n, Container& outlines, int row, int col);
    void addPiece(int n, Container& game, int row, int col);
    void dressPiece(int n, JigsawPiece& piece, int row, int col);
    // A new instance of the puzzle's piece shape, or null where the content has none.
    std::shared_ptr<Clip> newShape(int n);

    // The puzzle whose screen is shown (0: none).
    int shownPuzzle() const;
    // Takes puzzle N's board and its press and release listeners off the game.
    void takeBoard(int n);
    // Free pieces lying beyond what the screen shows now (a window made narrower after a piece was let
    // go beside the stage) come back to its nearest edge, where a child can see and take them.
    void keepInSight(int n);
};

// The jigsaw mode of a running game (for tests and measurements), or null.
inline JigsawMode* jigsawMode(const GameRoot& root) { return modeOf<JigsawMode>(root); }

}  // namespace wob
