#include "platform/linux/atspi/reading/role_mapping.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/accessibility_roles.h"
#include "platform/linux/atspi/reading/bridges.h"

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view pressAction = "AXPress";
constexpr std::string_view confirmAction = "AXConfirm";
constexpr std::string_view showMenuAction = "AXShowMenu";

// Toolkit actions that "AXPress" stands for, in order of preference: GTK 3
// buttons and menu items say click, combo boxes press, expanders activate,
// switches toggle.
constexpr std::array pressLikeActions{std::string_view("click"), std::string_view("press"), std::string_view("activate"), std::string_view("toggle"),
                                      std::string_view("check"), std::string_view("uncheck"), std::string_view("jump"), std::string_view("open")};

bool isMenuContainer(std::optional<AtspiRole> role) {
    return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU;
}

// Toolkits spell the same action differently: GTK says "click", Qt "Press".
bool sameName(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

std::optional<std::size_t> indexOf(const std::vector<std::string>& actions, std::string_view name) {
    auto found = std::find_if(actions.begin(), actions.end(), [&](const std::string& action) { return sameName(action, name); });
    if (found == actions.end()) return std::nullopt;
    return static_cast<std::size_t>(found - actions.begin());
}

bool offers(const std::vector<std::string>& actions, std::string_view name) { return indexOf(actions, name).has_value(); }

// Toolkit actions with an AX name of their own (Qt's spin boxes and menu
// buttons); any other name passes through.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> namedActions{{
    {"increase", "AXIncrement"},
    {"decrease", "AXDecrement"},
    {"showmenu", showMenuAction},
}};

std::optional<std::string_view> namedAction(std::string_view toolkitAction) {
    for (const auto& [toolkit, ax] : namedActions) {
        if (sameName(toolkit, toolkitAction)) return ax;
    }
    return std::nullopt;
}

std::string upperCamel(std::string_view name) {
    std::string result;
    bool capitalise = true;
    for (char character : name) {
        if (character == ' ' || character == '_' || character == '-') {
            capitalise = true;
            continue;
        }
        result.push_back(capitalise ? static_cast<char>(std::toupper(static_cast<unsigned char>(character))) : character);
        capitalise = false;
    }
    return result;
}

// The toolkit action that "AXPress" stands for; on text entries activate
// submits the form, so there it is "AXConfirm" and never a press.
std::optional<std::size_t> pressIndex(std::string_view axRole, const std::vector<std::string>& actions) {
    for (auto candidate : pressLikeActions) {
        if (candidate == "activate" && isTextEntryAXRole(axRole)) continue;
        if (auto found = indexOf(actions, candidate)) return found;
    }
    return std::nullopt;
}

AXRoleAndSubrole windowRole(std::string_view subrole) { return {"AXWindow", subrole}; }

// The AX name of one toolkit action other than the press.
std::string translatedAction(std::string_view axRole, std::string_view action) {
    if (sameName(action, "activate") && isTextEntryAXRole(axRole)) return std::string(confirmAction);
    if (auto named = namedAction(action)) return std::string(*named);
    return "AX" + upperCamel(action);
}

}  // namespace

bool isTextEntryAXRole(std::string_view axRole) { return isTextEntryRole(roleKindOf(axRole)); }

AXRoleAndSubrole axRoleFor(const RoleContext& context) {
    bool insideMenu = isMenuContainer(context.parentRole);
    bool leaf = context.childCount == 0;
    switch (context.role) {
    case ATSPI_ROLE_FRAME: return windowRole("AXStandardWindow");
    // Popup windows that only host a menu show the menu; the window itself floats.
    case ATSPI_ROLE_WINDOW: return windowRole("AXFloatingWindow");
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT: return windowRole("AXDialog");
    case ATSPI_ROLE_FILE_CHOOSER: return {"AXGroup", {}};
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return {"AXButton", {}};
    // A GTK switch is a toggle button whose only action is toggle.
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return offers(context.toolkitActions, "toggle") && !offers(context.toolkitActions, "click") && !offers(context.toolkitActions, "press")
                   ? AXRoleAndSubrole{"AXCheckBox", "AXSwitch"}
                                                                                                    : AXRoleAndSubrole{"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_CHECK_BOX: return {"AXCheckBox", {}};
    case ATSPI_ROLE_RADIO_BUTTON: return {"AXRadioButton", {}};
    case ATSPI_ROLE_COMBO_BOX: return {context.hasEditableTextChild ? "AXComboBox" : "AXPopUpButton", {}};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
        return {hasState(context.states, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField", {}};
    case ATSPI_ROLE_PASSWORD_TEXT: return {"AXSecureTextField", {}};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
    case ATSPI_ROLE_CAPTION: return {leaf ? "AXStaticText" : "AXGroup", {}};
    case ATSPI_ROLE_SCROLL_PANE: return {"AXScrollArea", {}};
    case ATSPI_ROLE_SCROLL_BAR: return {"AXScrollBar", {}};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return {"AXList", {}};
    case ATSPI_ROLE_LIST_ITEM: return {leaf ? "AXStaticText" : "AXRow", {}};
    case ATSPI_ROLE_TABLE: return {"AXTable", {}};
    case ATSPI_ROLE_TABLE_ROW: return {"AXRow", {}};
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER: return {"AXCell", {}};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return {"AXOutline", {}};
    case ATSPI_ROLE_TREE_ITEM: return {"AXRow", "AXOutlineRow"};
    case ATSPI_ROLE_MENU_BAR: return {"AXMenuBar", {}};
    case ATSPI_ROLE_MENU:
        if (context.parentRole == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", {}};
        return {insideMenu ? "AXMenuItem" : "AXMenu", {}};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        if (context.parentRole == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", {}};
        return {"AXMenuItem", {}};
    case ATSPI_ROLE_POPUP_MENU: return {"AXMenu", {}};
    case ATSPI_ROLE_PAGE_TAB_LIST: return {"AXTabGroup", {}};
    case ATSPI_ROLE_PAGE_TAB: return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL: return {"AXSlider", {}};
    case ATSPI_ROLE_SPIN_BUTTON: return {"AXIncrementor", {}};
    // Qt publishes a plain top-level widget as a filler (a main window is a
    // frame); right below the application it is a window all the same.
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
        if (context.popsUpForAnother) return {"AXMenu", {}};
        if (context.parentRole == ATSPI_ROLE_APPLICATION) return windowRole("AXStandardWindow");
        return {"AXGroup", {}};
    // An editable document's paragraphs (a word processor's) are where its
    // text is read and typed; elsewhere a paragraph only groups.
    case ATSPI_ROLE_PARAGRAPH:
        if (hasState(context.states, ATSPI_STATE_EDITABLE)) return {"AXTextArea", {}};
        return {"AXGroup", {}};
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_HTML_CONTAINER:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_INFO_BAR:
    case ATSPI_ROLE_NOTIFICATION:
    case ATSPI_ROLE_HEADER:
    case ATSPI_ROLE_FOOTER: return {"AXGroup", {}};
    case ATSPI_ROLE_DOCUMENT_WEB: return {"AXWebArea", {}};
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION:
    case ATSPI_ROLE_DOCUMENT_EMAIL: return {"AXGroup", "AXDocument"};
    case ATSPI_ROLE_LINK: return {"AXLink", {}};
    case ATSPI_ROLE_HEADING: return {"AXHeading", {}};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_CANVAS:
    case ATSPI_ROLE_DESKTOP_ICON:
    case ATSPI_ROLE_DRAWING_AREA:
    case ATSPI_ROLE_ANIMATION: return {"AXImage", {}};
    case ATSPI_ROLE_TOOL_BAR: return {"AXToolbar", {}};
    case ATSPI_ROLE_STATUS_BAR: return {"AXGroup", "AXApplicationStatus"};
    case ATSPI_ROLE_SEPARATOR: return {insideMenu ? "AXMenuItem" : "AXSplitter", {}};
    case ATSPI_ROLE_PROGRESS_BAR: return {"AXProgressIndicator", {}};
    case ATSPI_ROLE_LEVEL_BAR: return {"AXLevelIndicator", {}};
    case ATSPI_ROLE_TOOL_TIP: return {"AXHelpTag", {}};
    case ATSPI_ROLE_SPLIT_PANE: return {"AXSplitGroup", {}};
    case ATSPI_ROLE_APPLICATION: return {"AXApplication", {}};
    case ATSPI_ROLE_INVALID:
    case ATSPI_ROLE_ARROW:
    case ATSPI_ROLE_CALENDAR:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_DATE_EDITOR:
    case ATSPI_ROLE_DESKTOP_FRAME:
    case ATSPI_ROLE_DIRECTORY_PANE:
    case ATSPI_ROLE_FOCUS_TRAVERSABLE:
    case ATSPI_ROLE_FONT_CHOOSER:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_UNKNOWN:
    case ATSPI_ROLE_EXTENDED:
    case ATSPI_ROLE_RULER:
    case ATSPI_ROLE_AUTOCOMPLETE:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_CHART:
    case ATSPI_ROLE_PAGE:
    case ATSPI_ROLE_REDUNDANT_OBJECT:
    case ATSPI_ROLE_INPUT_METHOD_WINDOW:
    case ATSPI_ROLE_COMMENT:
    case ATSPI_ROLE_IMAGE_MAP:
    case ATSPI_ROLE_TITLE_BAR:
    case ATSPI_ROLE_AUDIO:
    case ATSPI_ROLE_VIDEO:
    case ATSPI_ROLE_DEFINITION:
    case ATSPI_ROLE_LOG:
    case ATSPI_ROLE_MARQUEE:
    case ATSPI_ROLE_MATH:
    case ATSPI_ROLE_RATING:
    case ATSPI_ROLE_TIMER:
    case ATSPI_ROLE_MATH_FRACTION:
    case ATSPI_ROLE_MATH_ROOT:
    case ATSPI_ROLE_SUBSCRIPT:
    case ATSPI_ROLE_SUPERSCRIPT:
    case ATSPI_ROLE_DESCRIPTION_LIST:
    case ATSPI_ROLE_DESCRIPTION_TERM:
    case ATSPI_ROLE_DESCRIPTION_VALUE:
    case ATSPI_ROLE_FOOTNOTE:
    case ATSPI_ROLE_CONTENT_DELETION:
    case ATSPI_ROLE_CONTENT_INSERTION:
    case ATSPI_ROLE_MARK:
    case ATSPI_ROLE_SUGGESTION:
    case ATSPI_ROLE_LAST_DEFINED: return {"AXUnknown", {}};
    }
    return {"AXUnknown", {}};
}

std::vector<std::string> axActionNames(std::string_view axRole, const std::vector<std::string>& toolkitActions, const DerivedActions& derived) {
    std::vector<std::string> names;
    auto add = [&](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    auto press = pressIndex(axRole, toolkitActions);
    for (std::size_t index = 0; index < toolkitActions.size(); ++index) {
        if (isForeignAction(toolkitActions[index])) continue;
        add(press == index ? std::string(pressAction) : translatedAction(axRole, toolkitActions[index]));
    }
    // A combo box that opens a popup is pressed to open it.
    if (press && (axRole == "AXPopUpButton" || axRole == "AXComboBox")) add(std::string(showMenuAction));
    // Tabs and list rows offer no action of their own, yet a person selects
    // them by pressing; their container's selection stands in.
    if (!press && derived.pressSelectsInParent) add(std::string(pressAction));
    if (derived.hasValue && (axRole == "AXSlider" || axRole == "AXIncrementor")) {
        add("AXIncrement");
        add("AXDecrement");
    }
    if (derived.scrollsVertically) {
        add("AXScrollUp");
        add("AXScrollDown");
    }
    if (derived.scrollsHorizontally) {
        add("AXScrollLeft");
        add("AXScrollRight");
    }
    return names;
}

std::optional<std::size_t> toolkitActionIndex(std::string_view axRole, const std::vector<std::string>& toolkitActions, std::string_view axAction) {
    if (axAction == pressAction) return pressIndex(axRole, toolkitActions);
    for (std::size_t index = 0; index < toolkitActions.size(); ++index) {
        if (translatedAction(axRole, toolkitActions[index]) == axAction) return index;
    }
    // Without a menu action of its own, a combo box opens its menu when pressed.
    if (axAction == showMenuAction) return pressIndex(axRole, toolkitActions);
    return std::nullopt;
}

bool isNumericAXRole(std::string_view axRole) {
    static constexpr std::array<std::string_view, 5> numeric{"AXSlider", "AXIncrementor", "AXScrollBar", "AXProgressIndicator", "AXLevelIndicator"};
    return std::find(numeric.begin(), numeric.end(), axRole) != numeric.end();
}

bool isSelectedByPress(AtspiRole role) {
    static constexpr std::array containers{ATSPI_ROLE_TABLE,
                                           ATSPI_ROLE_TREE_TABLE,
                                           ATSPI_ROLE_TREE,
                                           ATSPI_ROLE_LIST,
                                           ATSPI_ROLE_LIST_BOX,
                                           ATSPI_ROLE_PAGE_TAB_LIST,
                                           ATSPI_ROLE_DOCUMENT_FRAME,
                                           ATSPI_ROLE_DOCUMENT_TEXT,
                                           ATSPI_ROLE_DOCUMENT_SPREADSHEET,
                                           ATSPI_ROLE_DOCUMENT_PRESENTATION,
                                           ATSPI_ROLE_DOCUMENT_EMAIL,
                                           ATSPI_ROLE_DOCUMENT_WEB};
    return std::find(containers.begin(), containers.end(), role) == containers.end();
}

bool isApplicationWindowRole(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL: return true;
    default: return false;
    }
}

// Gecko keeps every popup of a window (the page's context menu, the menus of
// its toolbar buttons) as a menu right below the window, built whether open
// or not; only an open one shows.
bool isOpenPopupMenuOfWindow(AtspiRole role, AtspiStates states) {
    return isMenuContainer(role) && hasState(states, ATSPI_STATE_SHOWING);
}

double checkedValue(AtspiStates states) {
    if (hasState(states, ATSPI_STATE_INDETERMINATE)) return 2;
    return hasState(states, ATSPI_STATE_CHECKED) || hasState(states, ATSPI_STATE_PRESSED) ? 1 : 0;
}

}  // namespace velmo::linux_desktop
