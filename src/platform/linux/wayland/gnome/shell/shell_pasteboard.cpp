#include "platform/linux/wayland/gnome/shell/shell_pasteboard.h"

#include <array>
#include <utility>

namespace velmo::linux_desktop {

namespace {

constexpr std::array<std::pair<ImageFileFormat, const char*>, 7> mimeTypes{{
    {ImageFileFormat::png, "image/png"},
    {ImageFileFormat::jpeg, "image/jpeg"},
    {ImageFileFormat::tiff, "image/tiff"},
    {ImageFileFormat::gif, "image/gif"},
    {ImageFileFormat::webp, "image/webp"},
    {ImageFileFormat::bmp, "image/bmp"},
    {ImageFileFormat::pnm, "image/x-portable-anymap"},
}};

}  // namespace

std::string mimeTypeOf(ImageFileFormat format) {
    for (const auto& [known, mimeType] : mimeTypes) {
        if (known == format) return mimeType;
    }
    return "application/octet-stream";
}

ShellPasteboard::ShellPasteboard(std::shared_ptr<GnomeShellWindows> shell, std::unique_ptr<Pasteboard> decoder)
    : shell_(std::move(shell)), decoder_(std::move(decoder)) {}

bool ShellPasteboard::writeText(const std::string& utf8Text) {
    if (!shell_->setClipboardText(utf8Text)) return false;
    ++changeCount_;
    return true;
}

bool ShellPasteboard::decodesAsImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) {
    return decoder_->decodesAsImage(encodedBytes, format);
}

bool ShellPasteboard::writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) {
    if (!shell_->setClipboardContent(mimeTypeOf(format), encodedBytes)) return false;
    ++changeCount_;
    return true;
}

}  // namespace velmo::linux_desktop
