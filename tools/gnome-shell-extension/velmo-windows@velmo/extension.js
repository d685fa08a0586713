// Exports what a Wayland client cannot learn about other clients' windows:
// where they are, their order, which one has the focus, which window a popup
// belongs to; and sets the clipboard, which Mutter takes from a client only
// with an input event that client received, so never from the service. Only the session bus of this user reaches it, and it answers
// fixed questions; it runs nothing it is sent.
'use strict';

const { Gio, GLib, Meta, Clutter, St } = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'org.velmo.ShellWindows';
const OBJECT_PATH = '/org/velmo/ShellWindows';
const INTERFACE_XML = `
<node>
  <interface name="org.velmo.ShellWindows">
    <method name="GetWindows">
      <arg type="aa{sv}" direction="out" name="windows"/>
    </method>
    <method name="GetWindowAt">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="t" direction="out" name="id"/>
      <arg type="s" direction="out" name="what"/>
    </method>
    <method name="GetPointer">
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/>
      <arg type="b" direction="out" name="activated"/>
    </method>
    <method name="SetClipboardText">
      <arg type="s" direction="in" name="text"/>
      <arg type="b" direction="out" name="set"/>
    </method>
    <method name="SetClipboardContent">
      <arg type="s" direction="in" name="mime_type"/>
      <arg type="ay" direction="in" name="content"/>
      <arg type="b" direction="out" name="set"/>
    </method>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

// Mutter's window types by the names the service reads.
const WINDOW_TYPES = new Map([
    [Meta.WindowType.NORMAL, 'normal'],
    [Meta.WindowType.DESKTOP, 'desktop'],
    [Meta.WindowType.DOCK, 'dock'],
    [Meta.WindowType.DIALOG, 'dialog'],
    [Meta.WindowType.MODAL_DIALOG, 'modal_dialog'],
    [Meta.WindowType.TOOLBAR, 'toolbar'],
    [Meta.WindowType.MENU, 'menu'],
    [Meta.WindowType.UTILITY, 'utility'],
    [Meta.WindowType.SPLASHSCREEN, 'splashscreen'],
    [Meta.WindowType.DROPDOWN_MENU, 'dropdown_menu'],
    [Meta.WindowType.POPUP_MENU, 'popup_menu'],
    [Meta.WindowType.TOOLTIP, 'tooltip'],
    [Meta.WindowType.NOTIFICATION, 'notification'],
    [Meta.WindowType.COMBO, 'combo'],
    [Meta.WindowType.DND, 'dnd'],
    [Meta.WindowType.OVERRIDE_OTHER, 'override_other'],
]);

function rectangle(rect) {
    return new GLib.Variant('(iiii)', [rect.x, rect.y, rect.width, rect.height]);
}

function windowRecord(actor) {
    const window = actor.get_meta_window();
    const parent = window.get_transient_for();
    return {
        id: new GLib.Variant('t', window.get_id()),
        sequence: new GLib.Variant('u', window.get_stable_sequence()),
        title: new GLib.Variant('s', window.get_title() ?? ''),
        pid: new GLib.Variant('i', window.get_pid()),
        type: new GLib.Variant('s', WINDOW_TYPES.get(window.get_window_type()) ?? 'other'),
        client: new GLib.Variant('s', window.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland'),
        wm_class: new GLib.Variant('s', window.get_wm_class() ?? ''),
        gtk_application_id: new GLib.Variant('s', window.get_gtk_application_id() ?? ''),
        frame: rectangle(window.get_frame_rect()),
        buffer: rectangle(window.get_buffer_rect()),
        focus: new GLib.Variant('b', window.has_focus()),
        minimized: new GLib.Variant('b', window.minimized),
        showing: new GLib.Variant('b', actor.visible && !window.minimized && window.showing_on_its_workspace()),
        transient_for: new GLib.Variant('t', parent ? parent.get_id() : 0),
    };
}

// The window actors are kept in stacking order, bottom first.
function windowActors() {
    return global.get_window_actors().filter(actor => !actor.is_destroyed() && actor.get_meta_window());
}

function windowOfActor(actor) {
    for (let current = actor; current; current = current.get_parent()) {
        if (current instanceof Meta.WindowActor)
            return current.get_meta_window();
    }
    return null;
}

class ShellWindows {
    GetWindows() {
        return windowActors().map(windowRecord);
    }

    // What the compositor would deliver a click at the point to: a window,
    // the shell's own chrome (panel, overview, a shell menu), or nothing.
    GetWindowAt(x, y) {
        const picked = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x, y);
        if (!picked || picked === global.stage)
            return [0, 'none'];
        const window = windowOfActor(picked);
        if (window)
            return [window.get_id(), 'window'];
        return [0, 'shell'];
    }

    GetPointer() {
        const [x, y] = global.get_pointer();
        return [x, y];
    }

    Activate(id) {
        const actor = windowActors().find(a => a.get_meta_window().get_id() === id);
        if (!actor)
            return false;
        Main.activateWindow(actor.get_meta_window());
        return true;
    }

    SetClipboardText(text) {
        St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
        return true;
    }

    // Only image types: the content is the file the service was given.
    SetClipboardContent(mimeType, content) {
        if (!mimeType.startsWith('image/'))
            return false;
        St.Clipboard.get_default().set_content(St.ClipboardType.CLIPBOARD, mimeType, new GLib.Bytes(content));
        return true;
    }

    get Version() {
        return 2;
    }
}

class Extension {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, new ShellWindows());
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._nameId);
        this._exported.unexport();
        this._exported = null;
    }
}

function init() {
    return new Extension();
}
