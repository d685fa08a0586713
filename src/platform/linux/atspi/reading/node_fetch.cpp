#include "platform/linux/atspi/reading/node_fetch.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/linux/atspi/reading/large_containers.h"
#include "platform/linux/atspi/reading/replies.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

namespace {

using Nodes = std::vector<std::shared_ptr<AtspiNode>>;
using Deadline = std::optional<DBusCallBatch::TimePoint>;

// How long Gecko takes to answer extents it first answered with nothing.
constexpr std::chrono::milliseconds lateExtentsPause{20};

// Below this a coordinate is the toolkit's way of saying "nowhere".
constexpr double offScreenCorner = -1e6;
// How many of a menu's first items are asked whether they show: a menu may
// begin with an item that never does (GTK 2's tear-off line).
constexpr std::size_t menuItemsProbed = 3;

// More actions than any element offers: a count beyond it is not believed.
constexpr std::int32_t maximumActions = 32;

// The Accessible properties a node is read with, when asked one at a time.
constexpr std::array<const char*, 5> accessibleProperties{"Name", "Description", "Parent", "ChildCount", "AccessibleId"};

bool unanswered(const DBusCallBatch& batch, std::size_t call) { return batch.outcome(call) == DBusCallBatch::Outcome::unanswered; }

DBusCallBatch::Call call(const NodeFetchItem& item, const char* interfaceName, const char* method, std::vector<DBusCallBatch::Argument> arguments,
                         const char* replySignature) {
    return {item.element.owner, item.element.path, interfaceName, method, std::move(arguments), replySignature, item.timeoutMilliseconds};
}

DBusCallBatch::Call propertyCall(const NodeFetchItem& item, const char* interfaceName, const char* property) {
    return call(item, atspi::propertiesInterface, "Get", {std::string(interfaceName), std::string(property)}, "v");
}

// Roles whose AX role depends on the parent's: menus inside menus, and
// fillers right below the application, which are its windows.
bool needsParentRole(AtspiRole role) {
    return role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM ||
           role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM || role == ATSPI_ROLE_TEAROFF_MENU_ITEM ||
           role == ATSPI_ROLE_SEPARATOR;
}

// GetActions answers with localized names. In English they are the toolkit's
// names, in GTK's lower case or Qt's capitals, which saves asking for each
// name; any other name is asked for, since only the toolkit's names say which
// action is a press.
std::optional<std::string> knownToolkitAction(const std::string& localized) {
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

// An editable cell (a spreadsheet's) shows what it holds as a text field
// does, so that a value set into it can be read back.
bool isEditableCell(const AtspiNode& node) { return node.axRole.role == "AXCell" && hasState(node.states, ATSPI_STATE_EDITABLE); }

bool wantsText(const AtspiNode& node) {
    return !isSecure(node) && (isTextEntryAXRole(node.axRole.role) || node.axRole.role == "AXStaticText" || isEditableCell(node));
}

// What a secure field shows in place of its text.
std::string maskOfLength(std::int32_t length) {
    std::string mask;
    for (std::int32_t count = 0; count < std::clamp(length, 0, 4096); ++count) mask += "\u2022";
    return mask;
}

void updateAXRole(AtspiNode& node) {
    node.axRole = axRoleFor({node.role, node.states, node.parentRole, static_cast<std::int32_t>(node.children.size()), node.hasEditableTextChild,
                             node.actions, node.popsUpForAnother});
}

bool isMenuEntry(AtspiRole role) {
    return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM ||
           role == ATSPI_ROLE_TEAROFF_MENU_ITEM || role == ATSPI_ROLE_SEPARATOR;
}

// GTK 3 shows a popover as a panel below the window (or the button) it
// pops up from, and says so by a relation; closed popovers stay there too.
bool mayBePopover(const AtspiNode& node) {
    if (node.role != ATSPI_ROLE_PANEL || !hasState(node.states, ATSPI_STATE_SHOWING) || !node.parentRole) return false;
    switch (*node.parentRole) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return true;
    default: return false;
    }
}

// Where a toolkit puts what is not on screen: at the far negative corner.
bool isOffScreenCorner(const Rect& extents) { return extents.origin.x < offScreenCorner || extents.origin.y < offScreenCorner; }

// Whether a menu item of a bridge that sets no showing state shows at the
// place it reports.
bool menuItemShowsAt(const NodeFetchItem& item, const Rect& place, const PopupHoldsPlace& popupHolds) {
    return !isOffScreenCorner(place) && (!popupHolds || popupHolds(item.element.owner, place));
}

DBusCallBatch::Call extentsCall(const NodeFetchItem& item) {
    std::uint32_t coordinates = item.windowCoordinates ? atspi::windowCoordinates : atspi::screenCoordinates;
    return call(item, atspi::componentInterface, "GetExtents", {coordinates}, "(iiii)");
}

// Gecko's answer while it has no extents for the page yet.
bool isNoExtents(const Rect& extents) {
    return extents.origin.x == -1 && extents.origin.y == -1 && extents.size.width == -1 && extents.size.height == -1;
}

// Right after a page shows, Gecko answers every extents it is asked with
// nothing, and a moment later with the page's; a round in which every
// element that shows had none is asked again once, after that moment. A
// round in which some had extents is believed: Gecko answers nothing for
// elements that have no box (its alerts, an empty tool bar).
void askLateExtentsAgain(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer, const Deadline& notAfter, Nodes& nodes,
                         const std::vector<std::size_t>& asked) {
    bool noneAnswered = !asked.empty() && std::all_of(asked.begin(), asked.end(), [&](std::size_t index) {
        return items[index].extentsAnsweredLate && nodes[index]->extents && isNoExtents(*nodes[index]->extents);
    });
    if (!noneAnswered) return;
    if (notAfter && std::chrono::steady_clock::now() + lateExtentsPause >= *notAfter) return;
    std::this_thread::sleep_for(lateExtentsPause);
    DBusCallBatch batch;
    for (std::size_t index : asked) batch.add(extentsCall(items[index]));
    auto replies = batch.run(peer.address, peer.peer, notAfter);
    for (std::size_t slot = 0; slot < asked.size(); ++slot) {
        if (replies[slot]) nodes[asked[slot]]->extents = readExtents(replies[slot].get());
    }
}

// First round: role, states, interfaces and the Accessible properties, in
// one GetAll from bridges known to answer it, else one Get each.
void identityRound(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer, const Deadline& notAfter, Nodes& nodes) {
    DBusCallBatch batch;
    std::vector<std::size_t> firstReply;
    for (const auto& item : items) {
        firstReply.push_back(batch.add(call(item, atspi::accessibleInterface, "GetRole", {}, "u")));
        batch.add(call(item, atspi::accessibleInterface, "GetState", {}, "au"));
        batch.add(call(item, atspi::accessibleInterface, "GetInterfaces", {}, "as"));
        if (!item.propertiesOneByOne) {
            batch.add(call(item, atspi::propertiesInterface, "GetAll", {std::string(atspi::accessibleInterface)}, "a{sv}"));
            continue;
        }
        for (const char* property : accessibleProperties) batch.add(propertyCall(item, atspi::accessibleInterface, property));
    }
    auto replies = batch.run(peer.address, peer.peer, notAfter);
    for (std::size_t index = 0; index < items.size(); ++index) {
        AtspiNode& node = *nodes[index];
        DBusReply* reply = &replies[firstReply[index]];
        if (!reply[0]) {
            node.unanswered = unanswered(batch, firstReply[index]);
            continue;
        }
        // A name that did not come in time (one of many megabytes keeps an
        // application sending) is not an empty name: the node is unknown,
        // and reads of it fail as incomplete. The name is the one property
        // every bridge answers; others may be refused with errors that read
        // like silence.
        // Its reply follows the three interface calls: GetAll, or the Get of "Name".
        if (unanswered(batch, firstReply[index] + 3)) {
            node.unanswered = true;
            continue;
        }
        node.exists = true;
        node.role = static_cast<AtspiRole>(readUnsigned(reply[0].get()));
        if (reply[1]) node.states = readStateSet(reply[1].get());
        if (reply[2]) node.interfaces = readStrings(reply[2].get());
        AccessibleProperties properties;
        if (items[index].propertiesOneByOne) {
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
        node.parentRole = items[index].parentRole;
    }
}

// Second round: what the first one said the element offers.
void offersRound(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer, const Deadline& notAfter, Nodes& nodes,
                 const PopupHoldsPlace& popupHolds) {
    enum class Read { children, extents, actions, value, parentRole, relations };
    struct Pending {
        std::size_t node;
        Read read;
    };
    DBusCallBatch batch;
    std::vector<Pending> pending;
    auto add = [&](std::size_t index, Read read, DBusCallBatch::Call request) {
        batch.add(std::move(request));
        pending.push_back({index, read});
    };
    for (std::size_t index = 0; index < items.size(); ++index) {
        const AtspiNode& node = *nodes[index];
        if (!node.exists) continue;
        const NodeFetchItem& item = items[index];
        // A large container's children are read by what is visible of it, below.
        if (node.childCount > 0 && !isLargeContainer(node)) add(index, Read::children, call(item, atspi::accessibleInterface, "GetChildren", {}, "a(so)"));
        // A widget that is not on screen has no frame worth reporting.
        bool visible = hasState(node.states, ATSPI_STATE_VISIBLE);
        bool onScreen = hasState(node.states, ATSPI_STATE_SHOWING) || (item.extentsWhenVisible && visible) ||
                        (item.menuItemsShowByExtents && visible && isMenuEntry(node.role));
        if (node.offers(atspi::componentInterface) && onScreen) add(index, Read::extents, extentsCall(item));
        if (mayBePopover(node)) add(index, Read::relations, call(item, atspi::accessibleInterface, "GetRelationSet", {}, "a(ua(so))"));
        if (node.offers(atspi::actionInterface))
            add(index, Read::actions,
                item.actionsNamedOneByOne ? propertyCall(item, atspi::actionInterface, "NActions") : call(item, atspi::actionInterface, "GetActions", {}, "a(sss)"));
        if (node.offers(atspi::valueInterface)) add(index, Read::value, propertyCall(item, atspi::valueInterface, "CurrentValue"));
        if (needsParentRole(node.role) && !node.parentRole && node.parent) {
            NodeFetchItem parent{*node.parent, item.timeoutMilliseconds, true, std::nullopt, false};
            add(index, Read::parentRole, call(parent, atspi::accessibleInterface, "GetRole", {}, "u"));
        }
    }
    auto replies = batch.run(peer.address, peer.peer, notAfter);
    std::vector<std::size_t> extentsAsked;
    for (std::size_t slot = 0; slot < pending.size(); ++slot) {
        DBusMessage* reply = replies[slot].get();
        AtspiNode& node = *nodes[pending[slot].node];
        if (reply && pending[slot].read == Read::extents) extentsAsked.push_back(pending[slot].node);
        if (!reply && pending[slot].read == Read::children) node.childrenUnanswered = unanswered(batch, slot);
        if (!reply) continue;
        switch (pending[slot].read) {
        case Read::children: readChildList(reply, node); break;
        case Read::extents: node.extents = readExtents(reply); break;
        case Read::actions:
            // Counted actions are named in the last round.
            node.actions = items[pending[slot].node].actionsNamedOneByOne
                               ? std::vector<std::string>(static_cast<std::size_t>(std::clamp(readInt32Variant(reply).value_or(0), 0, maximumActions)))
                               : readActionNames(reply);
            break;
        case Read::value: node.currentValue = readDoubleVariant(reply); break;
        case Read::parentRole: node.parentRole = static_cast<AtspiRole>(readUnsigned(reply)); break;
        case Read::relations: {
            auto types = readRelationTypes(reply);
            node.popsUpForAnother = std::find(types.begin(), types.end(), std::uint32_t{ATSPI_RELATION_POPUP_FOR}) != types.end();
            break;
        }
        }
    }
    askLateExtentsAgain(items, peer, notAfter, nodes, extentsAsked);
    for (std::size_t index = 0; index < items.size(); ++index) {
        AtspiNode& node = *nodes[index];
        // A menu-bar item is shown by the bridge itself.
        if (!items[index].menuItemsShowByExtents || !node.exists || !isMenuEntry(node.role) || !node.extents ||
            hasState(node.states, ATSPI_STATE_SHOWING))
            continue;
        if (!menuItemShowsAt(items[index], *node.extents, popupHolds)) {
            node.extents.reset();
            continue;
        }
        // What the bridge leaves out: the item is on screen.
        node.states |= AtspiStates{1} << static_cast<unsigned>(ATSPI_STATE_SHOWING);
    }
}

// GTK publishes a menu's items as the menu's (or menu-bar item's) children;
// Qt puts a popup menu below the menu-bar item.
bool holdsMenuItems(AtspiRole role) { return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_POPUP_MENU; }

// A menu's items are built and published whether it is open or not, and an
// application's closed menus can hold hundreds of them: whether a menu is
// open is read from its first items, which show only while it is.
void menuStateRound(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer, const Deadline& notAfter, Nodes& nodes,
                    const PopupHoldsPlace& popupHolds) {
    struct Probe {
        std::size_t menu;
        bool byExtents;
        NodeFetchItem item;
    };
    DBusCallBatch batch;
    std::vector<Probe> probes;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const AtspiNode& node = *nodes[index];
        // A bridge that sets no showing state cannot tell.
        if (!node.exists || !holdsMenuItems(node.role) || node.children.empty() || items[index].extentsWhenVisible) continue;
        for (std::size_t child = 0; child < std::min(node.children.size(), menuItemsProbed); ++child) {
            NodeFetchItem probed{node.children[child], items[index].timeoutMilliseconds, true, std::nullopt, false};
            bool byExtents = items[index].menuItemsShowByExtents;
            batch.add(byExtents ? extentsCall(probed) : call(probed, atspi::accessibleInterface, "GetState", {}, "au"));
            probes.push_back({index, byExtents, probed});
        }
    }
    if (batch.empty()) return;
    auto replies = batch.run(peer.address, peer.peer, notAfter);
    std::vector<bool> answered(items.size(), false);
    for (std::size_t slot = 0; slot < probes.size(); ++slot) {
        if (!replies[slot]) continue;
        AtspiNode& menu = *nodes[probes[slot].menu];
        answered[probes[slot].menu] = true;
        bool shows = probes[slot].byExtents ? menuItemShowsAt(probes[slot].item, readExtents(replies[slot].get()), popupHolds)
                                            : hasState(readStateSet(replies[slot].get()), ATSPI_STATE_SHOWING);
        menu.menuOpen = menu.menuOpen || shows;
    }
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (answered[index]) nodes[index]->menuClosed = !nodes[index]->menuOpen;
    }
}

// Last round: text, which only text roles lend to their value (a secure
// field lends only its length); the roles of a combo box's children, which
// say whether it is editable; and the actions' own names where the localized
// ones are not the toolkit's.
void namesAndTextRound(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer, const Deadline& notAfter, Nodes& nodes) {
    enum class Read { text, secureLength, childRole, actionName };
    struct Pending {
        std::size_t node;
        Read read;
        std::size_t action = 0;
    };
    DBusCallBatch batch;
    std::vector<Pending> pending;
    auto add = [&](Pending what, DBusCallBatch::Call request) {
        batch.add(std::move(request));
        pending.push_back(what);
    };
    for (std::size_t index = 0; index < items.size(); ++index) {
        AtspiNode& node = *nodes[index];
        if (!node.exists) continue;
        const NodeFetchItem& item = items[index];
        updateAXRole(node);
        if (wantsText(node) && node.offers(atspi::textInterface)) {
            std::int32_t end = item.textUpToLargestOffset ? std::numeric_limits<std::int32_t>::max() : -1;
            add({index, Read::text}, call(item, atspi::textInterface, "GetText", {std::int32_t{0}, end}, "s"));
        }
        if (isSecure(node) && node.offers(atspi::textInterface))
            add({index, Read::secureLength}, propertyCall(item, atspi::textInterface, "CharacterCount"));
        if (node.role == ATSPI_ROLE_COMBO_BOX) {
            for (const auto& child : node.children) {
                NodeFetchItem childItem{child, item.timeoutMilliseconds, true, std::nullopt, false};
                add({index, Read::childRole}, call(childItem, atspi::accessibleInterface, "GetRole", {}, "u"));
            }
        }
        for (std::size_t action = 0; action < node.actions.size(); ++action) {
            if (auto known = knownToolkitAction(node.actions[action])) {
                node.actions[action] = *known;
                continue;
            }
            add({index, Read::actionName, action}, call(item, atspi::actionInterface, "GetName", {static_cast<std::int32_t>(action)}, "s"));
        }
    }
    auto replies = batch.run(peer.address, peer.peer, notAfter);
    for (std::size_t slot = 0; slot < pending.size(); ++slot) {
        DBusMessage* reply = replies[slot].get();
        if (!reply) continue;
        AtspiNode& node = *nodes[pending[slot].node];
        switch (pending[slot].read) {
        case Read::text: node.text = readString(reply); break;
        case Read::secureLength: node.text = maskOfLength(readInt32Variant(reply).value_or(0)); break;
        case Read::childRole: {
            auto role = static_cast<AtspiRole>(readUnsigned(reply));
            if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) node.hasEditableTextChild = true;
            break;
        }
        case Read::actionName: node.actions[pending[slot].action] = readString(reply); break;
        }
    }
    for (auto& fetched : nodes) {
        if (fetched->exists) updateAXRole(*fetched);
    }
}

}  // namespace

std::vector<std::shared_ptr<AtspiNode>> fetchNodes(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer, std::optional<DBusCallBatch::TimePoint> notAfter,
                                                   const PopupHoldsPlace& popupHolds) {
    Nodes nodes;
    for (std::size_t index = 0; index < items.size(); ++index) nodes.push_back(std::make_shared<AtspiNode>());
    if (items.empty()) return nodes;
    identityRound(items, peer, notAfter, nodes);
    offersRound(items, peer, notAfter, nodes, popupHolds);
    readLargeContainerChildren(items, peer, notAfter, nodes);
    menuStateRound(items, peer, notAfter, nodes, popupHolds);
    namesAndTextRound(items, peer, notAfter, nodes);
    return nodes;
}

}  // namespace velmo::linux_desktop
