#include "platform/linux/gtk/pasteboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

struct RawType {
    ImageFormat format;
    const char* mimeType;
};

// Image files whose own bytes are offered beside the decoded image.
constexpr std::array rawTypes{RawType{ImageFormat::png, "image/png"}, RawType{ImageFormat::jpeg, "image/jpeg"},
                              RawType{ImageFormat::tiff, "image/tiff"}};

const char* rawMimeType(ImageFormat format) {
    for (const auto& type : rawTypes) {
        if (type.format == format) return type.mimeType;
    }
    return nullptr;
}

GObjectHandle<GdkPixbuf> decodedPixbuf(const std::vector<std::uint8_t>& bytes) {
    GObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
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

// The loader says the image's size as soon as it has read the header; the
// bytes are fed a little at a time so that no more than that is decoded.
std::optional<std::int64_t> GtkPasteboard::declaredPixelCount(const std::vector<std::uint8_t>& encodedBytes) {
    constexpr std::size_t step = 4096;
    GObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    std::optional<std::int64_t> pixels;
    auto onSize = +[](GdkPixbufLoader*, gint width, gint height, gpointer found) {
        *static_cast<std::optional<std::int64_t>*>(found) = static_cast<std::int64_t>(width) * height;
    };
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSize), &pixels);
    for (std::size_t offset = 0; offset < encodedBytes.size() && !pixels; offset += step) {
        std::size_t length = std::min(step, encodedBytes.size() - offset);
        if (!gdk_pixbuf_loader_write(loader.get(), encodedBytes.data() + offset, length, nullptr)) break;
    }
    // Closing a loader that stopped early reports an error; nothing is kept.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return pixels;
}

bool GtkPasteboard::decodesAsImage(const std::vector<std::uint8_t>& encodedBytes) { return decodedPixbuf(encodedBytes) != nullptr; }

bool GtkPasteboard::writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFormat format) {
    auto pixbuf = decodedPixbuf(encodedBytes);
    if (!pixbuf) return false;
    auto contents = std::make_unique<ImageContents>(ImageContents{std::move(pixbuf), encodedBytes});
    bool written = onMain(mainThread_, [&] {
        GtkClipboard* board = clipboard();
        if (!board) return false;
        std::unique_ptr<GtkTargetList, TargetListUnref> targetList(gtk_target_list_new(nullptr, 0));
        GtkTargetList* targets = targetList.get();
        gtk_target_list_add_image_targets(targets, 0, TRUE);
        if (const char* mimeType = rawMimeType(format)) {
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
