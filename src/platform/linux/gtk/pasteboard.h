#pragma once

#include <atomic>

#include "platform/main_thread.h"
#include "platform/pasteboard.h"

namespace velmo::linux_desktop {

// The X11 CLIPBOARD selection, owned and served by this process through
// GTK on the main loop; GTK answers readers in other processes, large
// contents included (the selection protocol's incremental transfer).
class GtkPasteboard final : public Pasteboard {
public:
    explicit GtkPasteboard(MainThread& mainThread) : mainThread_(mainThread) {}

    bool writeText(const std::string& utf8Text) override;
    bool decodesAsImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) override;
    bool writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) override;
    std::int64_t changeCount() override { return changeCount_.load(); }

private:
    MainThread& mainThread_;
    std::atomic<std::int64_t> changeCount_{0};
};

}  // namespace velmo::linux_desktop
