// A window that writes what reaches it to a file, one line per event:
//   origin X Y        screen position of the click area, once it is shown
//   press BUTTON N    a button press; N is 2 for the second press of a double click
//   release BUTTON
//   release at X Y    screen position of that release
//   drag X Y          screen position of a pointer motion with the first button held
//   text CONTENT      the entry's text after each change
//   key NAME CONTROL  a key press with its key name and 1 when Control is held
//   focused           the window received the keyboard focus
//   focus WIDGET      the entry or the button received the keyboard focus
//   caret N           the entry's caret position after each move
//   entry press       a button press on the text entry
//   button X Y        screen position of the button's centre, once it is shown
//   button clicked    the button was activated
// Usage: velmo-input-fixture RECORD_FILE

#include <gtk/gtk.h>

#include <cstdio>

namespace {

FILE* record = nullptr;
bool originWritten = false;

void writeLine(const char* format, auto... values) {
    std::fprintf(record, format, values...);
    std::fputc('\n', record);
    std::fflush(record);
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->type == GDK_BUTTON_PRESS) writeLine("press %u 1", event->button);
    if (event->type == GDK_2BUTTON_PRESS) writeLine("press %u 2", event->button);
    return TRUE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer) {
    writeLine("release %u", event->button);
    writeLine("release at %d %d", static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer) {
    if (event->state & GDK_BUTTON1_MASK) writeLine("drag %d %d", static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    return TRUE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    writeLine("key %s %d", gdk_keyval_name(event->keyval), (event->state & GDK_CONTROL_MASK) ? 1 : 0);
    return FALSE;
}

void onTextChanged(GtkEditable* editable, gpointer) {
    gchar* text = gtk_editable_get_chars(editable, 0, -1);
    writeLine("text %s", text);
    g_free(text);
}

void onButtonClicked(GtkButton*, gpointer) { writeLine("button clicked"); }

gboolean onWidgetFocusIn(GtkWidget*, GdkEventFocus*, gpointer name) {
    writeLine("focus %s", static_cast<const char*>(name));
    return FALSE;
}

void onCaretMoved(GObject* entry, GParamSpec*, gpointer) {
    gint position = 0;
    g_object_get(entry, "cursor-position", &position, nullptr);
    writeLine("caret %d", position);
}

gboolean onButtonDraw(GtkWidget* button, cairo_t*, gpointer) {
    static bool written = false;
    if (written) return FALSE;
    GtkAllocation allocation;
    gtk_widget_get_allocation(button, &allocation);
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
    writeLine("button %d %d", x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2);
    written = true;
    return FALSE;
}

gboolean onEntryPress(GtkWidget*, GdkEventButton*, gpointer) {
    writeLine("entry press");
    return FALSE;
}

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer) {
    writeLine("focused");
    return FALSE;
}

// The window manager places the window; its final position is known only
// once it is drawn.
gboolean onDraw(GtkWidget* area, cairo_t*, gpointer) {
    if (originWritten) return FALSE;
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
    writeLine("origin %d %d", x, y);
    originWritten = true;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2 || !(record = std::fopen(argv[1], "w"))) return 2;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Velmo Input Fixture");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 320);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* entry = gtk_entry_new();
    GtkWidget* area = gtk_event_box_new();
    gtk_widget_set_size_request(area, 400, 260);
    gtk_box_pack_start(GTK_BOX(column), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), area, TRUE, TRUE, 0);
    GtkWidget* button = gtk_button_new_with_label("Fixture Press");
    gtk_box_pack_start(GTK_BOX(column), button, FALSE, FALSE, 0);
    g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), nullptr);
    g_signal_connect(button, "draw", G_CALLBACK(onButtonDraw), nullptr);
    gtk_container_add(GTK_CONTAINER(window), column);

    g_signal_connect(area, "button-press-event", G_CALLBACK(onButtonPress), nullptr);
    g_signal_connect(area, "button-release-event", G_CALLBACK(onButtonRelease), nullptr);
    g_signal_connect(area, "draw", G_CALLBACK(onDraw), nullptr);
    gtk_widget_add_events(area, GDK_BUTTON1_MOTION_MASK);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
    g_signal_connect(entry, "changed", G_CALLBACK(onTextChanged), nullptr);
    g_signal_connect(entry, "button-press-event", G_CALLBACK(onEntryPress), nullptr);
    g_signal_connect(entry, "notify::cursor-position", G_CALLBACK(onCaretMoved), nullptr);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(onWidgetFocusIn), const_cast<char*>("entry"));
    g_signal_connect(button, "focus-in-event", G_CALLBACK(onWidgetFocusIn), const_cast<char*>("button"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_main();
    return 0;
}
