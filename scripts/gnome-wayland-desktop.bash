# The GNOME Wayland parts of scripts/desktop-session (sourced by it, with its
# wait_for, session_dir and started_pids): a stand-in system bus, PipeWire
# and its session manager (the screen-cast stream runs on them), and GNOME
# Shell headless on one virtual monitor with the service's extension.

# Without GNOME Shell there is no such desktop to run on: the tests that
# need it are skipped (77 is CTest's skip status), never passed.
for program in gnome-shell pipewire wireplumber; do
  if ! command -v "$program" >/dev/null; then
    echo "desktop-session: $program is not installed (scripts/setup installs it); no GNOME Wayland desktop" >&2
    exit 77
  fi
done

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
close_overview() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null &&
    [[ "$(shell_property OverviewActive)" == "(<false>,)" ]]
}

# Waits as wait_for does, but gives up at once, with the end of the shell's
# log, when the shell has died.
wait_for_shell() {  # wait_for_shell DESCRIPTION SECONDS COMMAND...
  local description=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$shell_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "desktop-session: $description did not come up within ${seconds}s; GNOME Shell's log ends:" >&2
      tail -n 20 "$session_dir/gnome-shell.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}

start_gnome_shell() {
  "$(dirname "${BASH_SOURCE[0]}")/install-gnome-extension" >"$session_dir/extension.log"
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  unset DISPLAY
  gnome-shell --wayland --headless --no-x11 --virtual-monitor 1280x800 --wayland-display wayland-0 \
    >"$session_dir/gnome-shell.log" 2>&1 &
  shell_pid=$!
  started_pids+=("$shell_pid")
  wait_for_shell "GNOME Shell" 60 test -S "$XDG_RUNTIME_DIR/wayland-0"
  wait_for_shell "the service's GNOME Shell extension" 60 extension_answers
  export WAYLAND_DISPLAY=wayland-0
  # The shell starts in the Overview, where no window takes a click or the
  # focus, and opens it again at the end of its start-up animation, which it
  # logs the end of: closed before then, it would open again.
  wait_for_shell "the end of GNOME Shell's start-up" 60 grep -q "GNOME Shell started at" "$session_dir/gnome-shell.log"
  wait_for_shell "the end of GNOME Shell's Overview" 20 close_overview
}

# The shell first, while the buses it talks to still run: ended together
# with them, it crashes on its way out.
stop_gnome_shell() {
  [[ -n "${shell_pid:-}" ]] || return 0
  kill -TERM "$shell_pid" 2>/dev/null || return 0
  local _
  for _ in $(seq 50); do
    kill -0 "$shell_pid" 2>/dev/null || return 0
    sleep 0.1
  done
}
