#include <functional>

#include "observation/element_observation_cache.h"
#include "observation/element_snapshot.h"
#include "observation/element_targeting.h"
#include "observation_fixture.h"

namespace velmo {
namespace {

using testing::ObservationTest;

struct WalkCase {
    const char* name;
    std::function<void(const AXElement& window, const std::string& stateId, const std::string& lastId)> walk;
};

// The sheets-first order costs no read of its own: the role it sorts by is
// the one the walk reads for the element's id. What is left is that read
// and the label's, which a text field's role decides.
TEST_F(ObservationTest, aWalkReadsEachChildsRoleForItsOrderAndItsIdOnce) {
    constexpr std::size_t children = 10;
    const std::vector<WalkCase> cases{
        {"the observation's walk",
         [](const AXElement& window, const std::string& stateId, const std::string&) {
             ElementBudget budget(600, false, platform().clock->monotonicNow() + ElementBudget::wallClockLimitSeconds);
             buildElements(window, stateId, "/0", 0, budget);
         }},
        {"the re-find's search",
         [](const AXElement& window, const std::string& stateId, const std::string& lastId) {
             ElementBudget budget = freshRefindBudget();
             EXPECT_TRUE(findElement(window, stateId, lastId, "/0", 0, budget));
         }},
    };
    for (const auto& walkCase : cases) {
        SCOPED_TRACE(walkCase.name);
        SetUp();
        AXElement window = addWindow("Doc");
        for (std::size_t index = 0; index < children; ++index) addButton(window, "b" + std::to_string(index));
        std::string stateId = ElementObservationCache::shared().begin(window, "sig", desktop.clock->now());
        ElementBudget budget(600, false, desktop.clock->monotonicNow() + ElementBudget::wallClockLimitSeconds);
        std::string lastId = buildElements(window, stateId, "/0", 0, budget).back().elementId;
        std::size_t before = accessibility().attributeReads("AXRole");
        walkCase.walk(window, stateId, lastId);
        EXPECT_LE(accessibility().attributeReads("AXRole") - before, 2 * children);
    }
}

}  // namespace
}  // namespace velmo
