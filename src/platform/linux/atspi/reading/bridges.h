#pragma once

// What each toolkit's accessibility bridge can be asked without harm. The
// bridges differ, and a call that one answers can kill the application
// behind another: Qt's bridge (5.15 and 6.4 alike) crashes the application on
// Properties.GetAll of the Accessible interface.

#include <string_view>

namespace velmo::linux_desktop {

// Whether the bridge that reports this toolkit name answers
// Properties.GetAll of the Accessible interface. Only bridges known to
// answer it do: any other is asked one property at a time.
bool bridgeAnswersGetAll(std::string_view toolkitName);

// What a bridge reports differently from the rest.
struct BridgeFacts {
    bool answersGetAll = false;
    // GTK 4 answers GetExtents relative to the element's top-level window,
    // whatever coordinate type is asked, and sets no showing state.
    bool windowRelativeExtents = false;
    // GTK 4 names an unnamed widget after its class ("GtkEntry").
    bool namesWidgetsByClass = false;
    // The browsers publish no scroll bars for a page; they move an element
    // to a point (Component.ScrollToPoint) by scrolling what holds it.
    bool scrollsToPoint = false;
    // Gecko builds what a hit test needs for a page on the first hit test
    // and answers that one with nothing; the same question a moment later
    // is answered.
    bool answersFirstHitTestLate = false;
    // GTK 2's bridge (GAIL) never sets the showing state on menu items: an
    // open menu's items have extents, a closed one's lie at the far corner.
    bool menuItemsShowByExtents = false;
    // LibreOffice implements only the names of its actions and logs two
    // warnings for every action whose list (with localized names and
    // descriptions) is asked for. Gecko answers every string of that list
    // from one buffer it reuses: each field reads as the last one written, the
    // key binding (";;" on a page's button), and where a key binding outgrows
    // the buffer (an open menu's item, "T;<Alt>F:T;<Control>T") the others
    // point at freed memory, which Firefox's own libdbus finds not valid UTF-8
    // and aborts Firefox for. Each name asked for alone is answered. Both
    // bridges' actions are counted and named one by one.
    bool actionsNamedOneByOne = false;
    // The bridge announces every change an observation reads (children,
    // properties, states, bounds, text) with an event, so a mirror of the
    // application's tree stays exact. Only bridges checked against fresh
    // walks after scripted changes are trusted with it: GTK 3's (gedit,
    // Terminal, Document Viewer, LibreOffice). Gecko changes elements
    // without events (Firefox is caught within its first observations).
    bool announcesChanges = false;
    // GTK 4 clamps GetText's end offset into the text before reading, so the
    // usual -1 for "to the end" reads nothing: its entries are asked up to
    // the largest offset instead. Other bridges refuse an offset past the end
    // (LibreOffice) and are asked with -1.
    bool clampsTextEndOffset = false;
    // GTK 3 publishes a menu button's own menu (gedit's "Open" list) as the
    // button's children, and may put a popover below the button it pops up
    // from: either stands inside the window's header or tool bar, not beside
    // the window as its other popovers do.
    bool menusBelowButtons = false;
    // Gecko answers the extents first asked of a page with nothing (-1 for
    // each field) and the same question a moment later.
    bool answersFirstExtentsLate = false;
};

// Whether the bridge moves page content through Component.ScrollToPoint.
bool bridgeScrollsToPoint(std::string_view toolkitName);

// From the application root's ToolkitName, ToolkitVersion and name.
BridgeFacts bridgeFacts(std::string_view toolkitName, std::string_view toolkitVersion, std::string_view applicationName = {});

// "GtkEntry", "AdwGizmo", "NautilusGridCell": a type name that GTK 4 gives
// an unnamed widget, never a label a person reads.
bool isWidgetClassName(std::string_view name);

// Whether a GTK 4 element's name is only its widget's class. GTK 4 names a
// label after its text and after its class only when it has none, so a
// label's name is a class only in GTK's own namespace ("GtkLabel"), and one
// reading "YouTube" keeps it; any other element's name is whenever it is
// spelt as a type name.
bool namesOnlyItsClass(std::string_view name, std::string_view axRole);

// Actions a toolkit lists on elements that are not the element's own: GTK 4
// lists its context menu's entries ("clipboard.copy", "menu.popup") on every
// label, Gecko "click ancestor" on nearly every element inside a clickable one.
bool isForeignAction(std::string_view action);

}  // namespace velmo::linux_desktop
