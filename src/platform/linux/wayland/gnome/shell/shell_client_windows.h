#pragma once

#include <memory>

#include "platform/linux/wayland/gnome/shell/shell_windows.h"
#include "platform/linux/windows/client_windows.h"

namespace velmo::linux_desktop {

// The applications' windows as GNOME Shell lists them, for the workspace on
// a Wayland session. The shell un-minimises a window only by activating it,
// so showing a minimised window again brings it to the front too.
class GnomeShellClientWindows final : public ClientWindowList {
public:
    explicit GnomeShellClientWindows(std::shared_ptr<GnomeShellWindows> shell);

    std::vector<ClientWindow> clientWindows(WindowOrder order, WindowDetail detail = WindowDetail::classes) override;
    std::optional<pid_t> frontmostPid() override;
    bool activate(WindowId window) override;
    bool map(WindowId window) override;

private:
    std::shared_ptr<GnomeShellWindows> shell_;
};

}  // namespace velmo::linux_desktop
