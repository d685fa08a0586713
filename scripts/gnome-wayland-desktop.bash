# The GNOME Wayland parts of scripts/desktop-session (sourced by it, with its
# wait_for, session_dir and started_pids): a stand-in system bus, PipeWire
# and its session manager (the screen-cast stream runs on them), and GNOME
# Shell headless on one virtual monitor with the service's extension.

# GNOME Shell looks up logind and others on the system bus; a private bus of
# its own, where they are absent, keeps it from touching the machine's.
start_system_bus() {
  dbus-daemon --session --nofork --address="unix:path=$session_dir/system_bus" --print-address=3 \
    3>"$session_dir/system_bus_address" 2>"$session_dir/system-dbus.log" &
  started_pids+=($!)
  wait_for "the stand-in system bus" 20 file_has_content "$session_dir/system_bus_address"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$session_dir/system_bus"
}

# The shell's settings and extensions in folders of this desktop, so that
# enabling the extension here leaves the user's own settings alone.
use_private_user_folders() {
  local name
  for name in data config cache state; do mkdir -m 700 "$session_dir/$name"; done
  export XDG_DATA_HOME="$session_dir/data" XDG_CONFIG_HOME="$session_dir/config"
  export XDG_CACHE_HOME="$session_dir/cache" XDG_STATE_HOME="$session_dir/state"
}

start_pipewire() {
  pipewire >"$session_dir/pipewire.log" 2>&1 &
  started_pids+=($!)
  wait_for "PipeWire" 20 test -S "$XDG_RUNTIME_DIR/pipewire-0"
  wireplumber >"$session_dir/wireplumber.log" 2>&1 &
  started_pids+=($!)
}

shell_property() {  # shell_property NAME: the org.gnome.Shell property's value
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell "$1" 2>/dev/null
}
extension_answers() {
  gdbus call --session --dest org.velmo.ShellWindows --object-path /org/velmo/ShellWindows \
    --method org.velmo.ShellWindows.GetPointer
}
overview_closed() { [[ "$(shell_property OverviewActive)" == "(<false>,)" ]]; }

start_gnome_shell() {
  "$(dirname "${BASH_SOURCE[0]}")/install-gnome-extension" >"$session_dir/extension.log"
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  unset DISPLAY
  gnome-shell --wayland --headless --no-x11 --virtual-monitor 1280x800 --wayland-display wayland-0 \
    >"$session_dir/gnome-shell.log" 2>&1 &
  started_pids+=($!)
  wait_for "GNOME Shell" 60 test -S "$XDG_RUNTIME_DIR/wayland-0"
  wait_for "the service's GNOME Shell extension" 60 extension_answers
  export WAYLAND_DISPLAY=wayland-0
  # The shell starts in the Overview, where no window takes a click.
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
  wait_for "the end of GNOME Shell's Overview" 20 overview_closed
}
