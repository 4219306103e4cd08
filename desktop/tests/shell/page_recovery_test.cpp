#include "shell/page_recovery.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace qv::shell {
namespace {

using std::chrono::seconds;

// Reloads at the given seconds against a budget of 3 a minute.
TEST(ReloadBudget, AllowsThreeReloadsInAnyMinute) {
    const struct {
        const char* name;
        std::vector<int> at;
        std::vector<bool> allowed;
    } cases[] = {
        {"three at once", {0, 0, 0}, {true, true, true}},
        {"the fourth within the minute is refused", {0, 1, 2, 3}, {true, true, true, false}},
        {"a refusal does not count", {0, 1, 2, 3, 59, 60}, {true, true, true, false, false, true}},
        {"the window slides",
         {0, 30, 50, 60, 70, 89, 90},
         {true, true, true, true, false, false, true}},
        {"spread out, every one passes", {0, 40, 80, 120, 160}, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadBudget budget(3, std::chrono::minutes(1));
        const ReloadBudget::Clock::time_point start{};
        std::vector<bool> allowed;
        for (const int second : c.at) {
            allowed.push_back(budget.take(start + seconds(second)));
        }
        EXPECT_EQ(allowed, c.allowed);
    }
}

} // namespace
} // namespace qv::shell
