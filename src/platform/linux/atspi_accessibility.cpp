/*
 * Answers AX-style queries and actions by talking to applications over AT-SPI. Reads go through
 * node(), which serves a snapshot from the calling thread's read scope or has fetchNodes build it
 * in three batches of D-Bus calls; actions, writes and hit tests use single blocking calls through
 * callSync. A read scope must be opened and closed in pairs, and while it is open repeated reads
 * of an element return the same snapshot. Facts about an application (its process, direct address,
 * GetAll support and timeout) outlive scopes in maps keyed by bus name and guarded by mutex_.
 */
#include "platform/linux/atspi_accessibility.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/linux/atspi_bridges.h"
#include "platform/linux/atspi_role_mapping.h"
#include "platform/linux/atspi_replies.h"
#include "platform/linux/dbus_call_batch.h"

namespace velmo::linux_desktop {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr const char* actionInterface = "org.a11y.atspi.Action";
constexpr const char* valueInterface = "org.a11y.atspi.Value";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr const char* editableTextInterface = "org.a11y.atspi.EditableText";
constexpr const char* selectionInterface = "org.a11y.atspi.Selection";
constexpr const char* applicationInterface = "org.a11y.atspi.Application";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* registryName = "org.a11y.atspi.Registry";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* nullPath = "/org/a11y/atspi/null";
// Used for applications without a timeout of their own, for the registry check and for process
// lookups.
constexpr int defaultTimeoutMilliseconds = 800;
// Passed both when reading extents and when hit testing, so that frames and points are in the same
// coordinate system.
constexpr unsigned screenCoordinates = 0;
// The Accessible properties a node is read with, when asked one at a time.
constexpr std::array<const char*, 5> accessibleProperties{"Name", "Description", "Parent", "ChildCount", "AccessibleId"};
// How far below a window the menu bar is looked for.
constexpr int menuBarSearchDepth = 4;

// Roles whose AX role depends on the parent's: menus inside menus, and
// fillers right below the application, which are its windows.
bool needsParentRole(AtspiRole role) {
    return role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM ||
           role == ATSPI_ROLE_TEAROFF_MENU_ITEM || role == ATSPI_ROLE_SEPARATOR;
}

// Takes a "(so)" pair. The strings are borrowed from the variant and copied into the element. An
// empty bus name or the null path is AT-SPI's way of saying there is no object, and gives an empty
// result.
std::optional<AXElement> referenceFrom(GVariant* reference) {
    const char* busName = nullptr;
    const char* path = nullptr;
    g_variant_get(reference, "(&s&o)", &busName, &path);
    if (!busName || !*busName || !path || std::string_view(path) == nullPath) return std::nullopt;
    return AXElement{busName, path};
}


// What a secure field shows in place of its text.
std::string maskOfLength(std::int32_t length) {
    // A length of 5 gives five bullets. Negative lengths give an empty string, and the upper bound
    // keeps a huge reported count from building a huge string.
    std::string mask;
    for (std::int32_t count = 0; count < std::clamp(length, 0, 4096); ++count) mask += "\u2022";
    return mask;
}

}  // namespace

// A snapshot of one accessible, filled by fetchNodes. When exists is false the other fields hold
// their defaults and mean nothing. When it is true, a field whose call failed or was not made also
// keeps its default, so an empty optional means unknown or not offered.
struct AtspiNode {
    bool exists = false;
    AtspiRole role = ATSPI_ROLE_INVALID;
    AtspiStates states = 0;
    std::string name;
    std::string description;
    std::string accessibleId;
    std::optional<AXElement> parent;
    std::int32_t childCount = 0;
    std::vector<std::string> interfaces;
    // The references actually received. Their number, not childCount, goes into the role mapping;
    // childCount only decides whether they are asked for.
    std::vector<AXElement> children;
    // Stays empty for an element that is not showing, since its extents are not requested.
    std::optional<Rect> extents;
    // Positions match the toolkit's action indices, which GetName and DoAction take. Reordering or
    // filtering this list would trigger the wrong action.
    std::vector<std::string> actions;
    std::optional<double> currentValue;
    // For a secure field this holds bullets, not the content.
    std::optional<std::string> text;
    std::optional<AtspiRole> parentRole;
    // Learned in the last round, and only for combo boxes.
    bool hasEditableTextChild = false;
    AXRoleAndSubrole axRole{"AXUnknown", {}};

    bool offers(std::string_view interfaceName) const {
        return std::find(interfaces.begin(), interfaces.end(), interfaceName) != interfaces.end();
    }
};

namespace {

// What one thread has read since its outermost beginReadScope. Scopes nest by depth, and inner
// ones share the snapshots of the outer one.
struct ReadScope {
    int depth = 0;
    std::optional<double> deadline;  // steady-clock seconds
    std::unordered_map<AXElement, std::shared_ptr<AtspiNode>, AXElementHash> nodes;
    // Maps a child to the role of the parent whose children were fetched. It spares a GetRole call
    // to the parent when the child itself is read later.
    std::unordered_map<AXElement, AtspiRole, AXElementHash> parentRoles;
};

// One per thread, so it needs no lock, and a snapshot taken on one thread is not found by node()
// on another.
thread_local ReadScope readScope;

DBusCallBatch::Call call(const AXElement& element, const char* interfaceName, const char* method, std::vector<DBusCallBatch::Argument> arguments,
                         const char* replySignature, int timeout) {
    return {element.owner, element.path, interfaceName, method, std::move(arguments), replySignature, timeout};
}

// GetActions answers with localized names. In English they are the toolkit's
// names, in GTK's lower case or Qt's capitals, which saves asking for each
// name; any other name is asked for, since only the toolkit's names say which
// action is a press.
std::optional<std::string> knownToolkitAction(const std::string& localized) {
    // The match ignores case and returns this list's spelling, so "Click" becomes "click" and
    // "setfocus" becomes "SetFocus".
    static const std::array known{"click", "press", "activate", "toggle", "check", "uncheck", "jump", "open", "expand or contract", "menu",
                                  "customize", "SetFocus", "Increase", "Decrease", "ShowMenu"};
    for (const char* name : known) {
        if (g_ascii_strcasecmp(localized.c_str(), name) == 0) return std::string(name);
    }
    return std::nullopt;
}

// A secure field's text is never read: only its length, so that it can
// still show as holding something.
bool isSecure(const AtspiNode& node) { return node.axRole.role == "AXSecureTextField"; }

// The secure check has to hold whatever isTextEntryAXRole says about secure fields, because a true
// result here leads to GetText.
bool wantsText(const AtspiNode& node) {
    return !isSecure(node) && (isTextEntryAXRole(node.axRole.role) || node.axRole.role == "AXStaticText");
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<AtspiBus> bus) : bus_(std::move(bus)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isProcessTrusted() { return bus_->registryAnswers(defaultTimeoutMilliseconds); }

// Timeouts are kept per bus name, so setting one on any element applies to its whole application.
int AtspiAccessibility::timeoutFor(const AXElement& element) {
    std::lock_guard lock(mutex_);
    auto found = timeoutByOwner_.find(element.owner);
    return found == timeoutByOwner_.end() ? defaultTimeoutMilliseconds : found->second;
}

void AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
    std::lock_guard lock(mutex_);
    // Seconds become whole milliseconds between 1 and 600000: 2.5 gives 2500, and 0 gives 1 rather
    // than a timeout of zero.
    timeoutByOwner_[element.owner] = static_cast<int>(std::lround(std::clamp(seconds, 0.001, 600.0) * 1000));
}

// Deadlines passed to beginReadScope are compared with this clock, so they must be steady-clock
// seconds and not wall time.
double steadySeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void AtspiAccessibility::beginReadScope(std::optional<double> monotonicDeadline) {
    ++readScope.depth;
    // A nested scope can only bring the deadline forward: with 10.0 in force, 12.0 changes nothing
    // and 9.0 replaces it. A tighter deadline stays in force until the outermost scope ends.
    if (monotonicDeadline && (!readScope.deadline || *monotonicDeadline < *readScope.deadline)) readScope.deadline = monotonicDeadline;
}

void AtspiAccessibility::endReadScope() {
    // Only the outermost end drops the snapshots. Callers that hold a shared_ptr from node() keep
    // theirs.
    if (--readScope.depth == 0) {
        readScope.deadline.reset();
        readScope.nodes.clear();
        readScope.parentRoles.clear();
    }
}

void AtspiAccessibility::prefetch(const std::vector<AXElement>& elements) {
    // Outside a scope the results would have nowhere to stay, so fetching them would be wasted.
    if (readScope.depth == 0) return;
    std::vector<AXElement> missing;
    for (const auto& element : elements) {
        if (!readScope.nodes.count(element)) missing.push_back(element);
    }
    if (!missing.empty()) fetchNodes(missing);
}

// The result is not null even for an element that cannot be reached, because fetchNodes stores an
// entry for each element it is given. Callers test exists instead.
std::shared_ptr<const AtspiNode> AtspiAccessibility::node(const AXElement& element) {
    if (readScope.depth > 0) {
        if (auto found = readScope.nodes.find(element); found != readScope.nodes.end()) return found->second;
        fetchNodes({element});
        return readScope.nodes[element];
    }
    // Outside a scope every read is fresh: fetch into a scope of one call.
    beginReadScope(std::nullopt);
    fetchNodes({element});
    // Takes a share of the node before endReadScope clears the map.
    std::shared_ptr<const AtspiNode> fetched = readScope.nodes[element];
    endReadScope();
    return fetched;
}

// Reads all the elements in three rounds, each sent as one batch, so the cost is about three waits
// rather than one per property. The rounds cannot be merged: the second depends on the interfaces
// and child count from the first, and the third on the role and actions known after the second. It
// needs an open read scope, where it leaves its results.
void AtspiAccessibility::fetchNodes(const std::vector<AXElement>& elements) {
    // Calls to one application go straight to its own server when it has
    // one: the bus daemon otherwise relays every call and reply, and was as
    // busy as the application itself during a walk.
    std::string address = bus_->address();
    DBusCallBatch::Peer peer = DBusCallBatch::Peer::messageBus;
    // A direct connection reaches a single application, so a mixed batch has to go through the
    // message bus. So does an application that gives no address of its own.
    bool oneApplication = !elements.empty() && std::all_of(elements.begin(), elements.end(), [&](const AXElement& element) {
        return element.owner == elements.front().owner;
    });
    if (oneApplication && elements.front().owner != registryName) {
        if (auto direct = directAddressOf(elements.front().owner)) {
            address = *direct;
            peer = DBusCallBatch::Peer::application;
        }
    }
    std::vector<std::shared_ptr<AtspiNode>> nodes;
    std::vector<int> timeouts;
    // Within a deadline no call may wait past it; after it none is made,
    // and the elements read as gone.
    std::optional<int> leftMilliseconds;
    if (readScope.deadline) leftMilliseconds = static_cast<int>((*readScope.deadline - steadySeconds()) * 1000);
    for (const auto& element : elements) {
        nodes.push_back(std::make_shared<AtspiNode>());
        // The smaller limit wins: an 800 ms timeout with 0.3 seconds left to the deadline gives
        // 300 ms.
        timeouts.push_back(leftMilliseconds ? std::min(timeoutFor(element), *leftMilliseconds) : timeoutFor(element));
    }
    if (leftMilliseconds && *leftMilliseconds <= 0) {
        // Entries that do not exist are still stored, because node() looks its element up right
        // after this call.
        for (std::size_t index = 0; index < elements.size(); ++index) readScope.nodes[elements[index]] = nodes[index];
        return;
    }

    // First round: what every element has. The Accessible properties come
    // in one GetAll from bridges known to answer it, else one Get each.
    DBusCallBatch first;
    std::vector<std::size_t> firstSlots;  // each element's first reply
    std::vector<bool> propertiesOneByOne;
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const AXElement& element = elements[index];
        int timeout = timeouts[index];
        // The first question about an application may be a blocking call of its own; later ones
        // are answered from the map.
        propertiesOneByOne.push_back(!answersGetAll(element.owner));
        // The order of these calls is the layout read back below: role, states, interfaces, then
        // the properties. An element takes 4 slots with GetAll and 8 with single Gets, so one
        // asked singly followed by two with GetAll start at slots 0, 8 and 12.
        firstSlots.push_back(first.add(call(element, accessibleInterface, "GetRole", {}, "u", timeout)));
        first.add(call(element, accessibleInterface, "GetState", {}, "au", timeout));
        first.add(call(element, accessibleInterface, "GetInterfaces", {}, "as", timeout));
        if (!propertiesOneByOne.back()) {
            first.add(call(element, propertiesInterface, "GetAll", {std::string(accessibleInterface)}, "a{sv}", timeout));
            continue;
        }
        for (const char* property : accessibleProperties)
            first.add(call(element, propertiesInterface, "Get", {std::string(accessibleInterface), std::string(property)}, "v", timeout));
    }
    auto replies = first.run(address, peer);
    for (std::size_t index = 0; index < elements.size(); ++index) {
        AtspiNode& node = *nodes[index];
        DBusReply* reply = &replies[firstSlots[index]];
        // The role decides whether the element exists. Without it the other replies are ignored;
        // with it, a missing reply just leaves that field at its default.
        if (!reply[0]) continue;
        node.exists = true;
        node.role = static_cast<AtspiRole>(readUnsigned(reply[0].get()));
        if (reply[1]) node.states = readStateSet(reply[1].get());
        if (reply[2]) node.interfaces = readStrings(reply[2].get());
        AccessibleProperties properties;
        if (propertiesOneByOne[index]) {
            // Reply 3 + property belongs to the name at the same place in accessibleProperties, so
            // both loops must walk that array in the same order.
            for (std::size_t property = 0; property < accessibleProperties.size(); ++property) {
                if (reply[3 + property]) readAccessibleProperty(reply[3 + property].get(), accessibleProperties[property], properties);
            }
        } else if (reply[3]) {
            properties = readAccessibleProperties(reply[3].get());
        }
        node.name = std::move(properties.name);
        node.description = std::move(properties.description);
        node.accessibleId = std::move(properties.accessibleId);
        node.parent = std::move(properties.parent);
        // Leaves are most of a tree; their child count saves asking for children.
        node.childCount = properties.childCount.value_or(1);
        // Known when the parent's children were fetched earlier in this scope, as happens when a
        // tree is walked from the top down.
        if (auto known = readScope.parentRoles.find(elements[index]); known != readScope.parentRoles.end()) node.parentRole = known->second;
    }

    // Second round: what the first one said the element offers.
    DBusCallBatch second;
    // Says which node and field a reply of the second batch belongs to. The lambda below appends
    // to both lists together, so the same slot number fits both.
    struct Pending {
        std::size_t node;
        enum class Kind { children, extents, actions, value, parentRole } kind;
    };
    std::vector<Pending> pending;
    auto add = [&](std::size_t index, Pending::Kind kind, DBusCallBatch::Call request) {
        second.add(std::move(request));
        pending.push_back({index, kind});
    };
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const AtspiNode& node = *nodes[index];
        if (!node.exists) continue;
        const AXElement& element = elements[index];
        int timeout = timeouts[index];
        if (node.childCount > 0) add(index, Pending::Kind::children, call(element, accessibleInterface, "GetChildren", {}, "a(so)", timeout));
        // A widget that is not on screen has no frame worth reporting.
        if (node.offers(componentInterface) && hasState(node.states, ATSPI_STATE_SHOWING))
            add(index, Pending::Kind::extents, call(element, componentInterface, "GetExtents", {std::uint32_t{screenCoordinates}}, "(iiii)", timeout));
        if (node.offers(actionInterface)) add(index, Pending::Kind::actions, call(element, actionInterface, "GetActions", {}, "a(sss)", timeout));
        if (node.offers(valueInterface))
            add(index, Pending::Kind::value,
                call(element, propertiesInterface, "Get", {std::string(valueInterface), std::string("CurrentValue")}, "v", timeout));
        // Asks the parent, not the element, and only when the role mapping needs the answer and no
        // earlier fetch supplied it.
        if (needsParentRole(node.role) && !node.parentRole && node.parent)
            add(index, Pending::Kind::parentRole, call(*node.parent, accessibleInterface, "GetRole", {}, "u", timeout));
    }
    auto secondReplies = second.run(address, peer);
    for (std::size_t slot = 0; slot < pending.size(); ++slot) {
        DBusMessage* reply = secondReplies[slot].get();
        // A call that failed leaves the field as it was, so one unanswered question does not
        // discard the rest of the node.
        if (!reply) continue;
        AtspiNode& node = *nodes[pending[slot].node];
        switch (pending[slot].kind) {
        case Pending::Kind::children: node.children = readReferences(reply); break;
        case Pending::Kind::extents: node.extents = readExtents(reply); break;
        case Pending::Kind::actions: node.actions = readActionNames(reply); break;
        case Pending::Kind::value: node.currentValue = readDoubleVariant(reply); break;
        case Pending::Kind::parentRole: node.parentRole = static_cast<AtspiRole>(readUnsigned(reply)); break;
        }
    }

    // Last round: text, which only text roles lend to their value, and the
    // actions' own names. GetActions answers with localized names ("Click"),
    // and only the toolkit's names say which action is a press.
    DBusCallBatch third;
    std::vector<std::pair<std::size_t, std::size_t>> lastSlots;  // node, action index or one of the two below
    // These markers count down from the largest size_t, so they cannot collide with a real action
    // index in the same pair.
    constexpr std::size_t textSlot = static_cast<std::size_t>(-1);
    constexpr std::size_t childRoleSlot = static_cast<std::size_t>(-2);
    constexpr std::size_t secureLengthSlot = static_cast<std::size_t>(-3);
    for (std::size_t index = 0; index < elements.size(); ++index) {
        AtspiNode& node = *nodes[index];
        if (!node.exists) continue;
        // A provisional AX role, needed now to decide whether text may be read. It is worked out
        // again after this round, when the combo box's children and the final action names are
        // known.
        node.axRole = axRoleFor({node.role, node.states, node.parentRole, static_cast<std::int32_t>(node.children.size()), node.hasEditableTextChild,
                                 node.actions});
        if (wantsText(node) && node.offers(textInterface)) {
            third.add(call(elements[index], textInterface, "GetText", {std::int32_t{0}, std::int32_t{-1}}, "s", timeouts[index]));
            lastSlots.emplace_back(index, textSlot);
        }
        if (isSecure(node) && node.offers(textInterface)) {
            // Asks for the number of characters, so the content of the field does not cross the
            // bus.
            third.add(call(elements[index], propertiesInterface, "Get", {std::string(textInterface), std::string("CharacterCount")}, "v", timeouts[index]));
            lastSlots.emplace_back(index, secureLengthSlot);
        }
        if (node.role == ATSPI_ROLE_COMBO_BOX) {
            // The combo box's AX role depends on whether it holds an editable text, which shows
            // only in the roles of its children.
            for (const auto& child : node.children) {
                third.add(call(child, accessibleInterface, "GetRole", {}, "u", timeouts[index]));
                lastSlots.emplace_back(index, childRoleSlot);
            }
        }
        for (std::size_t action = 0; action < node.actions.size(); ++action) {
            if (auto known = knownToolkitAction(node.actions[action])) {
                node.actions[action] = *known;
                continue;
            }
            // Asks by position, which is why the names are replaced in place and none is removed.
            third.add(call(elements[index], actionInterface, "GetName", {static_cast<std::int32_t>(action)}, "s", timeouts[index]));
            lastSlots.emplace_back(index, action);
        }
    }
    auto lastReplies = third.run(address, peer);
    for (std::size_t slot = 0; slot < lastSlots.size(); ++slot) {
        // An action whose name could not be fetched keeps its localized name.
        if (!lastReplies[slot]) continue;
        auto [index, action] = lastSlots[slot];
        DBusMessage* reply = lastReplies[slot].get();
        if (action == childRoleSlot) {
            auto role = static_cast<AtspiRole>(readUnsigned(reply));
            if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) nodes[index]->hasEditableTextChild = true;
        } else if (action == textSlot) {
            nodes[index]->text = readString(reply);
        } else if (action == secureLengthSlot) {
            // If the length cannot be read from the reply it counts as 0 and the text is an empty
            // string, which still differs from having no text at all.
            nodes[index]->text = maskOfLength(readInt32Variant(reply).value_or(0));
        } else {
            nodes[index]->actions[action] = readString(reply);
        }
    }
    // Has to follow the last replies: hasEditableTextChild and the translated action names are
    // inputs that the provisional role did not have.
    for (auto& node : nodes) {
        if (!node->exists) continue;
        node->axRole = axRoleFor({node->role, node->states, node->parentRole, static_cast<std::int32_t>(node->children.size()),
                                  node->hasEditableTextChild, node->actions});
    }

    for (std::size_t index = 0; index < elements.size(); ++index) {
        // Hands this node's role to its children, so that fetching them next needs no question
        // about their parent.
        for (const auto& child : nodes[index]->children) readScope.parentRoles[child] = nodes[index]->role;
        readScope.nodes[elements[index]] = nodes[index];
    }
}

// One blocking call over the accessibility bus, limited by the application's timeout. An empty
// handle stands for no connection, an error, a timeout or a reply of another type than replyType.
// Ownership of floating parameters passes to this function on both paths.
VariantHandle AtspiAccessibility::callSync(const AXElement& element, const char* interfaceName, const char* method, GVariant* parameters,
                                           const char* replyType) {
    GObjectHandle<GDBusConnection> connection(bus_->connection());
    if (!connection) {
        // The D-Bus call would have consumed the floating parameters. Without a connection they
        // are sunk and released here, or they would leak.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    return VariantHandle(g_dbus_connection_call_sync(connection.get(), element.owner.c_str(), element.path.c_str(), interfaceName, method, parameters,
                                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, timeoutFor(element), nullptr, nullptr));
}

// The mutex is released during the call, because callSync takes it again through timeoutFor. Two
// threads may therefore ask the same application at once, and each stores its answer. A failed
// call is remembered as false.
bool AtspiAccessibility::answersGetAll(const std::string& busName) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = answersGetAllByBusName_.find(busName); found != answersGetAllByBusName_.end()) return found->second;
    }
    // The toolkit is asked with a single Get, which every bridge answers; an
    // application that does not say is asked one property at a time.
    bool answers = false;
    if (VariantHandle reply = callSync({busName, rootPath}, propertiesInterface, "Get", g_variant_new("(ss)", applicationInterface, "ToolkitName"), "(v)")) {
        // The reply is a tuple holding a variant that holds the string, so there are two layers to
        // open. The type is checked first because an application may put something else in the
        // variant.
        VariantHandle name(g_variant_get_child_value(reply.get(), 0));
        VariantHandle text(g_variant_get_variant(name.get()));
        if (g_variant_is_of_type(text.get(), G_VARIANT_TYPE_STRING)) answers = bridgeAnswersGetAll(g_variant_get_string(text.get(), nullptr));
    }
    // A unique bus name is never reused while the bus runs, so its toolkit
    // cannot change.
    std::lock_guard lock(mutex_);
    answersGetAllByBusName_[busName] = answers;
    return answers;
}

std::optional<std::string> AtspiAccessibility::directAddressOf(const std::string& busName) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = directAddressByBusName_.find(busName); found != directAddressByBusName_.end()) return found->second;
    }
    std::optional<std::string> address;
    if (VariantHandle reply = callSync({busName, rootPath}, applicationInterface, "GetApplicationBusAddress", nullptr, "(s)")) {
        const char* text = nullptr;
        g_variant_get(reply.get(), "(&s)", &text);
        // An empty address means the application has no server of its own. That answer and a
        // failed call are both remembered as none, so the question is put once per bus name and
        // its calls then go over the bus.
        if (text && *text) address = text;
    }
    std::lock_guard lock(mutex_);
    directAddressByBusName_[busName] = address;
    return address;
}

// Asks the bus daemon, not the application, so it works even when the application hangs. Only a
// successful answer is stored; a failure is tried again at the next call.
std::optional<pid_t> AtspiAccessibility::pidOfBusName(const std::string& busName) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = pidByBusName_.find(busName); found != pidByBusName_.end()) return found->second;
    }
    GObjectHandle<GDBusConnection> connection(bus_->connection());
    if (!connection) return std::nullopt;
    VariantHandle reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                    "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"),
                                                    G_DBUS_CALL_FLAGS_NONE, defaultTimeoutMilliseconds, nullptr, nullptr));
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    // A unique bus name is never reused while the bus runs, so its process
    // cannot change.
    std::lock_guard lock(mutex_);
    pidByBusName_[busName] = static_cast<pid_t>(pid);
    return static_cast<pid_t>(pid);
}

// Searches the registry's children for an application whose bus name belongs to the process. When
// none matches, the result has an empty owner, which the other methods answer with invalidElement.
AXElement AtspiAccessibility::applicationElement(pid_t pid) {
    AXElement registry{registryName, rootPath};
    auto desktop = node(registry);
    for (const auto& application : desktop->children) {
        if (pidOfBusName(application.owner) == pid) return application;
    }
    return {"", rootPath};
}

AXElement AtspiAccessibility::systemWideElement() { return {registryName, rootPath}; }

// Serves the three attributes an application root does not hold itself. Its children are filtered
// down to windows, and the first one in the active state counts as focused.
AXResult<AXAttributeValue> AtspiAccessibility::applicationAttribute(const AXElement& application, std::string_view attribute) {
    auto root = node(application);
    if (!root->exists) return {AXStatus::invalidElement, {}};
    // Saves calls only inside a read scope. Outside one it returns at once, and each child is read
    // on its own below.
    prefetch(root->children);
    std::vector<AXElement> windows;
    std::optional<AXElement> active;
    for (const auto& child : root->children) {
        auto window = node(child);
        if (!window->exists || !isApplicationWindowRole(window->role)) continue;
        windows.push_back(child);
        if (!active && hasState(window->states, ATSPI_STATE_ACTIVE)) active = child;
    }
    if (attribute == "AXWindows") return {AXStatus::success, windows};
    if (attribute == "AXFocusedWindow") {
        if (!active) return {AXStatus::attributeUnsupported, {}};
        return {AXStatus::success, *active};
    }
    // AXMenuBar: GTK keeps the menu bar inside the window, so look for it
    // below the active window (else the first), breadth first.
    std::vector<AXElement> level;
    if (active) level.push_back(*active);
    else if (!windows.empty()) level.push_back(windows.front());
    // The first level is the window itself, so with a depth of 4 the search covers the window and
    // three generations below it. It stops early when a level has no children.
    for (int depth = 0; depth < menuBarSearchDepth && !level.empty(); ++depth) {
        prefetch(level);
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto candidate = node(element);
            if (candidate->role == ATSPI_ROLE_MENU_BAR) return {AXStatus::success, element};
            next.insert(next.end(), candidate->children.begin(), candidate->children.end());
        }
        level = std::move(next);
    }
    return {AXStatus::attributeUnsupported, {}};
}

AXResult<AXAttributeValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    // The registry has the same root path but stands for the whole desktop, so it is read like an
    // ordinary element.
    bool isApplication = element.path == rootPath && element.owner != registryName;
    if (isApplication && (attribute == "AXWindows" || attribute == "AXFocusedWindow" || attribute == "AXMenuBar")) {
        return applicationAttribute(element, attribute);
    }
    auto data = node(element);
    if (!data->exists) return {AXStatus::invalidElement, {}};
    // Lets each attribute below wrap its value in a line. Attributes with no value answer
    // attributeUnsupported, which callers can tell from an element that is gone.
    auto present = [](AXAttributeValue value) { return AXResult<AXAttributeValue>{AXStatus::success, std::move(value)}; };
    auto unsupported = AXResult<AXAttributeValue>{AXStatus::attributeUnsupported, {}};

    if (attribute == "AXRole") return present(std::string(data->axRole.role));
    if (attribute == "AXSubrole") return data->axRole.subrole ? present(std::string(*data->axRole.subrole)) : unsupported;
    if (attribute == "AXTitle") return present(data->name);
    if (attribute == "AXDescription") return present(data->description);
    if (attribute == "AXIdentifier") return data->accessibleId.empty() ? unsupported : present(data->accessibleId);
    if (attribute == "AXChildren") return present(data->children);
    if (attribute == "AXParent") return data->parent ? present(*data->parent) : unsupported;
    // Either state is enough.
    if (attribute == "AXEnabled") return present(hasState(data->states, ATSPI_STATE_SENSITIVE) || hasState(data->states, ATSPI_STATE_ENABLED));
    if (attribute == "AXFocused") return present(hasState(data->states, ATSPI_STATE_FOCUSED));
    // An element that cannot be selected has no such attribute, rather than the value false.
    if (attribute == "AXSelected") return hasState(data->states, ATSPI_STATE_SELECTABLE) ? present(hasState(data->states, ATSPI_STATE_SELECTED)) : unsupported;
    if (attribute == "AXMinimized") return present(hasState(data->states, ATSPI_STATE_ICONIFIED));
    if (attribute == "AXPosition") return data->extents ? present(data->extents->origin) : unsupported;
    if (attribute == "AXSize") return data->extents ? present(data->extents->size) : unsupported;
    if (attribute == "AXSelectedChildren") {
        if (!data->offers(selectionInterface)) return unsupported;
        // Inside a read scope this brings in the children in one fetch; the loop then finds them
        // there.
        prefetch(data->children);
        std::vector<AXElement> selected;
        for (const auto& child : data->children) {
            if (hasState(node(child)->states, ATSPI_STATE_SELECTED)) selected.push_back(child);
        }
        return present(selected);
    }
    if (attribute == "AXValue") {
        std::string_view role = data->axRole.role;
        // The order matters: a check box or radio button takes its value from its states even when
        // it also has a number or text. A number counts only for the roles listed next, and text
        // is the last resort.
        if (role == "AXCheckBox" || role == "AXRadioButton") return present(checkedValue(data->states));
        if (data->currentValue && (role == "AXSlider" || role == "AXIncrementor" || role == "AXProgressIndicator" || role == "AXLevelIndicator"))
            return present(*data->currentValue);
        if (data->text) return present(*data->text);
        return unsupported;
    }
    if (attribute == "AXRoleDescription") {
        // Asked on demand, since the snapshot does not hold it. Even inside a read scope each
        // request is a new call.
        VariantHandle reply = callSync(element, accessibleInterface, "GetLocalizedRoleName", nullptr, "(s)");
        if (!reply) return {AXStatus::cannotComplete, {}};
        const char* text = nullptr;
        g_variant_get(reply.get(), "(&s)", &text);
        return present(std::string(text));
    }
    // AXHelp has no common source in this toolkit generation.
    return unsupported;
}

// Builds the names from the snapshot's actions and adds whether the Value interface is offered,
// from which stepping can be derived without a toolkit action.
AXResult<std::vector<std::string>> AtspiAccessibility::copyActionNames(const AXElement& element) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    auto data = node(element);
    if (!data->exists) return {AXStatus::invalidElement, {}};
    return {AXStatus::success, linux_desktop::axActionNames(data->axRole.role, data->actions, data->offers(valueInterface))};
}

AXStatus AtspiAccessibility::performAction(const AXElement& element, std::string_view action) {
    if (element.owner.empty()) return AXStatus::invalidElement;
    auto data = node(element);
    if (!data->exists) return AXStatus::invalidElement;
    auto callOn = [&](const char* interfaceName, const char* method, GVariant* parameters, const char* replyType) {
        return callSync(element, interfaceName, method, parameters, replyType);
    };
    // Stepping through the Value interface comes before the toolkit's actions. An element that
    // offers no readable number falls through to the action lookup below.
    if ((action == "AXIncrement" || action == "AXDecrement") && data->offers(valueInterface) && data->currentValue) {
        double step = 1.0;
        if (auto increment = callOn(propertiesInterface, "Get", g_variant_new("(ss)", valueInterface, "MinimumIncrement"), "(v)")) {
            GVariant* boxed = nullptr;
            g_variant_get(increment.get(), "(v)", &boxed);
            // A missing, non-numeric, zero or negative increment leaves the step at 1, since a
            // step of zero would change nothing and a negative one would reverse the direction.
            if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_DOUBLE) && g_variant_get_double(boxed) > 0) step = g_variant_get_double(boxed);
            g_variant_unref(boxed);
        }
        // With a value of 5 and an increment of 0.5 the target is 5.5 or 4.5. The minimum and
        // maximum are not consulted here. The start value comes from the snapshot, so repeated
        // steps inside one read scope start from the same number.
        double target = *data->currentValue + (action == "AXIncrement" ? step : -step);
        auto reply = callOn(propertiesInterface, "Set", g_variant_new("(ssv)", valueInterface, "CurrentValue", g_variant_new_double(target)), "()");
        return reply ? AXStatus::success : AXStatus::cannotComplete;
    }
    // FIXME: the scroll actions arrive with element scrolling.
    auto index = toolkitActionIndex(data->axRole.role, data->actions, action);
    if (!index) return AXStatus::actionUnsupported;
    // The index is the action's place in the toolkit's own list, because the snapshot keeps that
    // order.
    auto reply = callOn(actionInterface, "DoAction", g_variant_new("(i)", static_cast<gint32>(*index)), "(b)");
    if (!reply) return AXStatus::cannotComplete;
    gboolean performed = FALSE;
    g_variant_get(reply.get(), "(b)", &performed);
    // A reply alone is not success: the application also says whether it carried the action out.
    return performed ? AXStatus::success : AXStatus::cannotComplete;
}

AXStatus AtspiAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute, const AXSettableValue& value) {
    if (element.owner.empty()) return AXStatus::invalidElement;
    auto data = node(element);
    if (!data->exists) return AXStatus::invalidElement;
    auto callOn = [&](const char* interfaceName, const char* method, GVariant* parameters, const char* replyType) {
        return callSync(element, interfaceName, method, parameters, replyType);
    };
    if (attribute == "AXFocused" && std::holds_alternative<bool>(value)) {
        if (!data->offers(componentInterface)) return AXStatus::attributeUnsupported;
        return callOn(componentInterface, "GrabFocus", nullptr, "(b)") ? AXStatus::success : AXStatus::cannotComplete;
    }
    // From here on only AXValue given as a string is accepted; anything else is unsupported.
    const auto* text = std::get_if<std::string>(&value);
    if (attribute != "AXValue" || !text) return AXStatus::attributeUnsupported;
    // Editable text is preferred, so an element that offers both interfaces gets the string as
    // written instead of a parsed number.
    if (data->offers(editableTextInterface)) {
        auto reply = callOn(editableTextInterface, "SetTextContents", g_variant_new("(s)", text->c_str()), "(b)");
        if (!reply) return AXStatus::cannotComplete;
        gboolean done = FALSE;
        g_variant_get(reply.get(), "(b)", &done);
        return done ? AXStatus::success : AXStatus::cannotComplete;
    }
    if (data->offers(valueInterface)) {
        char* end = nullptr;
        double number = std::strtod(text->c_str(), &end);
        // The whole string has to be a finite number. "12" passes, while an empty string, "12px"
        // and "inf" are refused before anything is sent.
        if (end == text->c_str() || *end != '\0' || !std::isfinite(number)) return AXStatus::cannotComplete;
        auto reply = callOn(propertiesInterface, "Set", g_variant_new("(ssv)", valueInterface, "CurrentValue", g_variant_new_double(number)), "()");
        return reply ? AXStatus::success : AXStatus::cannotComplete;
    }
    return AXStatus::attributeUnsupported;
}

// The system-wide hit test: the process whose window is in front at the
// point (the X stacking order knows; the accessibility tree does not), then
// its window there, then the deepest accessible that contains the point.
AXResult<AXElement> AtspiAccessibility::elementAtPosition(float x, float y) {
    int pointX = static_cast<int>(std::lround(x));
    int pointY = static_cast<int>(std::lround(y));
    auto pid = windowAtPoint_.pidAt(pointX, pointY);
    if (!pid) return {AXStatus::cannotComplete, {}};
    // Links the X window's process to its accessibility root. No match leaves the owner empty, and
    // the hit test gives up.
    AXElement application = applicationElement(*pid);
    if (application.owner.empty()) return {AXStatus::cannotComplete, {}};

    std::optional<AXElement> current;
    // Holds the application's root and its windows in one scope, so the loop reuses what prefetch
    // brought in. There is no return before the matching endReadScope, which keeps the depth
    // balanced.
    beginReadScope(std::nullopt);
    auto root = node(application);
    prefetch(root->children);
    for (const auto& child : root->children) {
        auto window = node(child);
        if (!isApplicationWindowRole(window->role) || !window->extents || !hasState(window->states, ATSPI_STATE_SHOWING)) continue;
        const Rect& frame = *window->extents;
        // The right and bottom edges are outside: a window at x 100 and width 200 contains x 299
        // but not x 300.
        bool contains = pointX >= frame.origin.x && pointY >= frame.origin.y && pointX < frame.origin.x + frame.size.width &&
                        pointY < frame.origin.y + frame.size.height;
        // The first window containing the point is taken, and an active one that also contains it
        // replaces it, which settles overlaps within one application.
        if (contains && (!current || hasState(window->states, ATSPI_STATE_ACTIVE))) current = child;
    }
    endReadScope();
    if (!current) return {AXStatus::cannotComplete, {}};

    // Each answer is the child under the point; a bound guards against a
    // toolkit that answers with an ancestor.
    for (int depth = 0; depth < 64; ++depth) {
        VariantHandle reply = callSync(*current, componentInterface, "GetAccessibleAtPoint",
                                       g_variant_new("(iiu)", pointX, pointY, screenCoordinates), "((so))");
        // A failed call ends the descent with the deepest element found so far, which is the
        // window itself if the first call fails.
        if (!reply) break;
        GVariant* reference = g_variant_get_child_value(reply.get(), 0);
        auto deeper = referenceFrom(reference);
        g_variant_unref(reference);
        // No child, or the element answering with itself, means nothing deeper lies under the
        // point.
        if (!deeper || *deeper == *current) break;
        current = std::move(deeper);
    }
    return {AXStatus::success, *current};
}

AXResult<pid_t> AtspiAccessibility::pid(const AXElement& element) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    auto pid = pidOfBusName(element.owner);
    if (!pid) return {AXStatus::cannotComplete, {}};
    return {AXStatus::success, *pid};
}

}  // namespace velmo::linux_desktop
