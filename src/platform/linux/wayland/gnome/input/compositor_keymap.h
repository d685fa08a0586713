#pragma once

// The keysyms GNOME's keyboard layout can type. Mutter types a keysym it is
// sent only when a key of the active layout carries it, and drops any other
// with a line in its log: text must be checked against the layout before
// anything of it is sent, so that what cannot be typed is refused whole
// instead of lost.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velmo::linux_desktop {

// An XKB layout as GNOME's input sources name one: "us", "de+nodeadkeys".
struct XkbLayoutName {
    std::string layout;
    std::string variant;
};

XkbLayoutName layoutNamed(const std::string& source);

// The keysyms a layout's keys carry on any level; none when the layout
// cannot be compiled.
std::optional<std::set<std::uint32_t>> keysymsOfLayout(const XkbLayoutName& name);

class CompositorKeymap {
public:
    // The keysym of the active layout that types the scalar, given the one
    // the X11 backend would send (a line break's Return, a tab's Tab); none
    // when no key of the layout types it. Read once: a person who switches
    // layouts while the service runs gets the first.
    std::optional<std::uint32_t> keysymTyping(char32_t scalar, std::uint32_t keysymForScalar);

private:
    std::mutex mutex_;
    std::optional<std::set<std::uint32_t>> keysyms_;
    bool read_ = false;
};

}  // namespace velmo::linux_desktop
