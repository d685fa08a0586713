#pragma once

// Plain-value readers over the accessibility interface. A failed read is an
// absent value or an empty list, never an error, so callers never see
// platform statuses; only the window list and window resolution fail, with
// "window_missing" when an application shows no window at all, and with
// "app_not_responding" when it did not answer in time. A walk tells an
// element whose application did not answer by the status readers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "protocol/boundary_rect.h"

namespace velmo {

// The plain decimal text of a number: 5 for an integral value, 0.25 for a
// fractional one (the shortest text that reads back).
std::string decimalText(double number);

// The element read whole (AXElementRead); one that could not be read
// reads as one with nothing to say, and the status says why.
AXResult<AXElementRead> axElementRead(const AXElement& element, AXReadParts parts = {});
AXElementRead axRead(const AXElement& element, AXReadParts parts = {});
std::optional<BoundaryRect> boundaryRect(const std::optional<Rect>& frame);
// A value as text: a string, or a number as its decimal text.
std::optional<std::string> valueText(const std::optional<AXAttributeValue>& value);

// A string, or a number as its decimal text.
std::optional<std::string> axStringAttribute(const AXElement& element, std::string_view attribute);
std::optional<bool> axBoolAttribute(const AXElement& element, std::string_view attribute);
// Present only when the attribute's value is itself an element ("AXFocusedWindow", "AXMenu", "AXMenuBar").
std::optional<AXElement> axElementAttribute(const AXElement& element, std::string_view attribute);
std::optional<BoundaryRect> axFrame(const AXElement& element);
std::vector<AXElement> axChildren(const AXElement& element);
// The same reads with their status: an application that did not answer in
// time (AXStatus::cannotComplete) has not said that a value is absent.
AXResult<std::string> axStringRead(const AXElement& element, std::string_view attribute);
AXResult<std::vector<AXElement>> axChildrenRead(const AXElement& element);
std::vector<AXElement> axSelectedChildren(const AXElement& element);
// The process of the element; absent when it cannot be read.
std::optional<pid_t> elementPid(const AXElement& element);
// "AXShowMenu" becomes showmenu: every "AX" removed, then lower-cased.
std::vector<std::string> axActionNames(const AXElement& element);
std::vector<std::string> normalizedActionNames(const std::vector<std::string>& platformNames);
std::string normalizedActionName(std::string_view platformName);

std::optional<AXElement> focusedWindow(const AXElement& application);
// Throws osEventFailed "window_missing" when the list is unreadable or empty,
// and the not-responding message when the application did not answer in time.
std::vector<AXElement> appWindows(const AXElement& application);
std::optional<AXElement> frontWindow(const RunningApplication& application);
AXElement resolveWindow(const RunningApplication& application, const std::optional<std::string>& windowTitle);
bool titleMatches(const AXElement& window, const std::optional<std::string>& title);

std::string windowSignature(const RunningApplication& application, const AXElement& window);
std::optional<std::string> stableBundleIdentifier(const RunningApplication& application);
std::string appDisplayName(const RunningApplication& application, const std::optional<std::string>& fallbackPath);
bool isVelmoDesktopDevApp(const RunningApplication& application);

// Case-sensitive substring test that treats canonically equivalent Unicode
// sequences as equal; an empty needle never matches.
bool unicodeContains(std::string_view haystack, std::string_view needle);

}  // namespace velmo
