#include "fake/fake_accessibility.h"

#include <algorithm>
#include <charconv>

#include "fake/run_hook.h"

namespace velmo::fake {

FakeAccessibility::Node* FakeAccessibility::find(const AXElement& element) {
    if (disconnectedOwners_.count(element.owner)) return nullptr;
    auto found = nodes_.find(originalLocked(element));
    return found == nodes_.end() ? nullptr : &found->second;
}

AXElement FakeAccessibility::originalLocked(const AXElement& object) const {
    auto found = originals_.find(object);
    return found == originals_.end() ? object : found->second;
}

AXElement FakeAccessibility::original(const AXElement& object) const {
    std::lock_guard lock(mutex_);
    return originalLocked(object);
}

AXElement FakeAccessibility::freshObjectLocked(const AXElement& element) {
    AXElement kept = originalLocked(element);
    AXElement object{kept.owner, kept.path + "/object" + std::to_string(nextId_++)};
    originals_.emplace(object, kept);
    return object;
}

AXElement FakeAccessibility::freshObject(const AXElement& element) {
    std::lock_guard lock(mutex_);
    return freshObjectLocked(element);
}

void FakeAccessibility::setBuildsChildrenOnDemand(const AXElement& container, std::int32_t columns) {
    std::lock_guard lock(mutex_);
    if (Node* node = find(container)) node->onDemandColumns = columns;
}

void FakeAccessibility::moveElement(const AXElement& element, std::size_t index) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    Node* parentNode = node && node->parent ? find(*node->parent) : nullptr;
    if (!parentNode) return;
    AXElement kept = originalLocked(element);
    std::erase(parentNode->children, kept);
    parentNode->children.insert(parentNode->children.begin() + static_cast<std::ptrdiff_t>(std::min(index, parentNode->children.size())), kept);
}

std::optional<AXChildPlace> FakeAccessibility::transientPlace(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    Node* parentNode = node && node->parent ? find(*node->parent) : nullptr;
    if (!parentNode || !parentNode->onDemandColumns) return std::nullopt;
    auto listed = std::find(parentNode->children.begin(), parentNode->children.end(), originalLocked(element));
    if (listed == parentNode->children.end()) return std::nullopt;
    AXChildPlace place{*node->parent, static_cast<std::int32_t>(listed - parentNode->children.begin()), std::nullopt, std::nullopt};
    if (std::int32_t columns = *parentNode->onDemandColumns; columns > 0) {
        place.row = place.index / columns;
        place.column = place.index % columns;
    }
    return place;
}

AXResult<AXElement> FakeAccessibility::childAtPlace(const AXChildPlace& place) {
    std::lock_guard lock(mutex_);
    Node* container = find(place.container);
    if (!container || !container->onDemandColumns) return {AXStatus::attributeUnsupported, {}};
    std::int32_t index = place.index;
    if (place.row && place.column && *container->onDemandColumns > 0) index = *place.row * *container->onDemandColumns + *place.column;
    if (index < 0 || static_cast<std::size_t>(index) >= container->children.size()) return {AXStatus::invalidElement, {}};
    return {AXStatus::success, freshObjectLocked(container->children[static_cast<std::size_t>(index)])};
}

bool FakeAccessibility::isConnected(const AXElement& element) {
    std::lock_guard lock(mutex_);
    // Looks at the owner alone, so an element that was never added still counts as connected.
    return !disconnectedOwners_.count(element.owner);
}

void FakeAccessibility::disconnectApplication(pid_t pid) {
    std::lock_guard lock(mutex_);
    // Elements inherit the owner string of their parent, such as "pid:7", so this one entry hides
    // the application and everything below it.
    disconnectedOwners_.insert(applicationElement(pid).owner);
}

void FakeAccessibility::silenceApplication(pid_t pid) {
    std::lock_guard lock(mutex_);
    silentOwners_.insert(applicationElement(pid).owner);
}

// Finds or creates the application's node; the caller must hold mutex_. An existing node keeps its
// attributes, as try_emplace leaves it alone.
FakeAccessibility::Node& FakeAccessibility::applicationNode(pid_t pid) {
    AXElement application = applicationElement(pid);
    auto [entry, inserted] = nodes_.try_emplace(application);
    if (inserted) {
        entry->second.pid = pid;
        entry->second.attributes["AXRole"] = std::string("AXApplication");
    }
    return entry->second;
}

AXElement FakeAccessibility::addApplication(pid_t pid) {
    std::lock_guard lock(mutex_);
    applicationNode(pid);
    return applicationElement(pid);
}

AXElement FakeAccessibility::addWindow(pid_t pid, Attributes attributes) {
    // Both calls lock mutex_ themselves, so the lock below may be taken only after they return;
    // otherwise the thread would deadlock.
    AXElement window = addElement(addApplication(pid), std::move(attributes));
    std::lock_guard lock(mutex_);
    // addElement has already listed the window among the children; this adds it to the separate
    // list that answers "AXWindows".
    applicationNode(pid).windows.push_back(window);
    return window;
}

AXElement FakeAccessibility::addElement(const AXElement& parent, Attributes attributes, std::vector<std::string> actions) {
    std::lock_guard lock(mutex_);
    Node* parentNode = find(parent);
    // The counter is shared by all owners and does not go back, so the paths run "/e1", "/e2" and
    // so on, and a replaced element's path is not given out again.
    AXElement element{parent.owner, "/e" + std::to_string(nextId_++)};
    Node node;
    // With an unknown parent the element is still stored, but with pid 0 and no parent link, so it
    // can be reached only through the returned key.
    node.pid = parentNode ? parentNode->pid : 0;
    node.attributes = std::move(attributes);
    node.actions = std::move(actions);
    if (parentNode) node.parent = parent;
    nodes_.emplace(element, std::move(node));
    // parentNode is still valid after the emplace, because an unordered_map does not move its
    // nodes when it grows.
    if (parentNode) parentNode->children.push_back(element);
    return element;
}

AXElement FakeAccessibility::replaceElement(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* old = find(element);
    // An unknown element comes back unchanged, with no twin made.
    if (!old) return element;
    AXElement twin{element.owner, "/e" + std::to_string(nextId_++)};
    // Copied before the erase, since old points into the map entry that is about to go.
    Node copy = *old;
    nodes_.erase(element);
    if (copy.parent) {
        // Swaps the key in place, so the twin keeps the position of the old element among its
        // siblings.
        if (Node* parentNode = find(*copy.parent)) std::replace(parentNode->children.begin(), parentNode->children.end(), element, twin);
    }
    nodes_.emplace(twin, std::move(copy));
    return twin;
}

void FakeAccessibility::removeElement(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    if (!node) return;
    if (node->parent) {
        if (Node* parentNode = find(*node->parent)) std::erase(parentNode->children, element);
    }
    nodes_.erase(element);
}

void FakeAccessibility::setAttribute(const AXElement& element, const std::string& attribute, AXAttributeValue value) {
    std::lock_guard lock(mutex_);
    // An unknown element is skipped silently, as in the other scripting methods that take an
    // element.
    if (Node* node = find(element)) node->attributes[attribute] = std::move(value);
}

void FakeAccessibility::setChildrenPartial(const AXElement& element) {
    std::lock_guard lock(mutex_);
    if (Node* node = find(element)) node->childrenPartial = true;
}

void FakeAccessibility::setClosedMenu(const AXElement& element, bool closed) {
    std::lock_guard lock(mutex_);
    if (Node* node = find(element)) node->closedMenu = closed;
}

bool FakeAccessibility::childrenArePartial(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    return node && node->childrenPartial;
}

bool FakeAccessibility::isClosedMenu(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    return node && node->closedMenu;
}

void FakeAccessibility::setPid(const AXElement& element, pid_t pid) {
    std::lock_guard lock(mutex_);
    if (Node* node = find(element)) node->pid = pid;
}

void FakeAccessibility::removeAttribute(const AXElement& element, const std::string& attribute) {
    std::lock_guard lock(mutex_);
    // For "AXChildren", "AXParent" and "AXWindows", removing a stored value brings back the answer
    // taken from the tree.
    if (Node* node = find(element)) node->attributes.erase(attribute);
}

void FakeAccessibility::failAttribute(const AXElement& element, const std::string& attribute, AXStatus status) {
    std::lock_guard lock(mutex_);
    // Wins over a stored value, and removeAttribute does not lift it.
    if (Node* node = find(element)) node->failures[attribute] = status;
}

void FakeAccessibility::setActionStatus(const AXElement& element, const std::string& action, AXStatus status) {
    std::lock_guard lock(mutex_);
    if (Node* node = find(element)) node->actionStatuses[action] = status;
}

void FakeAccessibility::setReadHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    readHook_ = std::move(hook);
}

void FakeAccessibility::setTrustHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    trustHook_ = std::move(hook);
}

bool FakeAccessibility::isProcessTrusted() {
    // Runs before trusted_ is read, so a hook can still change the answer, or throw instead of
    // letting one be given.
    runHook(mutex_, trustHook_);
    return trusted_;
}

void FakeAccessibility::failActionFrom(const AXElement& element, const std::string& action, std::size_t index, AXStatus status) {
    std::lock_guard lock(mutex_);
    // With index 2, attempts 0 and 1 go through and the third and later ones return the status.
    if (Node* node = find(element)) node->actionFailuresFrom[action] = {index, status};
}

void FakeAccessibility::setSetter(const AXElement& element, const std::string& attribute, Setter setter) {
    std::lock_guard lock(mutex_);
    if (Node* node = find(element)) node->setters[attribute] = std::move(setter);
}

std::vector<FakeAccessibility::AttributeSet> FakeAccessibility::attributeSets() const {
    std::lock_guard lock(mutex_);
    return sets_;
}

std::vector<std::pair<AXElement, std::string>> FakeAccessibility::performedActions() const {
    std::lock_guard lock(mutex_);
    return performed_;
}

void FakeAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
    std::lock_guard lock(mutex_);
    // Appends even if the element already has a time-out, so each set needs a clear of its own.
    messagingTimeouts_.emplace_back(element, seconds);
}

void FakeAccessibility::clearMessagingTimeout(const AXElement& element) {
    std::lock_guard lock(mutex_);
    // Searches from the back to drop the latest time-out of the element. For held entries A, B, A,
    // clearing A leaves A, B.
    auto found = std::find_if(messagingTimeouts_.rbegin(), messagingTimeouts_.rend(), [&](const auto& held) { return held.first == element; });
    // base() of a reverse iterator points one past its element, so it is advanced first to erase
    // the entry that was found.
    if (found != messagingTimeouts_.rend()) messagingTimeouts_.erase(std::next(found).base());
}

std::vector<std::pair<AXElement, double>> FakeAccessibility::heldMessagingTimeouts() const {
    std::lock_guard lock(mutex_);
    return messagingTimeouts_;
}

std::size_t FakeAccessibility::attributeReads(const std::string& attribute) const {
    std::lock_guard lock(mutex_);
    auto counted = readsByAttribute_.find(attribute);
    return counted == readsByAttribute_.end() ? 0 : counted->second;
}

AXResult<AXAttributeValue> FakeAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    runHook(mutex_, readHook_);
    ++attributeReads_;
    std::lock_guard lock(mutex_);
    if (auto counted = readsByAttribute_.find(attribute); counted != readsByAttribute_.end()) {
        ++counted->second;
    } else {
        readsByAttribute_.emplace(std::string(attribute), 1);
    }
    if (silentOwners_.count(element.owner)) return {AXStatus::cannotComplete, {}};
    Node* node = find(element);
    if (!node) return {AXStatus::invalidElement, {}};
    if (auto failure = node->failures.find(attribute); failure != node->failures.end()) return {failure->second, {}};
    if (auto value = node->attributes.find(attribute); value != node->attributes.end()) return {AXStatus::success, value->second};
    if (attribute == "AXChildren" && node->onDemandColumns) {
        std::vector<AXElement> objects;
        for (const auto& child : node->children) objects.push_back(freshObjectLocked(child));
        return {AXStatus::success, objects};
    }
    if (attribute == "AXChildren") return {AXStatus::success, node->children};
    if (attribute == "AXParent" && node->parent) return {AXStatus::success, *node->parent};
    if (attribute == "AXWindows" && element.path == "/") return {AXStatus::success, node->windows};
    return {AXStatus::attributeUnsupported, {}};
}

namespace {

template <class Value>
std::optional<Value> readAs(const AXResult<AXAttributeValue>& read) {
    if (!read.succeeded()) return std::nullopt;
    if (const auto* value = std::get_if<Value>(&*read.value)) return *value;
    return std::nullopt;
}

// Tests give a number where a toolkit would give text ("AXTitle" 7): it
// reads as its shortest decimal text, as the readers by name take it.
std::optional<std::string> readText(const AXResult<AXAttributeValue>& read) {
    if (auto number = readAs<double>(read)) {
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        (void)error;
        return std::string(buffer, end);
    }
    return readAs<std::string>(read);
}

}  // namespace

AXResult<AXElementRead> FakeAccessibility::readElement(const AXElement& element, AXReadParts parts) {
    auto role = copyAttributeValue(element, "AXRole");
    if (role.status == AXStatus::cannotComplete || role.status == AXStatus::invalidElement) return {role.status, {}};
    AXElementRead read;
    read.role = readText(role);
    read.roleKind = roleKindOf(read.role);
    read.subrole = readText(copyAttributeValue(element, "AXSubrole"));
    read.title = readText(copyAttributeValue(element, "AXTitle"));
    read.description = readText(copyAttributeValue(element, "AXDescription"));
    read.help = readText(copyAttributeValue(element, "AXHelp"));
    read.identifier = readText(copyAttributeValue(element, "AXIdentifier"));
    if (parts.value) {
        if (auto value = copyAttributeValue(element, "AXValue"); value.succeeded()) read.value = std::move(value.value);
    }
    auto position = readAs<Point>(copyAttributeValue(element, "AXPosition"));
    auto size = readAs<Size>(copyAttributeValue(element, "AXSize"));
    if (position && size) read.frame = Rect{*position, *size};
    read.enabled = readAs<bool>(copyAttributeValue(element, "AXEnabled"));
    read.focused = readAs<bool>(copyAttributeValue(element, "AXFocused"));
    read.selected = readAs<bool>(copyAttributeValue(element, "AXSelected"));
    read.parent = readAs<AXElement>(copyAttributeValue(element, "AXParent"));
    if (parts.actions) read.actions = copyActionNames(element).value.value_or(std::vector<std::string>{});
    return {AXStatus::success, std::move(read)};
}

AXStatus FakeAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute, const AXSettableValue& value) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    if (!node) return AXStatus::invalidElement;
    // Recorded before a setter can refuse, so refused sets are listed too; sets on unknown
    // elements are not.
    sets_.push_back({element, std::string(attribute), value});
    // The setter runs with mutex_ held and changes the attributes through its argument, so it must
    // not call back into this object.
    if (auto setter = node->setters.find(attribute); setter != node->setters.end()) return setter->second(value, node->attributes);
    // The settable value is unpacked first, so that whichever type it holds is what gets stored as
    // the attribute.
    std::visit([&](const auto& given) { node->attributes[std::string(attribute)] = given; }, value);
    return AXStatus::success;
}

AXResult<std::vector<std::string>> FakeAccessibility::copyActionNames(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    if (!node) return {AXStatus::invalidElement, {}};
    return {AXStatus::success, node->actions};
}

AXStatus FakeAccessibility::performAction(const AXElement& element, std::string_view action) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    if (!node) return AXStatus::invalidElement;
    // A fixed status ends the call here: the attempt is neither counted nor recorded as performed.
    if (auto status = node->actionStatuses.find(action); status != node->actionStatuses.end()) return status->second;
    // The old count is used, so the first attempt is number 0. Failing attempts count as well.
    std::size_t attempt = node->actionAttempts[std::string(action)]++;
    if (auto failure = node->actionFailuresFrom.find(action); failure != node->actionFailuresFrom.end() && attempt >= failure->second.first) {
        return failure->second.second;
    }
    performed_.emplace_back(element, std::string(action));
    return AXStatus::success;
}

void FakeAccessibility::setHitTest(HitTest hitTest) {
    std::lock_guard lock(mutex_);
    hitTest_ = std::move(hitTest);
}

AXResult<AXElement> FakeAccessibility::elementAtPosition(float x, float y) {
    // The callback is copied under the lock and called without it, so a hit test may query this
    // same tree.
    HitTest hitTest;
    {
        std::lock_guard lock(mutex_);
        hitTest = hitTest_;
    }
    if (hitTest) return hitTest(x, y);
    return {AXStatus::cannotComplete, {}};
}

AXResult<pid_t> FakeAccessibility::pid(const AXElement& element) {
    std::lock_guard lock(mutex_);
    Node* node = find(element);
    if (!node) return {AXStatus::invalidElement, {}};
    // This is the node's own pid, which setPid can make differ from the one in the owner string.
    return {AXStatus::success, node->pid};
}

}  // namespace velmo::fake
