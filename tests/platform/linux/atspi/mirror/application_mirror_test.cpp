// What a mirror of an application's tree forgets when the application
// announces a change, and what it never keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "platform/linux/atspi/mirror/application_mirror.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {
namespace {

constexpr const char* owner = ":1.7";
const std::string root = atspi::rootPath;

// root > window > panel > {label, scroll pane > {scroll bar, text}}
struct TreeNode {
    std::string path;
    std::string parent;
    std::vector<std::string> children;
};
const std::vector<TreeNode> tree{
    {root, "", {"/window"}},
    {"/window", root, {"/panel"}},
    {"/panel", "/window", {"/label", "/scroll"}},
    {"/label", "/panel", {}},
    {"/scroll", "/panel", {"/bar", "/text"}},
    {"/bar", "/scroll", {}},
    {"/text", "/scroll", {}},
};

std::shared_ptr<AtspiNode> nodeOf(const TreeNode& shape, Rect extents = {{0, 0}, {100, 100}}) {
    auto node = std::make_shared<AtspiNode>();
    node->exists = true;
    if (!shape.parent.empty()) node->parent = AXElement{owner, shape.parent};
    for (const auto& child : shape.children) node->children.push_back({owner, child});
    node->childCount = static_cast<std::int32_t>(shape.children.size());
    node->extents = extents;
    return node;
}

ApplicationMirror filledMirror() {
    ApplicationMirror mirror(owner);
    for (const auto& shape : tree) {
        auto node = nodeOf(shape);
        mirror.fetched(shape.path, *node);
        mirror.store(shape.path, node, mirror.eventSerial());
    }
    return mirror;
}

std::set<std::string> kept(const ApplicationMirror& mirror) {
    std::set<std::string> paths;
    for (const auto& shape : tree) {
        if (mirror.find(shape.path)) paths.insert(shape.path);
    }
    return paths;
}

TEST(ApplicationMirror, eachEventForgetsWhatItMayHaveChangedAndNothingElse) {
    struct Case {
        const char* name;
        AccessibilityEvent event;
        std::set<std::string> forgotten;
    };
    const std::string object = "org.a11y.atspi.Event.Object";
    const std::vector<Case> cases{
        {"a child added", {owner, "/panel", object, "ChildrenChanged", "add", "/label"}, {"/panel", "/label"}},
        {"a name", {owner, "/label", object, "PropertyChange", "accessible-name", {}}, {"/label", "/panel"}},
        {"a scroll bar's value moves its area's content", {owner, "/bar", object, "PropertyChange", "accessible-value", {}}, {"/scroll", "/bar", "/text"}},
        {"a role", {owner, "/scroll", object, "PropertyChange", "accessible-role", {}}, {"/scroll", "/bar", "/text", "/panel"}},
        {"a state", {owner, "/text", object, "StateChanged", "focused", {}}, {"/text", "/scroll"}},
        {"showing", {owner, "/scroll", object, "StateChanged", "showing", {}}, {"/scroll", "/bar", "/text", "/panel"}},
        // Whether what it holds moved with it is known once it is read again.
        {"bounds", {owner, "/panel", object, "BoundsChanged", "", {}}, {"/panel"}},
        {"text, with Gecko's suffix", {owner, "/text", object, "TextChanged", "insert/system", {}}, {"/text", "/scroll"}},
        {"a window event", {owner, "/window", "org.a11y.atspi.Event.Window", "Move", "", {}}, {root, "/window", "/panel", "/label", "/scroll", "/bar", "/text"}},
        {"a caret move", {owner, "/text", object, "TextCaretMoved", "", {}}, {}},
        {"an element never kept", {owner, "/elsewhere", object, "StateChanged", "showing", {}}, {}},
    };
    for (const auto& testCase : cases) {
        ApplicationMirror mirror = filledMirror();
        mirror.apply(testCase.event);
        std::set<std::string> expected;
        for (const auto& shape : tree) {
            if (!testCase.forgotten.count(shape.path)) expected.insert(shape.path);
        }
        EXPECT_EQ(kept(mirror), expected) << testCase.name;
    }
}

// An element the mirror does not hold (its own data changed, or it was
// fetched while an event arrived) still has a parent the mirror holds, and
// children it may hold.
TEST(ApplicationMirror, eventsAboutAnElementNotHeldStillReachItsParentAndChildren) {
    const std::string object = "org.a11y.atspi.Event.Object";
    ApplicationMirror mirror = filledMirror();
    mirror.forget("/label");
    mirror.apply({owner, "/label", object, "StateChanged", "focused", {}});
    EXPECT_FALSE(mirror.find("/panel"));

    mirror = filledMirror();
    mirror.forget("/scroll");
    mirror.apply({owner, "/scroll", object, "StateChanged", "showing", {}});
    // Which elements moved with the area is known once it is read again.
    EXPECT_TRUE(mirror.find("/text"));
    mirror.fetched("/scroll", *nodeOf(tree[4]));
    EXPECT_FALSE(mirror.find("/bar"));
    EXPECT_FALSE(mirror.find("/text"));
    EXPECT_TRUE(mirror.find("/label"));
}

TEST(ApplicationMirror, whatAnElementHoldsIsForgottenWhenItMovedAndKeptWhenItStayed) {
    const AccessibilityEvent bounds{owner, "/panel", "org.a11y.atspi.Event.Object", "BoundsChanged", "", {}};
    ApplicationMirror mirror = filledMirror();
    mirror.apply(bounds);
    mirror.fetched("/panel", *nodeOf(tree[2]));
    EXPECT_TRUE(mirror.find("/text"));
    EXPECT_TRUE(mirror.find("/label"));

    mirror.store("/panel", nodeOf(tree[2]), mirror.eventSerial());
    mirror.apply(bounds);
    mirror.fetched("/panel", *nodeOf(tree[2], {{0, 30}, {100, 100}}));
    EXPECT_FALSE(mirror.find("/text"));
    EXPECT_FALSE(mirror.find("/label"));
    EXPECT_TRUE(mirror.find("/window"));

    // Read elsewhere before its event arrived: the same.
    mirror = filledMirror();
    mirror.fetched("/panel", *nodeOf(tree[2], {{0, 30}, {100, 100}}));
    EXPECT_FALSE(mirror.find("/text"));
    EXPECT_FALSE(mirror.find("/label"));
    EXPECT_TRUE(mirror.find("/window"));
}

TEST(ApplicationMirror, aNodeFetchedWhileAnEventArrivedIsNotKept) {
    ApplicationMirror mirror(owner);
    std::uint64_t before = mirror.eventSerial();
    mirror.apply({owner, "/label", "org.a11y.atspi.Event.Object", "StateChanged", "focused", {}});
    mirror.store("/label", nodeOf(tree[3]), before);
    EXPECT_FALSE(mirror.find("/label"));
    // An event about another element leaves it be.
    mirror.store("/text", nodeOf(tree[6]), before);
    EXPECT_TRUE(mirror.find("/text"));
    mirror.store("/label", nodeOf(tree[3]), mirror.eventSerial());
    EXPECT_TRUE(mirror.find("/label"));
}

// Toolkits announce a focus that moves only for some of the elements it
// concerns (GTK 3 speaks of a notebook's new page tab, and nothing of the
// entry outside the notebook that then reads unfocused): what reads focused
// is forgotten whenever the focus may have moved, wherever the event is.
TEST(ApplicationMirror, whatReadsFocusedIsForgottenWhereverTheFocusMayHaveMoved) {
    const std::string object = "org.a11y.atspi.Event.Object";
    auto filledWithFocusedText = [] {
        ApplicationMirror mirror = filledMirror();
        auto text = nodeOf(tree[6]);
        text->states |= AtspiStates{1} << ATSPI_STATE_FOCUSED;
        mirror.store("/text", text, mirror.eventSerial());
        return mirror;
    };
    struct Case {
        const char* name;
        AccessibilityEvent event;
        bool textForgotten;
    };
    const std::vector<Case> cases{
        {"another element focused", {owner, "/label", object, "StateChanged", "focused", {}}, true},
        {"another element unfocused, or a focus said of nothing kept", {owner, "/elsewhere", object, "StateChanged", "focused", {}}, true},
        {"another element stops showing", {owner, "/label", object, "StateChanged", "showing", {}}, true},
        {"another window deactivated", {owner, "/dialog", "org.a11y.atspi.Event.Window", "Deactivate", "", {}}, true},
        {"another element's name", {owner, "/label", object, "PropertyChange", "accessible-name", {}}, false},
        {"another element's selection", {owner, "/label", object, "StateChanged", "selected", {}}, false},
    };
    for (const auto& testCase : cases) {
        ApplicationMirror mirror = filledWithFocusedText();
        mirror.apply(testCase.event);
        EXPECT_EQ(!mirror.find("/text"), testCase.textForgotten) << testCase.name;
        // With it goes what its own event would have taken.
        EXPECT_EQ(!mirror.find("/scroll"), testCase.textForgotten) << testCase.name;
    }

    // Read focused while the focus moved: not kept; read unfocused: kept.
    ApplicationMirror mirror(owner);
    std::uint64_t before = mirror.eventSerial();
    mirror.apply({owner, "/label", object, "StateChanged", "focused", {}});
    auto focusedText = nodeOf(tree[6]);
    focusedText->states |= AtspiStates{1} << ATSPI_STATE_FOCUSED;
    mirror.store("/text", focusedText, before);
    EXPECT_FALSE(mirror.find("/text"));
    mirror.store("/bar", nodeOf(tree[5]), before);
    EXPECT_TRUE(mirror.find("/bar"));
    mirror.store("/text", focusedText, mirror.eventSerial());
    EXPECT_TRUE(mirror.find("/text"));
}

TEST(ApplicationMirror, nodesEventsDoNotCoverAreNeverKept) {
    struct Case {
        const char* name;
        void (*change)(AtspiNode&);
    };
    const std::vector<Case> cases{
        {"transient", [](AtspiNode& node) { node.states |= AtspiStates{1} << ATSPI_STATE_TRANSIENT; }},
        {"manages its descendants", [](AtspiNode& node) { node.states |= AtspiStates{1} << ATSPI_STATE_MANAGES_DESCENDANTS; }},
        {"read in part", [](AtspiNode& node) { node.childrenPartial = true; }},
        {"unanswered", [](AtspiNode& node) { node.unanswered = true; }},
        {"gone", [](AtspiNode& node) { node.exists = false; }},
    };
    for (const auto& testCase : cases) {
        ApplicationMirror mirror(owner);
        auto node = nodeOf(tree[2]);
        testCase.change(*node);
        mirror.store("/panel", node, mirror.eventSerial());
        EXPECT_FALSE(mirror.find("/panel")) << testCase.name;
    }
}

TEST(ApplicationMirror, aWindowThatMovedTakesWhatItHoldsWithIt) {
    ApplicationMirror mirror = filledMirror();
    mirror.beginObservation();
    EXPECT_FALSE(mirror.find(root));
    EXPECT_FALSE(mirror.find("/window"));
    // In the same place: the rest stays.
    mirror.store(root, nodeOf(tree[0]), mirror.eventSerial());
    mirror.fetched("/window", *nodeOf(tree[1]));
    mirror.store("/window", nodeOf(tree[1]), mirror.eventSerial());
    EXPECT_TRUE(mirror.find("/text"));

    mirror.beginObservation();
    mirror.store(root, nodeOf(tree[0]), mirror.eventSerial());
    auto moved = nodeOf(tree[1], {{40, 0}, {100, 100}});
    mirror.fetched("/window", *moved);
    mirror.store("/window", moved, mirror.eventSerial());
    EXPECT_FALSE(mirror.find("/text"));
    EXPECT_FALSE(mirror.find("/panel"));
    EXPECT_TRUE(mirror.find("/window"));
    EXPECT_TRUE(mirror.find(root));
}

TEST(ApplicationMirror, checksGoRoundOnlyTheNodesHeldUpToTheApplication) {
    ApplicationMirror mirror = filledMirror();
    mirror.forget("/scroll");
    std::set<std::string> checked;
    for (int round = 0; round < 4; ++round) {
        auto chosen = mirror.nextToCheck(2);
        EXPECT_EQ(chosen.size(), 2u);
        for (const auto& [path, node] : chosen) checked.insert(path);
    }
    EXPECT_EQ(checked, (std::set<std::string>{root, "/window", "/panel", "/label"}));
}

TEST(ApplicationMirror, itsSizeFollowsWhatItKeeps) {
    ApplicationMirror mirror = filledMirror();
    std::size_t full = mirror.bytes();
    EXPECT_GT(full, 0u);
    mirror.forget("/label");
    EXPECT_LT(mirror.bytes(), full);
    mirror.clear();
    EXPECT_EQ(mirror.bytes(), 0u);
    EXPECT_EQ(mirror.size(), 0u);
}

// What an application's events make the mirror keep track of counts in its
// bytes, so that the mirror's bound holds against events about long paths no
// node holds: 2,000 paths of 20 KB each are 40 MB however few they are.
TEST(ApplicationMirror, thePathsEventsMakeItTrackCountInItsBytes) {
    ApplicationMirror mirror(owner);
    const std::size_t pathBytes = 20000;
    const std::size_t paths = 2000;
    for (std::size_t index = 0; index < paths; ++index) {
        std::string path = "/" + std::string(pathBytes, 'p') + std::to_string(index);
        mirror.apply({owner, path, "org.a11y.atspi.Event.Object", "BoundsChanged", "", {}});
        mirror.apply({owner, path, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", path + "/child"});
    }
    EXPECT_GE(mirror.bytes(), paths * pathBytes);
    // Once an observation is two behind, what was invalidated is let go.
    mirror.beginObservation();
    mirror.beginObservation();
    EXPECT_GE(mirror.bytes(), paths * pathBytes) << "the paths still stale below";
    mirror.clear();
    EXPECT_EQ(mirror.bytes(), 0u);
}

// The mirror's one rule of what stays current: a node is kept unless
// something that could change it is newer than the serial its fetch noted.
// What happened at that very serial came before the fetch's calls went out.
TEST(ApplicationMirror, aFetchIsKeptUnlessSomethingNewerThanItsSerialMayHaveChangedIt) {
    EXPECT_TRUE(newerThan(EventSerial{3}, EventSerial{2}));
    EXPECT_FALSE(newerThan(EventSerial{2}, EventSerial{2}));
    EXPECT_FALSE(newerThan(EventSerial{1}, EventSerial{2}));
    const std::string object = "org.a11y.atspi.Event.Object";
    struct News {
        const char* name;
        std::function<void(ApplicationMirror&)> happen;
        bool focusedNode;  // the node fetched reads focused
    };
    const std::vector<News> cases{
        {"the mirror was emptied after an event about another node",
         [&](ApplicationMirror& mirror) {
             mirror.apply({owner, "/bar", object, "PropertyChange", "accessible-name", {}});
             mirror.clear();
         },
         false},
        {"an event about the node", [&](ApplicationMirror& mirror) { mirror.apply({owner, "/label", object, "PropertyChange", "accessible-name", {}}); }, false},
        {"the focus moved from a node read focused",
         [&](ApplicationMirror& mirror) { mirror.apply({owner, "/text", object, "StateChanged", "focused", {}}); }, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto node = nodeOf(tree[3]);
        if (testCase.focusedNode) node->states |= AtspiStates{1} << ATSPI_STATE_FOCUSED;
        ApplicationMirror mirror(owner);
        mirror.apply({owner, "/other", object, "PropertyChange", "accessible-name", {}});
        EventSerial before = mirror.eventSerial();
        testCase.happen(mirror);
        mirror.store("/label", node, before);
        EXPECT_FALSE(mirror.find("/label")) << "fetched before the news";
        mirror.store("/label", node, mirror.eventSerial());
        EXPECT_TRUE(mirror.find("/label")) << "fetched once the news was in";
    }
}

}  // namespace
}  // namespace velmo::linux_desktop

namespace velmo::linux_desktop {
namespace {

// The bridge's record of every element as the filled mirror holds it.
std::vector<BridgeCacheItem> recordOfTree() {
    std::vector<BridgeCacheItem> items;
    for (const auto& shape : tree) {
        items.push_back({shape.path, shape.parent, ATSPI_ROLE_INVALID, 0, "", "", static_cast<std::int32_t>(shape.children.size())});
    }
    return items;
}

TEST(ApplicationMirrorTest, whatTheBridgesRecordTellsDifferentlyOfIsForgottenAndNothingElse) {
    struct Case {
        const char* what;
        std::function<void(std::vector<BridgeCacheItem>&)> change;
        std::set<std::string> forgotten;
    };
    auto at = [](std::vector<BridgeCacheItem>& items, const std::string& path) -> BridgeCacheItem& {
        return *std::find_if(items.begin(), items.end(), [&](const BridgeCacheItem& item) { return item.path == path; });
    };
    const std::vector<Case> cases{
        {"nothing changed", [](auto&) {}, {}},
        {"a name given without an event", [&](auto& items) { at(items, "/label").name = "Pause"; }, {"/label"}},
        {"a description", [&](auto& items) { at(items, "/bar").description = "Scrolled"; }, {"/bar"}},
        {"a state", [&](auto& items) { at(items, "/text").states = 1u << ATSPI_STATE_FOCUSED; }, {"/text"}},
        {"a role", [&](auto& items) { at(items, "/panel").role = ATSPI_ROLE_FILLER; }, {"/panel"}},
        {"a child count", [&](auto& items) { at(items, "/scroll").childCount = 3; }, {"/scroll"}},
        {"a parent", [&](auto& items) { at(items, "/label").parentPath = "/scroll"; }, {"/label"}},
        // Elements built after the record began are not in it: events
        // speak for them.
        {"an element the record does not hold", [](auto& items) { std::erase_if(items, [](const auto& item) { return item.path == "/bar"; }); }, {}},
    };
    for (const auto& test : cases) {
        ApplicationMirror mirror = filledMirror();
        auto items = recordOfTree();
        test.change(items);
        EXPECT_EQ(mirror.forgetWhereBridgeDisagrees(items), test.forgotten.size()) << test.what;
        std::set<std::string> gone;
        for (const auto& shape : tree) {
            if (!mirror.find(shape.path)) gone.insert(shape.path);
        }
        EXPECT_EQ(gone, test.forgotten) << test.what;
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
