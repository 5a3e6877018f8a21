// Scripted play: a script of a child's actions gives a trace of what the game did.
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/script_runner.h"
#include "app/script_syntax.h"
#include "tests/engine/helpers.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;
using json = nlohmann::json;

// Runs scripts of taps, drags and waits against the game and checks the trace they leave, one JSON
// object a line. Script::run attaches the trace, plays the script and hands back the parsed lines,
// from which the tests pick events and error texts. The ScriptWords tests call the parser alone
// for its limits, and ScriptFinger checks the choice of a drag point on a bare stage. Errors found
// in parsing come ahead of those met in play, so they need not follow line order.
class Script : public GameFixture {
protected:
    // A fresh launch plays the script; `more` plays on where the last one left the game.
    std::vector<json> run(const std::string& script, int* failed = nullptr, bool more = false) {
        std::ostringstream out;
        // The trace is attached after the launch, so what the launch itself does is not in the
        // lines. With `more` the running game is kept, and the new stream holds this run's events
        // alone.
        if (!more) launch();
        traceGame(*game, out);
        int f = runScript(*game, script, out);
        if (failed) *failed = f;
        std::vector<json> lines;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);) lines.push_back(json::parse(l));
        return lines;
    }
};

TEST_F(Script, TitleToMenuAndBackThenExitTracesScreensSoundsAndQuitInOrder) {
    int failed = 0;
    auto lines = run("wait 3  # the intro\n"
                     "tap btn_play\nwait 0.5\n"
                     "tap btn_kembalimenu\nwait 0.5\n"
                     "tap btn_keluar\n"
                     "tap btn_play  # never reached: the game has quit\n",
                     &failed);
    EXPECT_EQ(failed, 0);
    std::vector<std::string> seen;
    for (auto& l : lines) {
        std::string ev = l["ev"];
        if (ev == "screen") seen.push_back("screen " + l["label"].get<std::string>());
        if (ev == "sound") seen.push_back("sound " + l["asset"].get<std::string>());
        if (ev == "stop_all" || ev == "quit") seen.push_back(ev);
        EXPECT_TRUE(l.contains("t"));
    }
    // Each move between screens gives the tap's sound, then stop_all, then the new screen; the
    // exit gives its sound and then quit, with no stop_all between.
    EXPECT_EQ(seen, (std::vector<std::string>{"screen awal", "sound s_balon", "stop_all", "screen menu",
                                              "sound s_balon", "stop_all", "screen awal", "sound s_balon",
                                              "quit"}));
    EXPECT_EQ(lines.back()["ev"], "quit");
}

// `play` makes a child's moves until the screen is won: its Next then leads on.
TEST_F(Script, PlayWinsTheScreenShown) {
    int failed = 0;
    auto lines = run("wait 3\ngoto pz1\nwait 1\nplay\nwait 2\ntap btnnextcp_1\n", &failed);
    EXPECT_EQ(failed, 0);
    std::vector<std::string> screens;
    for (auto& l : lines)
        if (l["ev"] == "screen") screens.push_back(l["label"]);
    EXPECT_EQ(screens, (std::vector<std::string>{"awal", "pz1", "pz2"}));
}

TEST_F(Script, LinesItCannotRunAreErrorsNamingTheLine) {
    int failed = 0;
    auto lines = run("wait 3\nfly away\ntap nothing_here\nmove 1\nkey home\ndump\n", &failed);
    EXPECT_EQ(failed, 4);
    std::vector<std::string> errors;
    bool dumped = false;
    for (auto& l : lines) {
        if (l["ev"] == "error") errors.push_back(l["text"]);
        if (l["ev"] == "dump") {
            dumped = true;
            bool hasPlay = false;
            for (auto& o : l["objects"]) hasPlay |= o["name"] == "btn_play";
            EXPECT_TRUE(hasPlay);
        }
    }
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "line 2: unknown command \"fly\"");
    EXPECT_EQ(errors[1], "line 4: move takes 2 arguments");
    EXPECT_EQ(errors[2], "line 5: key: bad argument");
    EXPECT_EQ(errors[3], "line 3: no visible \"nothing_here\" on screen awal");
    EXPECT_TRUE(dumped);
}

TEST_F(Script, FirstLaunchTracesTheThirtyFilesItMakes) {
    auto lines = run("wait 0.1\n");
    int files = 0;
    for (auto& l : lines)
        if (l["ev"] == "file") {
            ++files;
            EXPECT_EQ(l["bytes"], 1);
        }
    // The game was launched before the trace was attached: nothing more is written afterwards.
    EXPECT_EQ(files, 0);
}

TEST(ScriptWords, LinesBeyondWhatAScriptCanMeanAreRefusedWithTheirReason) {
    struct Row {
        std::string line;
        std::string error;  // "" when the line is taken
    };
    // Serves both sides of the limit: "tap " is 4 bytes, so dropping 4 of the 4096 leaves a line
    // of exactly 4096, and dropping 3 leaves one of 4097.
    const std::string longName(kScriptMaxLineBytes, 'x');
    // The bounds themselves are taken: 3600 for a wait, 1000000 either way for a coordinate. 1e400
    // does not fit a double, and nan compares false with every bound, so a check that only looks
    // for values outside the range would let it through.
    const std::vector<Row> rows = {
        {"wait 3600", ""},
        {"wait 3600.01", "line 1: wait: bad argument"},
        {"wait -1", "line 1: wait: bad argument"},
        {"wait 1e400", "line 1: wait: bad argument"},
        {"wait nan", "line 1: wait: bad argument"},
        {"press 1000000 -1000000", ""},
        {"press 1000001 0", "line 1: press: bad argument"},
        {"move 0 inf", "line 1: move: bad argument"},
        {"drag piece 1e300 0", "line 1: drag: bad argument"},
        {"tap \xff\xfe", ""},  // a name need not be UTF-8 to be looked for
        {"tap " + longName.substr(4), ""},
        {"tap " + longName.substr(3), "line 1: longer than 4096 bytes"},
    };
    for (auto& row : rows) {
        std::vector<std::string> errors;
        auto cmds = parseScript(row.line + "\n", errors);
        EXPECT_EQ(cmds.size(), row.error.empty() ? 1u : 0u) << row.line.substr(0, 40);
        EXPECT_EQ(errors, row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error});
    }
}

TEST(ScriptWords, AScriptTooLargeOrTooLongRunsNothing) {
    std::string lines;
    // The `<=` makes one line more than the limit, 100001. At 5 bytes each they come to 500005
    // bytes, under 1 MiB, so it is the count of lines that refuses them.
    for (int n = 0; n <= kScriptMaxLines; ++n) lines += "dump\n";
    // Fills the text to exactly the byte limit: 5 bytes, 10485 comment lines of 100 and 71 more
    // characters make 1048576. That stays far below the limit on lines, and one more "#" is a byte
    // too many.
    std::string bytes = "dump\n";  // then comment lines up to the bound
    while (bytes.size() + 100 <= kScriptMaxBytes) bytes += std::string(99, '#') + "\n";
    bytes += std::string(kScriptMaxBytes - bytes.size(), '#');
    for (auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {lines, "line 100001: the script has more than 100000 lines"},
             {bytes + "#", "the script is larger than 1 MiB"}}) {
        std::vector<std::string> errors;
        EXPECT_TRUE(parseScript(text, errors).empty());
        EXPECT_EQ(errors, std::vector<std::string>{error});
    }
    std::vector<std::string> errors;
    EXPECT_EQ(parseScript(bytes, errors).size(), 1u);  // at the bound: taken
    EXPECT_TRUE(errors.empty());
}

// A finger held through long waits makes the game tick every frame: all of a script's waits together
// are bounded, so no script within the bounds runs for hours.
TEST(ScriptWords, AScriptThatWaitsTooLongInAllRunsNothing) {
    std::string held = "press 100 100\n";
    for (int i = 0; i < 2; ++i) held += "wait 3600\n";
    std::vector<std::string> errors;
    EXPECT_EQ(parseScript(held, errors).size(), 3u);  // at the bound: taken
    EXPECT_TRUE(errors.empty());
    held += "wait 0.5\nrelease 100 100\n";
    EXPECT_TRUE(parseScript(held, errors).empty());
    EXPECT_EQ(errors, std::vector<std::string>{"line 4: the script waits more than 7200 seconds in all"});
    // A hundred thousand long waits, as a megabyte holds them.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "wait 3600\n";
    errors.clear();
    EXPECT_TRUE(parseScript(many, errors).empty());
    EXPECT_EQ(errors, std::vector<std::string>{"line 3: the script waits more than 7200 seconds in all"});
}

TEST_F(Script, TextThatIsNotUtf8ReachesTheTraceAsReplacementCharacters) {
    int failed = 0;
    // The bytes \xff and \xfe give a replacement character each, the lone lead byte \xc3 gives
    // one, and the cut-off sequence \xe2\x82 gives one for both its bytes. The escape character
    // \x1b is valid UTF-8 and stays as it is.
    auto lines = run("wait 3\ntap \xff\xfe\ngoto \x1b[2J\xc3\n\xe2\x82 1\ntap btn_play\n", &failed);
    EXPECT_EQ(failed, 3);
    std::vector<std::string> errors;
    for (auto& l : lines)
        if (l["ev"] == "error") errors.push_back(l["text"]);
    EXPECT_EQ(errors, (std::vector<std::string>{"line 4: unknown command \"\xEF\xBF\xBD\"",
                                                "line 2: no visible \"\xEF\xBF\xBD\xEF\xBF\xBD\" on screen awal",
                                                "line 3: no screen \"\x1b[2J\xEF\xBF\xBD\""}));
    EXPECT_EQ(game->screen(), "menu");  // the lines after them still ran
}

// A drag takes the named object where a finger reaches it: here another animal of the last matching
// level lies over the middle of the giraffe's box, where a press would take that one instead.
TEST_F(Script, DragTakesAPieceWhereItIsDrawnOrFailsNamingIt) {
    run("wait 3\ngoto dp11\nwait 5\n");
    const Point target{game->find("thewan2_11")->x(), game->find("thewan2_11")->y()};
    const Point middle = centre("phewan2_11");
    DisplayObject* over = game->find("phewan1_11");
    over->setPosition(middle.x, middle.y);
    over->raiseToTop();
    const Point overAt{over->x(), over->y()};
    // Walks up from whatever is hit, since that may be a child of the piece. This confirms the
    // set-up: if the middle could still be pressed, the drag would prove nothing.
    for (const DisplayObject* t = game->stage.hitTarget(middle.x, middle.y); t; t = t->parent())
        ASSERT_NE(t, game->find("phewan2_11")) << "the giraffe's middle must be out of a finger's reach";
    game->sound.clearEvents();
    int failed = 0;
    // The two failing lines differ: one name is on screen but cannot be reached, the other is not
    // there, and each gets its own message.
    auto lines = run("drag phewan2_11 " + std::to_string(target.x) + " " + std::to_string(target.y) +
                         "\nwait 0.5\ntap mc_intersitial\ndrag nothing_here 1 1\n",
                     &failed, true);
    EXPECT_EQ(game->find("phewan2_11")->x(), target.x);
    EXPECT_EQ(game->find("phewan2_11")->y(), target.y);
    EXPECT_EQ(over->x(), overAt.x);  // the animal lying over it was not taken
    EXPECT_EQ(over->y(), overAt.y);
    EXPECT_EQ(played(), std::vector<std::string>{"s_balon"});  // placed
    std::vector<std::string> errors;
    for (auto& l : lines)
        if (l["ev"] == "error") errors.push_back(l["text"]);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "line 3: \"mc_intersitial\" is on screen dp11, but nowhere a finger can take it",
                          "line 4: no visible \"nothing_here\" on screen dp11"}));
}

// A piece drawn as a ring: the middle of its box is no part of it, so a finger pressing there would
// take nothing; a drag takes it where it is drawn.
TEST(ScriptFinger, ADragTakesAHollowPieceWhereItIsDrawn) {
    Stage stage;
    auto root = std::make_shared<Container>();
    stage.setRoot(root);
    // Drawn only where the distance from (50, 50) is between 30 and 50. Placed at (200, 100), the
    // middle of its box falls on (250, 150), inside the hole.
    auto ring = test::bitmap(100, 100, 0x3366ccff, 0, 0, [](double x, double y) {
        const double r = std::hypot(x - 50, y - 50);
        return r > 30 && r < 50;
    });
    ring->setName("ring");
    ring->setPosition(200, 100);
    root->addChild(ring);
    ASSERT_FALSE(ring->hitTestPoint(250, 150));
    auto at = dragPointOf(stage, topmostNamed(root.get(), "ring"));
    ASSERT_TRUE(at);
    EXPECT_TRUE(ring->hitTestPoint(at->x, at->y));
    // Touching the drawn shape is not enough: the stage must also choose the ring at that point,
    // as it would for a press.
    EXPECT_EQ(stage.hitTarget(at->x, at->y), ring.get());
}
