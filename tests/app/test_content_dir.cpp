// Where the program looks for its content: the folder asked for, else beside the program (a build tree),
// else the installed folder; and what it says when there is none.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/content_dir.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

// A prefix with the program in bin/; the places a case names ("built", "installed", "asked", "env")
// hold content, the others and "empty" are folders without it.
struct Layout {
    std::string root = freshDir("content-dir");
    fs::path bin = fs::path(root) / "bin";
    std::map<std::string, std::string> at = {{"built", (bin / "content").string()},
                                             {"installed", root + "/share/wobble-puzzles"},
                                             {"asked", root + "/asked"},
                                             {"env", root + "/env"},
                                             {"empty", root + "/empty"}};
    explicit Layout(const std::vector<std::string>& withContent) {
        for (auto& [name, dir] : at) fs::create_directories(dir);
        for (auto& name : withContent) writeFile(at[name] + "/manifest.json", "{}");
    }
    ~Layout() { fs::remove_all(root); }
    std::string operator[](const std::string& name) { return name.empty() ? "" : at[name]; }
    ContentFound find(const std::string& asked, const std::string& env) {
        return findContent({(*this)[asked], (*this)[env], bin, "../share/wobble-puzzles"});
    }
};

}  // namespace

TEST(ContentDir, TheFirstPlaceThatHoldsContentIsTaken) {
    struct Case {
        std::vector<std::string> withContent;
        std::string asked, env, want;
    };
    const Case cases[] = {
        {{"asked", "env", "built", "installed"}, "asked", "env", "asked"},  // --content before all
        {{"env", "built", "installed"}, "", "env", "env"},                  // the variable next
        {{"built", "installed"}, "", "", "built"},                          // a build tree's own content
        {{"installed"}, "", "", "installed"},                               // found from bin/
    };
    for (auto& c : cases) {
        Layout l(c.withContent);
        EXPECT_EQ(l.find(c.asked, c.env).dir, l[c.want]) << "expected " << c.want;
    }
}

TEST(ContentDir, AFolderAskedForIsTheOnlyOneLookedAt) {
    Layout l({"built", "installed"});
    for (auto [asked, env, from] : {std::tuple{"empty", "", "--content"}, std::tuple{"", "empty", kContentEnv}}) {
        ContentFound f = l.find(asked, env);
        EXPECT_EQ(f.dir, "") << from;
        EXPECT_EQ(f.tried, std::vector<std::string>{l["empty"] + " (" + from + ")"});
    }
}

TEST(ContentDir, NoneFoundNamesEveryPlaceTriedOnOneLine) {
    Layout l({});
    ContentFound f = l.find("", "");
    EXPECT_EQ(f.dir, "");
    // The installed folder is named as it is, without the way up from bin/.
    EXPECT_EQ(f.tried, (std::vector<std::string>{l["built"] + " (next to the program)",
                                                 l["installed"] + " (installed)"}));
    const std::string m = noContentMessage(f);
    EXPECT_EQ(m.find('\n'), std::string::npos);
    for (auto& part : {l["built"], l["installed"], std::string("--content"), std::string(kContentEnv)})
        EXPECT_NE(m.find(part), std::string::npos) << part;
}
