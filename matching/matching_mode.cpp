// Placeholder until the mode is built: its screens exist and stop the timeline when entered.
#include "shell/game_root.h"

namespace wob {
namespace {
class MatchingMode : public Mode {
public:
    void registerScreens(GameRoot& root) override { (void)root; }
    void requirements(std::vector<Requirement>&) const override {}
};
}  // namespace
std::unique_ptr<Mode> makeMatchingMode() { return std::make_unique<MatchingMode>(); }
}  // namespace wob
