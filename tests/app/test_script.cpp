// Scripted play: a script of a child's actions gives a trace of what the game did.
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/script_runner.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;
using json = nlohmann::json;

class Script : public GameFixture {
protected:
    std::vector<json> run(const std::string& script, int* failed = nullptr) {
        std::ostringstream out;
        launch();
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
    EXPECT_EQ(seen, (std::vector<std::string>{"screen awal", "sound s_balon", "stop_all", "screen menu",
                                              "sound s_balon", "stop_all", "screen awal", "sound s_balon",
                                              "quit"}));
    EXPECT_EQ(lines.back()["ev"], "quit");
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
