#pragma once

// The clipboard on GNOME's Wayland desktop, set by the shell through the
// service's extension: Mutter takes a selection from a client only with an
// input event that client received, which the service, with no window of
// its own, never has. Images are offered as the file they came in, of its
// own type; whether they decode is the given pasteboard's judgement.

#include <atomic>
#include <memory>

#include "platform/linux/wayland/gnome/shell/shell_windows.h"
#include "platform/pasteboard.h"

namespace velmo::linux_desktop {

class ShellPasteboard final : public Pasteboard {
public:
    ShellPasteboard(std::shared_ptr<GnomeShellWindows> shell, std::unique_ptr<Pasteboard> decoder);

    bool writeText(const std::string& utf8Text) override;
    bool decodesAsImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) override;
    bool writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) override;
    std::int64_t changeCount() override { return changeCount_.load(); }

private:
    std::shared_ptr<GnomeShellWindows> shell_;
    std::unique_ptr<Pasteboard> decoder_;
    std::atomic<std::int64_t> changeCount_{0};
};

// The image type a file of the format is offered as.
std::string mimeTypeOf(ImageFileFormat format);

}  // namespace velmo::linux_desktop
