// The person's idle time told apart from the service's own input in an idle
// time that counts both, as Mutter's does.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/linux/wayland/gnome/idle/idle_account.h"

namespace velmo::linux_desktop {
namespace {

// One step: the service posts at `at`, or the compositor's idle time is
// read at `at` and the person's idle time expected.
struct Step {
    double at;
    std::optional<double> compositorIdle;  // none: a post
    double personIdle = 0;
};

struct AccountCase {
    const char* name;
    std::vector<Step> steps;
};

class IdleAccountTest : public ::testing::TestWithParam<AccountCase> {};

TEST_P(IdleAccountTest, countsOnlyThePersonsInput) {
    IdleAccount account;
    for (const auto& step : GetParam().steps) {
        if (!step.compositorIdle) {
            account.notePost(step.at);
            continue;
        }
        EXPECT_DOUBLE_EQ(account.personIdleSeconds(step.at, *step.compositorIdle), step.personIdle) << GetParam().name << " at " << step.at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleAccountTest,
    ::testing::Values(
        AccountCase{"without posts every input is the person's", {{90, 30, 30}, {95, 1, 1}}},
        // The person last gave input at 60; the service's post at 100 is the
        // compositor's latest input from then on.
        AccountCase{"the service's post is not the person's input", {{90, 30, 30}, {100, std::nullopt}, {105, 5, 45}, {105, 4.9, 45}}},
        AccountCase{"the person's input after the post counts", {{90, 30, 30}, {100, std::nullopt}, {110, 2, 2}, {111, 3, 3}}},
        AccountCase{"the last of several posts is the service's", {{90, 30, 30}, {100, std::nullopt}, {101, std::nullopt}, {103, 2, 43}}},
        // Never read before the post: the person may have been there up to it.
        AccountCase{"a post before any reading stands for the person's last input", {{100, std::nullopt}, {104, 4, 4}, {106, 6, 6}}}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace velmo::linux_desktop
