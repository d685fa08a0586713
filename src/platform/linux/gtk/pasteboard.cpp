#include "platform/linux/gtk/pasteboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

struct FormatTypes {
    ImageFileFormat format;
    const char* loader;
    const char* rawMimeType;  // null where the file's own bytes are not offered
};

// The loader named for each format, never one gdk-pixbuf guesses from the
// bytes (a guess may go by a signature found further in); and the files
// whose own bytes are offered beside the decoded image.
constexpr std::array formatTypes{
    FormatTypes{ImageFileFormat::png, "png", "image/png"},   FormatTypes{ImageFileFormat::jpeg, "jpeg", "image/jpeg"},
    FormatTypes{ImageFileFormat::tiff, "tiff", "image/tiff"}, FormatTypes{ImageFileFormat::gif, "gif", nullptr},
    FormatTypes{ImageFileFormat::webp, "webp", nullptr},      FormatTypes{ImageFileFormat::bmp, "bmp", nullptr},
    FormatTypes{ImageFileFormat::pnm, "pnm", nullptr},
};

const FormatTypes& typesOf(ImageFileFormat format) {
    return *std::find_if(formatTypes.begin(), formatTypes.end(), [&](const FormatTypes& types) { return types.format == format; });
}

GObjectHandle<GdkPixbuf> decodedPixbuf(const std::vector<std::uint8_t>& bytes, ImageFileFormat format) {
    // Null where this system has no loader for the format.
    GObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(typesOf(format).loader, nullptr));
    if (!loader) return nullptr;
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return GObjectHandle<GdkPixbuf>(pixbuf ? static_cast<GdkPixbuf*>(g_object_ref(pixbuf)) : nullptr);
}

struct TargetListUnref {
    void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};

// What the selection serves until another owner takes it; the clipboard
// owns it from the moment it accepted it and frees it in releaseImage.
struct ImageContents {
    GObjectHandle<GdkPixbuf> pixbuf;
    std::vector<std::uint8_t> bytes;
    GdkAtom rawTarget = GDK_NONE;  // GDK_NONE when the file's bytes are not offered
};

void serveImage(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    auto* contents = static_cast<ImageContents*>(data);
    if (contents->rawTarget != GDK_NONE && gtk_selection_data_get_target(selection) == contents->rawTarget) {
        gtk_selection_data_set(selection, contents->rawTarget, 8, contents->bytes.data(), static_cast<gint>(contents->bytes.size()));
        return;
    }
    gtk_selection_data_set_pixbuf(selection, contents->pixbuf.get());
}

void releaseImage(GtkClipboard*, gpointer data) { std::unique_ptr<ImageContents> released(static_cast<ImageContents*>(data)); }

GtkClipboard* clipboard() {
    if (!gdk_display_get_default()) return nullptr;
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

}  // namespace

bool GtkPasteboard::writeText(const std::string& utf8Text) {
    bool written = onMain(mainThread_, [&] {
        GtkClipboard* board = clipboard();
        if (!board) return false;
        gtk_clipboard_set_text(board, utf8Text.data(), static_cast<gint>(utf8Text.size()));
        return true;
    });
    if (written) ++changeCount_;
    return written;
}

bool GtkPasteboard::decodesAsImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) {
    return decodedPixbuf(encodedBytes, format) != nullptr;
}

bool GtkPasteboard::writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) {
    auto pixbuf = decodedPixbuf(encodedBytes, format);
    if (!pixbuf) return false;
    auto contents = std::make_unique<ImageContents>(ImageContents{std::move(pixbuf), encodedBytes});
    bool written = onMain(mainThread_, [&] {
        GtkClipboard* board = clipboard();
        if (!board) return false;
        std::unique_ptr<GtkTargetList, TargetListUnref> targetList(gtk_target_list_new(nullptr, 0));
        GtkTargetList* targets = targetList.get();
        gtk_target_list_add_image_targets(targets, 0, TRUE);
        if (const char* mimeType = typesOf(format).rawMimeType) {
            contents->rawTarget = gdk_atom_intern(mimeType, FALSE);
            // Replace the re-encoded target of that type by the file's own bytes.
            gtk_target_list_remove(targets, contents->rawTarget);
            gtk_target_list_add(targets, contents->rawTarget, 0, 0);
        }
        gint count = 0;
        GtkTargetEntry* entries = gtk_target_table_new_from_list(targets, &count);
        bool set = gtk_clipboard_set_with_data(board, entries, static_cast<guint>(count), serveImage, releaseImage, contents.get());
        gtk_target_table_free(entries, count);
        if (set) (void)contents.release();
        return set;
    });
    if (!written) return false;
    ++changeCount_;
    return true;
}

}  // namespace velmo::linux_desktop
