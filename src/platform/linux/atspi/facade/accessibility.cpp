#include "platform/linux/atspi/facade/accessibility.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/linux/atspi/facade/read_scope.h"
#include "platform/linux/atspi/mirror/observation_mirrors.h"
#include "platform/linux/atspi/reading/attributes.h"
#include "platform/linux/atspi/reading/bridges.h"
#include "platform/linux/atspi/reading/large_containers.h"
#include "platform/linux/atspi/reading/node_fetch.h"
#include "platform/linux/atspi/reading/role_mapping.h"
#include "platform/linux/atspi/transport/dbus_call_counts.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/atspi/transport/messaging_timeouts.h"
#include "platform/service_log.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

// This thread's read scope (read_scope.h).
thread_local ReadScope readScope;

}  // namespace

ReadScope& threadReadScope() { return readScope; }

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<AtspiBus> bus, ObservationReads reads, std::unique_ptr<TopLevelWindows> windows)
    : bus_(std::move(bus)), windowAtPoint_(windows ? std::move(windows) : std::make_unique<X11WindowAtPoint>()) {
    if (reads == ObservationReads::mirrored) mirrors_ = std::make_unique<ObservationMirrors>(bus_);
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isProcessTrusted() { return bus_->registryAnswers(defaultTimeoutMilliseconds); }

// An action's time-out covers the calls to the element's whole application
// while it is held: the derived actions act through the element's relatives.
int AtspiAccessibility::timeoutFor(const AXElement& element) { return messaging_timeouts::of(element.owner).value_or(defaultTimeoutMilliseconds); }

void AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
    messaging_timeouts::set(element.owner, static_cast<int>(std::lround(std::clamp(seconds, 0.001, 600.0) * 1000)));
}

void AtspiAccessibility::clearMessagingTimeout(const AXElement& element) { messaging_timeouts::clear(element.owner); }

void AtspiAccessibility::beginReadScope(std::optional<double> monotonicDeadline, ReadSource source) {
    // Scopes opened inside an observation's read as it does.
    if (readScope.depth++ == 0) readScope.mirrored = source == ReadSource::mirror && mirrors_;
    if (monotonicDeadline && (!readScope.deadline || *monotonicDeadline < *readScope.deadline)) readScope.deadline = monotonicDeadline;
}

void AtspiAccessibility::endReadScope() {
    if (--readScope.depth == 0) {
        noteApplicationsRead();
        if (readScope.mirrored) mirrors_->startFollowing();
        readScope.deadline.reset();
        readScope.mirrored = false;
        readScope.mirrorsCurrent.clear();
        readScope.nodes.clear();
        readScope.parentRoles.clear();
        readScope.topLevels.clear();
        readScope.topLevelFrames.clear();
        readScope.windowSpaces.clear();
        readScope.unscaledApplications.clear();
    }
}

void AtspiAccessibility::noteApplicationsRead() {
    for (const auto& [element, node] : readScope.nodes) {
        if (element.owner == registryName || element.owner.empty()) continue;
        auto unmanaged = unmanagedContainerByBusName_.find(element.owner);
        if (!unmanaged) unmanagedContainerByBusName_.put(element.owner, false);
        // Following it would make its bridge build every child, as asking
        // for its address would.
        if (unmanaged.value_or(false) && mirrors_) mirrors_->forgo(element.owner);
    }
}

void AtspiAccessibility::prefetch(const std::vector<AXElement>& elements) {
    if (readScope.depth == 0) return;
    std::vector<AXElement> missing;
    for (const auto& element : elements) {
        if (!readScope.nodes.count(element)) missing.push_back(element);
    }
    if (!missing.empty()) fetchNodes(missing);
}

std::shared_ptr<const AtspiNode> AtspiAccessibility::node(const AXElement& element) {
    if (readScope.depth > 0) {
        if (auto found = readScope.nodes.find(element); found != readScope.nodes.end()) return found->second;
        fetchNodes({element});
        return readScope.nodes[element];
    }
    // Outside a scope every read is fresh: fetch into a scope of one call.
    AccessibilityReadScope scope(*this);
    fetchNodes({element});
    return readScope.nodes[element];
}

void AtspiAccessibility::fetchNodes(const std::vector<AXElement>& elements) {
    // Within a deadline no call may wait past it; after it none is made,
    // and the elements read as unanswered.
    std::optional<DBusCallBatch::TimePoint> notAfter;
    if (readScope.deadline) {
        notAfter = DBusCallBatch::TimePoint(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*readScope.deadline)));
    }
    std::vector<AXElement> fetched;
    for (const auto& element : elements) {
        auto kept = mirroredNode(element);
        if (!kept) {
            fetched.push_back(element);
            continue;
        }
        for (const auto& child : kept->children) readScope.parentRoles[child] = kept->role;
        readScope.nodes[element] = std::move(kept);
    }
    if (fetched.empty()) return;
    // Noted before the calls go out: an event that arrives while they are
    // answered may concern what they read.
    std::vector<EventSerial> serials;
    for (const auto& element : fetched) serials.push_back(readScope.mirrored ? mirrors_->eventSerial(element.owner) : 0);
    std::vector<NodeFetchItem> items;
    bool windowRelative = false;
    for (const auto& element : fetched) {
        std::optional<AtspiRole> parentRole;
        if (auto known = readScope.parentRoles.find(element); known != readScope.parentRoles.end()) parentRole = known->second;
        items.push_back(fetchItemFor(element, parentRole));
        windowRelative = windowRelative || bridgeFactsOf(element.owner).windowRelativeExtents;
    }
    std::vector<std::shared_ptr<AtspiNode>> nodes;
    if (notAfter && *notAfter <= std::chrono::steady_clock::now()) {
        for (std::size_t index = 0; index < fetched.size(); ++index) {
            nodes.push_back(std::make_shared<AtspiNode>());
            nodes.back()->unanswered = true;
        }
    } else {
        nodes = linux_desktop::fetchNodes(items, peerFor(fetched), notAfter, popupCheckFor(items));
    }
    for (std::size_t index = 0; index < fetched.size(); ++index) {
        if (nodes[index]->exists && isUnmanagedLargeContainer(*nodes[index])) unmanagedContainerByBusName_.put(fetched[index].owner, true);
        for (const auto& child : nodes[index]->children) readScope.parentRoles[child] = nodes[index]->role;
        readScope.nodes[fetched[index]] = nodes[index];
    }
    if (windowRelative) placeOnScreen(fetched, nodes);
    keepInMirror(fetched, nodes, serials);
}

NodeFetchItem AtspiAccessibility::fetchItemFor(const AXElement& element, std::optional<AtspiRole> parentRole) {
    BridgeFacts facts = bridgeFactsOf(element.owner);
    return {element,
            timeoutFor(element),
            !facts.answersGetAll,
            parentRole,
            facts.windowRelativeExtents,
            facts.windowRelativeExtents,
            facts.menuItemsShowByExtents,
            facts.actionsNamedOneByOne,
            facts.clampsTextEndOffset,
            facts.answersFirstExtentsLate};
}

NodeFetchPeer AtspiAccessibility::peerFor(const std::vector<AXElement>& elements) {
    // Calls to one application go straight to its own server when it has
    // one: the bus daemon otherwise relays every call and reply, and was as
    // busy as the application itself during a walk.
    bool oneApplication = !elements.empty() && std::all_of(elements.begin(), elements.end(), [&](const AXElement& element) {
        return element.owner == elements.front().owner;
    });
    // An application is first read through the bus: the GTK 3 bridge
    // answers a request for its address by building an object for every
    // element it has (its event cache), which took seconds for a box of
    // thousands of labels. One that holds such a box stays on the bus.
    if (oneApplication && elements.front().owner != registryName && unmanagedContainerByBusName_.find(elements.front().owner) == std::optional(false)) {
        if (auto direct = directServerOf(elements.front().owner)) return *direct;
    }
    return {bus_->address(), {}};
}

VariantHandle AtspiAccessibility::callSync(const AXElement& element, const char* interfaceName, const char* method, GVariant* parameters,
                                           const char* replyType) {
    countCall(interfaceName, method);
    auto connection = bus_->connection();
    if (!connection) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    return VariantHandle(g_dbus_connection_call_sync(connection.get(), element.owner.c_str(), element.path.c_str(), interfaceName, method, parameters,
                                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, timeoutFor(element), nullptr, nullptr));
}

BridgeFacts AtspiAccessibility::bridgeFactsOf(const std::string& busName) {
    if (auto known = bridgeFactsByBusName_.find(busName)) return *known;
    // The toolkit is asked with single Gets, which every bridge answers; an
    // application that does not say is asked one property at a time.
    auto property = [&](const char* name, const char* interfaceName = applicationInterface) -> std::string {
        VariantHandle reply = callSync({busName, rootPath}, propertiesInterface, "Get", g_variant_new("(ss)", interfaceName, name), "(v)");
        if (!reply) return {};
        VariantHandle boxed(g_variant_get_child_value(reply.get(), 0));
        VariantHandle text(g_variant_get_variant(boxed.get()));
        return g_variant_is_of_type(text.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(text.get(), nullptr) : "";
    };
    std::string toolkit = property("ToolkitName");
    BridgeFacts facts = toolkit.empty() ? BridgeFacts{} : bridgeFacts(toolkit, property("Version"), property("Name", accessibleInterface));
    if (windowAtPoint_->positionsAreWindowRelative()) facts.windowRelativeExtents = true;
    // A unique bus name is never reused while the bus runs, so its toolkit
    // cannot change.
    bridgeFactsByBusName_.put(busName, facts);
    return facts;
}

std::optional<NodeFetchPeer> AtspiAccessibility::directServerOf(const std::string& busName) {
    if (auto known = directServerByBusName_.find(busName)) return *known;
    std::optional<NodeFetchPeer> server;
    auto address = offeredServerAddress(busName);
    auto process = pidOfBusName(busName);
    if (address && process) server = NodeFetchPeer{*address, DBusPeer::applicationProcess(*process)};
    // The first connection tells whether the application serves the address
    // itself; one that does not is read through the bus, which checks who
    // sends what.
    auto& pool = DBusConnectionPool::shared();
    if (server) {
        if (auto connection = pool.acquire(server->address, server->peer)) {
            pool.release(server->address, server->peer, std::move(connection));
        } else {
            logLine(std::string(logPrefix) + "the application " + busName + " offered a server that is not a local socket of its own; reading it through the bus");
            server.reset();
        }
    }
    directServerByBusName_.put(busName, server);
    return server;
}

std::optional<std::string> AtspiAccessibility::offeredServerAddress(const std::string& busName) {
    VariantHandle reply = callSync({busName, rootPath}, applicationInterface, "GetApplicationBusAddress", nullptr, "(s)");
    if (!reply) return std::nullopt;
    const char* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::optional<pid_t> AtspiAccessibility::pidOfBusName(const std::string& busName) {
    if (auto known = pidByBusName_.find(busName)) return *known;
    auto pid = bus_->processOfBusName(busName, defaultTimeoutMilliseconds);
    if (!pid) return std::nullopt;
    // A unique bus name is never reused while the bus runs, so its process
    // cannot change.
    pidByBusName_.put(busName, static_cast<pid_t>(*pid));
    return static_cast<pid_t>(*pid);
}

AXElement AtspiAccessibility::applicationElement(pid_t pid) {
    AXElement registry{registryName, rootPath};
    auto desktop = node(registry);
    for (const auto& application : desktop->children) {
        if (pidOfBusName(application.owner) == pid) return application;
    }
    return {"", rootPath};
}

AXElement AtspiAccessibility::systemWideElement() { return {registryName, rootPath}; }


AXResult<AXAttributeValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    bool isApplication = element.path == rootPath && element.owner != registryName;
    if (isApplication && (attribute == "AXWindows" || attribute == "AXFocusedWindow" || attribute == "AXMenuBar" || attribute == "AXChildren")) {
        return applicationAttribute(element, attribute);
    }
    auto data = node(element);
    if (!data->exists) return {data->missingStatus(), {}};
    if (attribute == "AXValue") {
        auto value = shownValue(*data);
        if (!value) return {AXStatus::attributeUnsupported, {}};
        return {AXStatus::success, std::move(*value)};
    }
    if (isPlacementAttribute(attribute)) return placementAttribute(element, *data, attribute);
    if (auto answered = nodeAttribute(*data, attribute)) return *answered;
    auto present = [](AXAttributeValue value) { return AXResult<AXAttributeValue>{AXStatus::success, std::move(value)}; };
    auto unsupported = AXResult<AXAttributeValue>{AXStatus::attributeUnsupported, {}};

    if (attribute == "AXSelectedChildren") {
        if (!data->offers(selectionInterface)) return unsupported;
        prefetch(data->children);
        std::vector<AXElement> selected;
        for (const auto& child : data->children) {
            if (hasState(node(child)->states, ATSPI_STATE_SELECTED)) selected.push_back(child);
        }
        return present(selected);
    }
    if (attribute == "AXMenu") {
        if (!standsForItsMenu(element, *data)) return unsupported;
        return present(element);
    }
    if (attribute == "AXRoleDescription") {
        VariantHandle reply = callSync(element, accessibleInterface, "GetLocalizedRoleName", nullptr, "(s)");
        if (!reply) return {AXStatus::cannotComplete, {}};
        const char* text = nullptr;
        g_variant_get(reply.get(), "(&s)", &text);
        return present(std::string(text));
    }
    return unsupported;
}

std::optional<AXAttributeValue> AtspiAccessibility::shownValue(const AtspiNode& data) {
    // An editable combo box shows what its entry holds.
    if (data.role == ATSPI_ROLE_COMBO_BOX && data.hasEditableTextChild) {
        for (const auto& child : data.children) {
            if (auto entry = node(child); entry->text) return *entry->text;
        }
    }
    return valueOf(data);
}

AXResult<AXElementRead> AtspiAccessibility::readElement(const AXElement& element, AXReadParts parts) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    // The value of a combo box reads its entry, the derived actions the
    // parent and the scroll area: in one scope, each of them is fetched once.
    AccessibilityReadScope scope(*this);
    auto data = node(element);
    if (!data->exists) return {data->missingStatus(), {}};
    AXElementRead read = nodeRead(*data);
    // The frame as every other read answers it: in the screen's pixels,
    // whatever scale the window's toolkit draws at.
    read.frame = screenFrame(element, *data);
    if (parts.value) read.value = shownValue(*data);
    if (parts.actions) read.actions = linux_desktop::axActionNames(data->axRole.role, data->actions, derivedActions(element, *data));
    return {AXStatus::success, std::move(read)};
}

AXResult<std::vector<std::string>> AtspiAccessibility::copyActionNames(const AXElement& element) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    // The derived actions read the parent and the scroll area: in one scope,
    // each of them is fetched once.
    AccessibilityReadScope scope(*this);
    auto data = node(element);
    if (!data->exists) return {data->missingStatus(), {}};
    return {AXStatus::success, linux_desktop::axActionNames(data->axRole.role, data->actions, derivedActions(element, *data))};
}

AXStatus AtspiAccessibility::performAction(const AXElement& element, std::string_view action) {
    if (element.owner.empty()) return AXStatus::invalidElement;
    AccessibilityReadScope scope(*this);
    auto data = node(element);
    if (!data->exists) return data->missingStatus();
    auto callOn = [&](const char* interfaceName, const char* method, GVariant* parameters, const char* replyType) {
        return callSync(element, interfaceName, method, parameters, replyType);
    };
    if ((action == "AXIncrement" || action == "AXDecrement") && data->offers(valueInterface) && data->currentValue) {
        if (isDisabled(*data)) return AXStatus::cannotComplete;
        double step = 1.0;
        if (auto increment = callOn(propertiesInterface, "Get", g_variant_new("(ss)", valueInterface, "MinimumIncrement"), "(v)")) {
            GVariant* boxed = nullptr;
            g_variant_get(increment.get(), "(v)", &boxed);
            if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_DOUBLE) && g_variant_get_double(boxed) > 0) step = g_variant_get_double(boxed);
            g_variant_unref(boxed);
        }
        double target = *data->currentValue + (action == "AXIncrement" ? step : -step);
        auto reply = callOn(propertiesInterface, "Set", g_variant_new("(ssv)", valueInterface, "CurrentValue", g_variant_new_double(target)), "()");
        return reply ? AXStatus::success : AXStatus::cannotComplete;
    }
    // A page in Chromium scrolls itself by its own actions (scrollDown...);
    // anything else is scrolled through its scroll bars or by moving content.
    if (action.starts_with("AXScroll") && !toolkitActionIndex(data->axRole.role, data->actions, action)) return scrollOnePage(element, *data, action);
    // Toolkits carry out an action on an insensitive widget or answer it
    // with success and do nothing; a disabled control refuses, as the user
    // would see it refuse.
    if (isDisabled(*data)) return AXStatus::cannotComplete;
    auto index = toolkitActionIndex(data->axRole.role, data->actions, action);
    if (!index && action == "AXPress") return pressThroughSelection(element, *data);
    if (!index) return AXStatus::actionUnsupported;
    auto reply = callOn(actionInterface, "DoAction", g_variant_new("(i)", static_cast<gint32>(*index)), "(b)");
    if (!reply) return AXStatus::cannotComplete;
    gboolean performed = FALSE;
    g_variant_get(reply.get(), "(b)", &performed);
    return performed ? AXStatus::success : AXStatus::cannotComplete;
}

AXStatus AtspiAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute, const AXSettableValue& value) {
    if (element.owner.empty()) return AXStatus::invalidElement;
    auto data = node(element);
    if (!data->exists) return data->missingStatus();
    auto callOn = [&](const char* interfaceName, const char* method, GVariant* parameters, const char* replyType) {
        return callSync(element, interfaceName, method, parameters, replyType);
    };
    if (attribute == "AXFocused" && std::holds_alternative<bool>(value)) {
        if (!data->offers(componentInterface)) return AXStatus::attributeUnsupported;
        return callOn(componentInterface, "GrabFocus", nullptr, "(b)") ? AXStatus::success : AXStatus::cannotComplete;
    }
    if (attribute != "AXValue") return AXStatus::attributeUnsupported;
    // GTK and Qt change a disabled entry's or slider's value when asked
    // through accessibility; the user could not.
    if (isDisabled(*data)) return AXStatus::cannotComplete;
    // Text goes to text roles through EditableText; numbers to the Value of
    // numeric roles. A spin button offers both, and only its Value is what
    // it reads back, so a numeric role never takes text.
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!data->offers(editableTextInterface) || isNumericAXRole(data->axRole.role)) return AXStatus::attributeUnsupported;
        auto reply = callOn(editableTextInterface, "SetTextContents", g_variant_new("(s)", text->c_str()), "(b)");
        if (!reply) return AXStatus::cannotComplete;
        gboolean done = FALSE;
        g_variant_get(reply.get(), "(b)", &done);
        return done ? AXStatus::success : AXStatus::cannotComplete;
    }
    const auto* number = std::get_if<double>(&value);
    if (!number || !data->offers(valueInterface)) return AXStatus::attributeUnsupported;
    auto reply = callOn(propertiesInterface, "Set", g_variant_new("(ssv)", valueInterface, "CurrentValue", g_variant_new_double(*number)), "()");
    return reply ? AXStatus::success : AXStatus::cannotComplete;
}

bool AtspiAccessibility::childrenArePartial(const AXElement& element) { return !element.owner.empty() && node(element)->childrenPartial; }

bool AtspiAccessibility::isClosedMenu(const AXElement& element) { return !element.owner.empty() && node(element)->menuClosed; }

std::optional<AXChildPlace> AtspiAccessibility::transientPlace(const AXElement& element) {
    if (element.owner.empty()) return std::nullopt;
    AccessibilityReadScope scope(*this);
    auto data = node(element);
    if (!data->exists || !data->parent) return std::nullopt;
    auto container = node(*data->parent);
    if (!container->exists || !(hasState(container->states, ATSPI_STATE_MANAGES_DESCENDANTS) || hasState(data->states, ATSPI_STATE_TRANSIENT))) {
        return std::nullopt;
    }
    AXChildPlace place{*data->parent, -1, std::nullopt, std::nullopt};
    auto listed = std::find(container->children.begin(), container->children.end(), element);
    auto position = static_cast<std::size_t>(listed - container->children.begin());
    if (listed != container->children.end() && position < container->childPositions.size()) {
        const auto& known = container->childPositions[position];
        place.index = known.index;
        place.row = known.row;
        place.column = known.column;
        return place;
    }
    // A list read whole, or its first children, holds each child at its index.
    if (listed != container->children.end() && container->childPositions.empty()) {
        place.index = static_cast<std::int32_t>(position);
        return place;
    }
    // An object handed out afresh is not among those the container listed.
    auto index = indexInParentNow(element);
    if (!index) return std::nullopt;
    place.index = *index;
    return place;
}

std::optional<std::int32_t> AtspiAccessibility::indexInParentNow(const AXElement& element) {
    VariantHandle reply = callSync(element, accessibleInterface, "GetIndexInParent", nullptr, "(i)");
    if (!reply) return std::nullopt;
    gint32 index = -1;
    g_variant_get(reply.get(), "(i)", &index);
    if (index < 0) return std::nullopt;
    return index;
}

AXResult<AXElement> AtspiAccessibility::childAtPlace(const AXChildPlace& place) {
    if (place.container.owner.empty()) return {AXStatus::invalidElement, {}};
    VariantHandle reply;
    if (place.row && place.column) {
        reply = callSync(place.container, tableInterface, "GetAccessibleAt", g_variant_new("(ii)", *place.row, *place.column), "((so))");
    } else if (place.index >= 0) {
        reply = callSync(place.container, accessibleInterface, "GetChildAtIndex", g_variant_new("(i)", place.index), "((so))");
    } else {
        return {AXStatus::attributeUnsupported, {}};
    }
    if (!reply) return {AXStatus::cannotComplete, {}};
    const char* name = nullptr;
    const char* path = nullptr;
    g_variant_get(reply.get(), "((&s&o))", &name, &path);
    // A bridge answers a place with nothing there with its null object.
    if (!*name || std::string_view(path) == nullPath) return {AXStatus::invalidElement, {}};
    return {AXStatus::success, AXElement{name, path}};
}

bool AtspiAccessibility::isConnected(const AXElement& element) {
    return !element.owner.empty() && bus_->busNameHasOwner(element.owner, defaultTimeoutMilliseconds);
}

AXResult<pid_t> AtspiAccessibility::pid(const AXElement& element) {
    if (element.owner.empty()) return {AXStatus::invalidElement, {}};
    auto pid = pidOfBusName(element.owner);
    if (!pid) return {AXStatus::cannotComplete, {}};
    return {AXStatus::success, *pid};
}

}  // namespace velmo::linux_desktop
