/*
 * Builds a GTK 3 window of labelled rows whose controls report what happened to them in status
 * labels. The widgets are made once, on the first call that needs them, and kept from then on.
 * Button clicks and direct callers both go through perform, so either route leaves the same counts
 * and texts. The member pointers to labels and the entry are filled while the content is built,
 * which is why each public action first makes sure the widgets exist.
 */
#include "platform/linux/gtk/harness_window.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/harness_texts.h"

namespace velmo::linux_desktop {

namespace text = gui_harness_text;

namespace {

constexpr int windowX = 180;
constexpr int windowY = 180;
constexpr int windowWidth = 760;
constexpr int windowHeight = 620;
constexpr int contentSpacing = 12;
constexpr int contentInsetVertical = 22;
constexpr int contentInsetHorizontal = 24;
constexpr int headingPoints = 18;
constexpr int rowSpacing = 10;
constexpr int rowNamePoints = 13;
constexpr int rowNameWidth = 96;
constexpr int textInputWidth = 260;
constexpr int scrollAreaWidth = 680;
constexpr int scrollAreaHeight = 110;
constexpr int scrollRowsSpacing = 6;
constexpr int scrollRowsWidth = 660;
// The rows ask for 420 pixels inside a scroll area that asks for 110, so there is something to
// scroll.
constexpr int scrollRowsHeight = 420;

// GTK takes null-terminated strings, which a string_view does not promise. A temporary made here
// lives until the end of the calling expression, long enough for GTK to copy the text.
std::string owned(std::string_view value) { return std::string(value); }

GtkWidget* label(std::string_view value) {
    GtkWidget* widget = gtk_label_new(owned(value).c_str());
    gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
    return widget;
}

GtkWidget* styledLabel(std::string_view value, PangoWeight weight, int points) {
    GtkWidget* widget = label(value);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_weight_new(weight));
    // Pango sizes are in 1024ths of a point, so 18 points become 18432.
    pango_attr_list_insert(attributes, pango_attr_size_new(points * PANGO_SCALE));
    gtk_label_set_attributes(GTK_LABEL(widget), attributes);
    // The label holds its own reference to the list, so the one from creation is given back.
    pango_attr_list_unref(attributes);
    return widget;
}

// Screen readers and the service's own element actions find a control by
// its accessible name, which equals what it shows.
void setAccessibleName(GtkWidget* widget, std::string_view name) { atk_object_set_name(gtk_widget_get_accessible(widget), owned(name).c_str()); }

// What a button's click handler needs to know. The window pointer is not owned, so the
// GtkHarnessWindow must outlive its buttons and stay at the same address.
struct ClickTarget {
    GtkHarnessWindow* window;
    HarnessControl control;
};

void onClicked(GtkButton*, gpointer data) {
    auto* target = static_cast<ClickTarget*>(data);
    target->window->perform(target->control);
}

// GLib calls this when the signal handler is released, which ties each ClickTarget's life to its
// button.
void deleteClickTarget(gpointer data, GClosure*) { delete static_cast<ClickTarget*>(data); }

void setLabelText(GtkLabel* status, std::string_view value) { gtk_label_set_text(status, owned(value).c_str()); }

}  // namespace

// Opening again brings the existing window forward with its counts and texts as they were. Returns
// false when there is no display.
bool GtkHarnessWindow::open() {
    if (!ensureWidgets()) return false;
    gtk_widget_show_all(window_);
    // Presenting asks the window manager to un-minimise, raise and focus the
    // window, as a user's click in a task list would.
    gtk_window_present(GTK_WINDOW(window_));
    return true;
}

// Also works before open: the widgets are then built but not shown, and the new status is there
// once the window appears. Without a display it does nothing.
void GtkHarnessWindow::perform(HarnessControl control) {
    if (!ensureWidgets()) return;
    switch (control) {
    case HarnessControl::pressHarnessButton:
        setLabelText(buttonStatus_, owned(text::buttonCountPrefix) + std::to_string(++buttonCount_));
        break;
    // The modal and colour controls only change their status label; no dialog or colour chooser is
    // created. Confirming does not depend on having opened first.
    case HarnessControl::openHarnessModal: setLabelText(modalStatus_, text::modalOpen); break;
    case HarnessControl::confirmHarnessModal: setLabelText(modalStatus_, text::modalConfirmed); break;
    case HarnessControl::chooseBlue: setLabelText(colorStatus_, text::colorBlue); break;
    case HarnessControl::pressWebCounter: setLabelText(webStatus_, owned(text::webCounterPrefix) + std::to_string(++webCount_)); break;
    }
}

// Replaces the whole content of the entry, not just a selection.
void GtkHarnessWindow::setTextInput(const std::string& value) {
    if (!ensureWidgets()) return;
    gtk_entry_set_text(textInput_, value.c_str());
}

// A set window_ means everything is built. When the display is missing nothing has been stored
// yet, so a later call tries again.
bool GtkHarnessWindow::ensureWidgets() {
    if (window_) return true;
    // Creating a GTK widget without a display would abort or crash the process.
    if (!gdk_display_get_default()) return false;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), owned(text::windowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), windowWidth, windowHeight);
    // Only a request: the window manager may place the window elsewhere, and Wayland ignores it.
    gtk_window_move(GTK_WINDOW(window_), windowX, windowY);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    // Closing hides the window; it is never destroyed.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), makeContentView());
    return true;
}

// The status labels and the entry are created ahead of the rows because the members must point at
// them and the rows take them in. The members do not own them; the containers do, for as long as
// the window exists.
GtkWidget* GtkHarnessWindow::makeContentView() {
    auto* buttonStatus = label(owned(text::buttonCountPrefix) + "0");
    auto* modalStatus = label(text::modalClosed);
    auto* colorStatus = label(text::colorNone);
    auto* webStatus = label(owned(text::webCounterPrefix) + "0");
    buttonStatus_ = GTK_LABEL(buttonStatus);
    modalStatus_ = GTK_LABEL(modalStatus);
    colorStatus_ = GTK_LABEL(colorStatus);
    webStatus_ = GTK_LABEL(webStatus);

    GtkWidget* textInput = gtk_entry_new();
    textInput_ = GTK_ENTRY(textInput);
    gtk_entry_set_placeholder_text(textInput_, owned(text::textInputPlaceholder).c_str());
    gtk_widget_set_size_request(textInput, textInputWidth, -1);
    setAccessibleName(textInput, text::textInputLabel);

    GtkWidget* scrollRows = gtk_box_new(GTK_ORIENTATION_VERTICAL, scrollRowsSpacing);
    gtk_widget_set_size_request(scrollRows, scrollRowsWidth, scrollRowsHeight);
    for (int number = 1; number <= text::scrollRowCount; ++number) {
        gtk_box_pack_start(GTK_BOX(scrollRows), label(owned(text::scrollRowPrefix) + std::to_string(number)), FALSE, FALSE, 0);
    }
    GtkWidget* scrollArea = gtk_scrolled_window_new(nullptr, nullptr);
    // Without horizontal scrolling the area takes at least the width of its rows. The vertical bar
    // is shown at all times.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrollArea), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrollArea), GTK_SHADOW_IN);
    gtk_widget_set_size_request(scrollArea, scrollAreaWidth, scrollAreaHeight);
    // A box cannot scroll by itself, so GTK wraps it in a viewport here.
    gtk_container_add(GTK_CONTAINER(scrollArea), scrollRows);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, contentSpacing);
    gtk_widget_set_margin_top(content, contentInsetVertical);
    gtk_widget_set_margin_bottom(content, contentInsetVertical);
    gtk_widget_set_margin_start(content, contentInsetHorizontal);
    gtk_widget_set_margin_end(content, contentInsetHorizontal);
    // Start alignment keeps the content at its natural size in the top corner when the window
    // grows, instead of stretching it.
    gtk_widget_set_halign(content, GTK_ALIGN_START);
    gtk_widget_set_valign(content, GTK_ALIGN_START);

    // The array order is the order of the rows from top to bottom.
    GtkWidget* rows[] = {
        styledLabel(text::heading, PANGO_WEIGHT_BOLD, headingPoints),
        row(text::buttonRow, {button(text::pressButtonLabel, HarnessControl::pressHarnessButton), buttonStatus}),
        row(text::textInputRow, {textInput, label(text::textStatus)}),
        row(text::modalRow, {button(text::openModalLabel, HarnessControl::openHarnessModal),
                                    button(text::confirmModalLabel, HarnessControl::confirmHarnessModal), modalStatus}),
        row(text::colorPanelRow, {button(text::chooseBlueLabel, HarnessControl::chooseBlue), colorStatus}),
        row(text::scrollAreaRow, {scrollArea}),
        row(text::webViewRow, {label(text::webPanelLabel), button(text::webCounterLabel, HarnessControl::pressWebCounter), webStatus}),
    };
    for (GtkWidget* widget : rows) gtk_box_pack_start(GTK_BOX(content), widget, FALSE, FALSE, 0);
    return content;
}

GtkWidget* GtkHarnessWindow::row(std::string_view name, std::initializer_list<GtkWidget*> views) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, rowSpacing);
    GtkWidget* nameLabel = styledLabel(name, PANGO_WEIGHT_SEMIBOLD, rowNamePoints);
    // A shared minimum width lines up the controls of different rows, as long as no name needs
    // more than 96 pixels. The -1 leaves the height natural.
    gtk_widget_set_size_request(nameLabel, rowNameWidth, -1);
    gtk_widget_set_valign(nameLabel, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(box), nameLabel, FALSE, FALSE, 0);
    for (GtkWidget* view : views) {
        gtk_widget_set_valign(view, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(box), view, FALSE, FALSE, 0);
    }
    return box;
}

GtkWidget* GtkHarnessWindow::button(std::string_view title, HarnessControl control) {
    GtkWidget* widget = gtk_button_new_with_label(owned(title).c_str());
    setAccessibleName(widget, title);
    // Each button gets its own ClickTarget, handed to GLib together with the function that deletes
    // it.
    g_signal_connect_data(widget, "clicked", G_CALLBACK(onClicked), new ClickTarget{this, control}, deleteClickTarget, GConnectFlags{});
    return widget;
}

}  // namespace velmo::linux_desktop
