/*
 * Checks the store that ties a state id to a root element, a window signature and the elements
 * listed under it. A caller begins an observation, records elements under the returned id, and
 * later asks whether an id still stands for the same element. Times are passed in as plain
 * numbers, so ages are tested without a clock.
 */
#include "observation/element_observation_cache.h"

#include <gtest/gtest.h>

#include <regex>

namespace velmo {
namespace {

const AXElement root{"app", "/window"};
const AXElement button{"app", "/button"};

// The fixed 4 is the version digit and 8, 9, A or B the variant digit of a random UUID; 12 + 1 + 3
// + 1 + 15 gives 32 digits.
TEST(ElementObservationCache, stateIdsAreUpperCaseVersionFourUUIDsWithoutDashes) {
    std::string stateId = makeStateId();
    EXPECT_TRUE(std::regex_match(stateId, std::regex("[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}"))) << stateId;
    EXPECT_NE(stateId, makeStateId());
}

TEST(ElementObservationCache, anObservationIsUsableForExactlyThirtySeconds) {
    ElementObservationCache cache;
    std::string stateId = cache.begin(root, "App|id|Doc|pid=1", 1000.0);
    EXPECT_EQ(cache.root(stateId, "App|id|Doc|pid=1", 1030.0), root);
    EXPECT_EQ(cache.root(stateId, "App|id|Doc|pid=1", 1030.001), std::nullopt);
    // A clock set back makes the age negative, which still counts as usable.
    EXPECT_EQ(cache.root(stateId, "App|id|Doc|pid=1", 900.0), root);
    // Signatures are compared with regard to letter case, so this lookup fails although its age is
    // zero.
    EXPECT_EQ(cache.root(stateId, "app|id|doc|pid=1", 1000.0), std::nullopt);
    EXPECT_EQ(cache.root("0123456789ABCDEF0123456789ABCDEF", "App|id|Doc|pid=1", 1000.0), std::nullopt);
}

TEST(ElementObservationCache, theSixtyFifthObservationEvictsTheOldest) {
    ElementObservationCache cache;
    std::vector<std::string> ids;
    // All 65 share the time 0.0, so insertion order decides which one is the oldest: ids[0] goes
    // and ids[1] stays.
    for (int index = 0; index < 65; ++index) ids.push_back(cache.begin(root, "sig", 0.0));
    EXPECT_EQ(cache.count(), 64u);
    EXPECT_EQ(cache.root(ids[0], "sig", 0.0), std::nullopt);
    EXPECT_EQ(cache.root(ids[1], "sig", 0.0), root);
}

TEST(ElementObservationCache, matchesOnlyListedElementsOfAUsableObservation) {
    ElementObservationCache cache;
    std::string stateId = cache.begin(root, "sig", 0.0);
    cache.record(stateId, "cu.el.v1:x:/0/0:h", button);
    // State, id, element and age must all agree; the three checks below each break one of the last
    // three.
    EXPECT_TRUE(cache.matches(stateId, "cu.el.v1:x:/0/0:h", button, 10.0));
    EXPECT_FALSE(cache.matches(stateId, "cu.el.v1:x:/0/0:h", AXElement{"app", "/other"}, 10.0));
    EXPECT_FALSE(cache.matches(stateId, "cu.el.v1:x:/0/1:h", button, 10.0));
    EXPECT_FALSE(cache.matches(stateId, "cu.el.v1:x:/0/0:h", button, 30.5));

    // Recording under an id that begin never returned is ignored and creates no entry, so the
    // count stays at one.
    cache.record("NEVERISSUED", "id", button);
    EXPECT_EQ(cache.count(), 1u);
}

}  // namespace
}  // namespace velmo
