#!/usr/bin/python3
"""Real applications through the service, on the headless desktop.

Each application of the table is launched through activate_app as a user
would, observed three times, given one small task through element actions,
and checked independently of the service: the task's result through pyatspi,
the application's health (it answers an accessibility query within a second
and grew by less than 50 MB while it was observed), and, before and after the
task, that the service's observation (from its mirror of the application,
where it keeps one) equals one by a second service that reads afresh.
After the observations, the MCP server's observe tool gives the window, and
the table at the end says what that costs a model (tests/apps/outline_cost.py).

    tests/apps/real_apps.py [NAME...]     run the table, or the named rows

Rows whose package is not installed are skipped and say so. Exit status 1
when any row failed.
"""
import contextlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from service_client import SERVICE, Client, wait_for  # noqa: E402
from outline_cost import MCP_SERVER, cost_summary, cost_table, observed_through_mcp, outline_cost  # noqa: E402

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

GROWTH_LIMIT_KB = 50 * 1024
PING_LIMIT_SECONDS = 1.0


def screen_boundary():
    """The whole screen as a hot zone: 1280x800, or a scaled desktop's larger one."""
    match = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout)
    width, height = (int(match.group(1)), int(match.group(2))) if match else (1280, 800)
    return {"x": 0, "y": 0, "width": width, "height": height}


SCREEN_BOUNDARY = screen_boundary()


def walk(element, depth=0, limit=4000):
    """The elements of an observation, depth first."""
    for child in element.get("children", []):
        yield child
        yield from walk(child, depth + 1, limit)


def elements_of(observation):
    for element in observation["result"]["elements"]:
        yield element
        yield from walk(element)


def find(observation, role=None, label=None, contains=None):
    for element in elements_of(observation):
        if role and element.get("role") != role:
            continue
        text = element.get("label", "")
        if label is not None and text != label:
            continue
        if contains is not None and contains not in text:
            continue
        return element
    return None


def aimed_at(observation, element, pid):
    result = observation["result"]
    return {"stateId": result["stateId"], "elementId": element["elementId"], "expectedWindowSignature": result["windowSignature"],
            "expectedTargetPid": pid, "boundary": SCREEN_BOUNDARY}


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def accessible_application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def ping_seconds(pid):
    """How long the application takes to answer a role query; None without an answer."""
    application = accessible_application(pid)
    if application is None:
        return None
    started = time.monotonic()
    try:
        application.get_role()
        application.get_child_count()
    except Exception:  # a time-out or a dead peer
        return None
    return time.monotonic() - started


def texts_under(accessible, depth=0):
    """Every text an application shows under an accessible, read through pyatspi."""
    if accessible is None or depth > 30:
        return
    try:
        text = accessible.get_text_iface()
        if text is not None:
            yield Atspi.Text.get_text(text, 0, -1)
        yield accessible.get_name() or ""
        for index in range(min(accessible.get_child_count(), 200)):
            yield from texts_under(accessible.get_child_at_index(index), depth + 1)
    except Exception:
        return


def shows_text(pid, wanted):
    return any(wanted in text for text in texts_under(accessible_application(pid)))


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# One task an agent would do, checked through pyatspi rather than the service.
def type_into_gedit(client, pid, observation):
    view = find(observation, role="AXTextArea")
    check(view, "no text view observed")
    answer = client.call("set_element_value", dict(aimed_at(observation, view, pid), value="velmo was here"))
    check(answer.get("ok"), f"set_element_value: {answer}")
    check(wait_for(lambda: shows_text(pid, "velmo was here"), 10), "the text is not in the document")


def press_calculator_seven(client, pid, observation):
    seven = find(observation, role="AXButton", label="7") or find(observation, role="AXButton", label="7 7")
    check(seven, "no 7 button observed")
    answer = client.call("click_element", aimed_at(observation, seven, pid))
    check(answer.get("ok"), f"click_element: {answer}")
    check(wait_for(lambda: shows_text(pid, "7"), 10), "7 is not on the display")


def set_calc_cell(client, pid, observation):
    """Select A1 by clicking it and type a number into it, as a person does:
    a sheet's cells take no value through accessibility."""
    check(observation["result"]["redaction"]["truncated"], "a sheet read in part must say truncated")
    latest, cell = observed(client, pid, "LibreOffice Calc", "AXCell", "A1")
    act(client, "click_element", latest, cell, pid, executionMode="foreground", activationStrategy="element_mouse_click")
    typed = client.call("input_text", {"text": "42", "targetPid": pid, "submitAfterInput": True})
    check(typed.get("ok"), f"input_text: {typed}")
    a1 = accessible_named(pid, Atspi.Role.TABLE_CELL, "A1")
    check(a1 is not None, "pyatspi finds no cell A1")
    eventually(lambda: Atspi.Text.get_text(a1.get_text_iface(), 0, -1) == "42", 10, "cell A1 does not hold 42")


def set_calc_number(client, pid, observation):
    """A number set into a fresh sheet's A1 through accessibility is read
    back from what the cell shows: "3.250" shows as 3.25, and is verified."""
    latest, cell = observed(client, pid, "LibreOffice Calc", "AXCell", "A1")
    result = act(client, "set_element_value", latest, cell, pid, value="3.250")
    check(result["verified"] and result["delivery"] == "delivered_verified", f"A1 was not verified: {result}")
    a1 = accessible_named(pid, Atspi.Role.TABLE_CELL, "A1")
    check(a1 is not None, "pyatspi finds no cell A1")
    eventually(lambda: Atspi.Text.get_text(a1.get_text_iface(), 0, -1) == "3.25", 10, "cell A1 does not show 3.25")


def calc_table(pid):
    cell = accessible_named(pid, Atspi.Role.TABLE_CELL, "A1")
    check(cell is not None, "pyatspi finds no cell A1")
    return cell.get_parent()


def act_on_calc_cells_away_from_the_cursor(client, pid, observation):
    """Give C5 a number and click B2, neither of them the cursor's cell
    (A1): the sheet hands out a new object for such a cell whenever it is
    asked for one, so each is found again through its table. Two numbers
    typed after the click fill B2 and B3."""
    latest, c5 = observed(client, pid, "LibreOffice Calc", "AXCell", "C5")
    result = act(client, "set_element_value", latest, c5, pid, value="42")
    check(result["delivery"] == "delivered_verified", f"C5's value was not verified: {result}")
    table = calc_table(pid)
    eventually(lambda: Atspi.Text.get_text(table.get_accessible_at(4, 2).get_text_iface(), 0, -1) == "42", 10, "cell C5 does not hold 42")
    latest, b2 = observed(client, pid, "LibreOffice Calc", "AXCell", "B2")
    result = act(client, "click_element", latest, b2, pid, executionMode="foreground")
    # A person's click leaves the clicked cell the sheet's cursor, focused
    # and not marked: Return moves down from a cell, and stays in a range
    # that a selection marked.
    def b2_is_the_cursor_cell():
        states = table.get_accessible_at(1, 1).get_state_set()
        return states.contains(Atspi.StateType.FOCUSED) and not states.contains(Atspi.StateType.SELECTED)
    eventually(b2_is_the_cursor_cell, 10, f"B2 is not the cursor cell, unmarked, after the click ({result['strategy']})")
    # The keys go to the window in front: the first start's Tip of the Day
    # is closed first, as a person closes it.
    close_tip_of_the_day(pid)
    eventually(lambda: client.call("observe_desktop_context_summary").get("result", {}).get("foregroundPid") == pid, 10,
               "Calc's window is not in front once the Tip of the Day closed")
    for text in ("5", "6"):
        typed = client.call("input_text", {"text": text, "targetPid": pid, "submitAfterInput": True})
        check(typed.get("ok"), f"input_text: {typed}")

    def texts_of_column_b():
        return [Atspi.Text.get_text(table.get_accessible_at(row, 1).get_text_iface(), 0, -1) for row in range(4)]
    eventually(lambda: texts_of_column_b() == ["", "5", "6", ""], 10, f"B1:B4 hold {texts_of_column_b()}, not B2 5 and B3 6 as typed after the click "
               f"(windows {window_titles(pid)})")


def close_tip_of_the_day(pid):
    if any("Tip of the Day" in title for title in window_titles(pid)):
        subprocess.run(["xdotool", "key", "Escape"])
        eventually(lambda: not any("Tip of the Day" in title for title in window_titles(pid)), 10, "the Tip of the Day stays open")


def click_a_calc_cell_at_its_point(client, pid, observation):
    """A click at a cell's point makes that cell the current one, as a
    person's does (never a press of the whole sheet); typing then fills it."""
    latest, cell = observed(client, pid, "LibreOffice Calc", "AXCell", "C3")
    frame = cell["frame"]
    x, y = int(frame["x"] + frame["width"] / 2), int(frame["y"] + frame["height"] / 2)
    answer = client.call("click_coordinate", {"boundary": SCREEN_BOUNDARY, "x": x, "y": y, "eventPointX": x,
                                              "eventPointY": y, "button": "left", "clickCount": 1, "expectedTargetPid": pid})
    check(answer.get("ok"), f"click_coordinate: {answer}")
    check("AXTable" not in answer["result"].get("axElement", ""), f"the click pressed the sheet: {answer['result']}")
    typed = client.call("input_text", {"text": "7", "targetPid": pid, "submitAfterInput": True})
    check(typed.get("ok"), f"input_text: {typed}")
    # A sheet's rows start past the children a walk reads. LibreOffice
    # answers for its cells some points above where it draws them here, so
    # the point may fall in the row above: the cell the click made current
    # is C3 or its neighbour in that column, never the first one, where the
    # cursor stood.
    sheet = accessible_of_role(accessible_application(pid), Atspi.Role.TABLE)
    check(sheet is not None, "pyatspi finds no sheet")
    table = sheet.get_table_iface()

    def text_at(row, column):
        return Atspi.Text.get_text(Atspi.Table.get_accessible_at(table, row, column).get_text_iface(), 0, -1)
    eventually(lambda: "7" in (text_at(1, 2), text_at(2, 2), text_at(3, 2)), 10,
               f"no cell of column C near C3 holds 7 (A1 holds {text_at(0, 0)!r}; {answer['result']['strategy']})")
    check(text_at(0, 0) == "", f"A1 holds {text_at(0, 0)!r}: the click did not move the cursor")


def type_into_writer(client, pid, observation):
    # The document's (empty) first paragraph, below the document's own group.
    latest, document = observed(client, pid, "LibreOffice Writer", "AXGroup", contains="LibreOffice Document")
    paragraph = next((child for child in document.get("children", []) if child.get("role") == "AXTextArea"), None)
    check(paragraph is not None, "the document shows no paragraph")
    result = act(client, "set_element_value", latest, paragraph, pid, value="velmo writes here")
    check(result["delivery"] == "delivered_verified", f"the paragraph's text was not verified: {result}")
    eventually(lambda: shows_text(pid, "velmo writes here"), 10, "the document does not hold the text")


def open_writer_beside(client, pid, observation):
    """Writer opened while Calc runs: LibreOffice's launcher hands the request
    to the running process and exits; the answer is that process and its new
    Writer window."""
    started = client.call("activate_app", {"bundleId": "libreoffice-writer"})
    check(started.get("ok"), f"activate_app Writer: {started}")
    result = started["result"]
    check(result["app"]["pid"] == pid, f"Writer is answered as another process: {result['app']}")
    check(result["verified"] and "Writer" in result.get("window", {}).get("title", ""), f"the answer is not Writer's window: {result}")
    eventually(lambda: any("Writer" in title for title in window_titles(pid)), 10, f"no Writer window (windows: {window_titles(pid)})")


def process_environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        pairs = (entry.split(b"=", 1) for entry in environ.read().split(b"\0") if b"=" in entry)
        return {key.decode(): value.decode() for key, value in pairs}


def top_level_titled(pid, fragment):
    application = accessible_application(pid)
    for index in range(application.get_child_count() if application else 0):
        window = application.get_child_at_index(index)
        if window is not None and fragment in (window.get_name() or ""):
            return window
    return None


def paragraph_holding(accessible, wanted, depth=0):
    """The accessible below whose own text holds the wanted text, through pyatspi."""
    if accessible is None or depth > 30:
        return None
    try:
        text = accessible.get_text_iface()
        if text is not None and accessible.get_role() == Atspi.Role.PARAGRAPH and wanted in Atspi.Text.get_text(text, 0, -1):
            return accessible
        for index in range(min(accessible.get_child_count(), 50)):
            found = paragraph_holding(accessible.get_child_at_index(index), wanted, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def selected_text(paragraph):
    text = paragraph.get_text_iface()
    if Atspi.Text.get_n_selections(text) == 0:
        return ""
    selection = Atspi.Text.get_selection(text, 0)
    return Atspi.Text.get_text(text, selection.start_offset, selection.end_offset)


def accessible_of_role(accessible, role, depth=0):
    if accessible is None or depth > 40:
        return None
    try:
        if accessible.get_role() == role:
            return accessible
        for index in range(min(accessible.get_child_count(), 50)):
            found = accessible_of_role(accessible.get_child_at_index(index), role, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def calc_state(pid):
    """What a click in Calc would change: what its sheet has selected."""
    calc = top_level_titled(pid, "LibreOffice Calc")
    sheet = accessible_of_role(calc, Atspi.Role.TABLE)
    if sheet is None:
        return None
    selection = sheet.get_selection_iface()
    count = Atspi.Selection.get_n_selected_children(selection) if selection is not None else -1
    return count, tuple(sorted(title for title in window_titles(pid)))


WORDS_TEXT = "velmo selects words\n"
SCREEN_PICTURE = ("import sys, gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; root = Gdk.get_default_root_window(); "
                  "Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(sys.argv[1], 'png', [], [])")


def word_on_screen(client, line):
    """A point a character and a half into the first word of the line of text
    the service recognises on a picture of the screen."""
    picture = os.path.join(tempfile.mkdtemp(prefix="velmo-screen-"), "screen.png")
    check(subprocess.run(["/usr/bin/python3", "-c", SCREEN_PICTURE, picture]).returncode == 0, "no picture of the screen")
    answer = client.call("recognize_text_png", {"pngPath": picture, "maxRegions": 1000})
    check(answer.get("ok"), f"recognize_text_png: {answer}")
    result = answer["result"]
    region = next((region for region in result["regions"] if line in region["text"]), None)
    check(region is not None, f"the screen shows no {line!r}: {[region['text'] for region in result['regions']]}")
    box = region["boundingBox"]
    width, height = result["imageWidth"], result["imageHeight"]
    # Boxes are fractions of the picture, from its lower-left corner.
    return int(box["x"] * width + 12), int((1 - box["y"] - box["height"] / 2) * height)


def double_click_a_word_of_writer_over_calc(client, pid, observation):
    """Writer and Calc in one office process, Writer's window in front of
    Calc's at the same place: a double click on a word of Writer selects it,
    and nothing of Calc changes."""
    words = os.path.join(tempfile.mkdtemp(prefix="velmo-writer-"), "words.txt")
    with open(words, "w") as file:
        file.write(WORDS_TEXT)
    # The running process takes the request over, as a person's second
    # document opens; the launcher itself exits.
    subprocess.run(["soffice", "--writer", words], env=process_environment(pid), capture_output=True, timeout=60)
    writer = eventually(lambda: top_level_titled(pid, "words"), 30, f"no Writer window in the office process ({window_titles(pid)})")
    paragraph = eventually(lambda: paragraph_holding(writer, "velmo"), 15, "Writer shows no paragraph with the words")
    # Both documents fill the screen, so that Calc's sheet lies below the
    # word; Writer in front.
    for name in ("LibreOffice Calc", "words"):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True).stdout.split()
        check(found, f"xdotool finds no window named {name}")
        subprocess.run(["xdotool", "windowactivate", "--sync", found[0]], capture_output=True)
    time.sleep(1)
    before = calc_state(pid)
    check(before is not None, "pyatspi finds no sheet of Calc")
    # Where the word shows, as an agent finds it on a picture of the screen:
    # LibreOffice places a document's text in its accessible frames some 30
    # points above where it draws it once the window fills the screen.
    x, y = word_on_screen(client, "selects words")
    answer = client.call("click_coordinate", {"boundary": SCREEN_BOUNDARY, "x": x, "y": y, "eventPointX": x,
                                              "eventPointY": y, "button": "left", "clickCount": 2, "expectedTargetPid": pid})
    check(answer.get("ok"), f"click_coordinate: {answer}")
    check("Sheet" not in answer["result"].get("axElement", ""), f"the click met Calc's sheet behind Writer: {answer['result']}")
    eventually(lambda: selected_text(paragraph_holding(writer, "velmo")) == "velmo", 10,
               f"Writer did not select the word ({answer['result']['strategy']}, {answer['result'].get('axElement')})")
    check(calc_state(pid) == before, f"Calc changed: {before} then {calc_state(pid)}")


# Files every row's home holds, for the file managers to show.
HOME_FILES = ("alpha.txt", "beta.txt", "gamma.txt")


def selected_names(accessible, depth=0):
    """Names under the application's selected accessibles, read through pyatspi."""
    if accessible is None or depth > 40:
        return
    try:
        if accessible.get_state_set().contains(Atspi.StateType.SELECTED):
            yield from texts_under(accessible)
        for index in range(min(accessible.get_child_count(), 200)):
            yield from selected_names(accessible.get_child_at_index(index), depth + 1)
    except Exception:
        return


def select_a_file(client, pid, observation):
    latest, cell = observed(client, pid, "", "AXCell", "beta.txt")
    result = act(client, "select_element", latest, cell, pid, executionMode="foreground")
    eventually(lambda: "beta.txt" in set(selected_names(accessible_application(pid))), 10, f"beta.txt is not selected ({result['strategy']})")


# The keysyms of the keys a person's combination names, as xdotool spells them.
PERSON_KEYSYMS = {"ctrl": 0xffe3, "shift": 0xffe1, "alt": 0xffe9, "Escape": 0xff1b}


def person_presses(combination):
    """A person's key combination ("ctrl+shift+n", as xdotool spells it):
    xdotool on the X11 desktop; on the GNOME Wayland desktop, where XTest
    reaches no native window, a remote-desktop session of Mutter's of its
    own, as a keyboard there would. True when it was sent."""
    if os.environ.get("VELMO_APPS_WAYLAND") != "1":
        return subprocess.run(["xdotool", "key", combination]).returncode == 0
    keysyms = [PERSON_KEYSYMS.get(name, ord(name) if len(name) == 1 else None) for name in combination.split("+")]
    if None in keysyms:
        return False
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, parameters=None, reply=None):
        return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, parameters,
                             GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 2000, None)
    try:
        session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
        interface = "org.gnome.Mutter.RemoteDesktop.Session"
        call(session, interface, "Start")

        def key(keysym, pressed):
            call(session, interface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))
        # A new session's first key is lost on its way to the focused client.
        key(0xffe1, True)
        key(0xffe1, False)
        for keysym in keysyms:
            key(keysym, True)
        for keysym in reversed(keysyms):
            key(keysym, False)
        call(session, interface, "Stop")
        return True
    except GLib.Error:
        return False


def entry_text(entry):
    """An entry's text; GTK 4 reads nothing up to -1, only up to its count."""
    text = entry.get_text_iface()
    return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))


def make_a_folder(client, pid, observation):
    """A person's Ctrl+Shift+N opens the New Folder dialog, a window of its
    own: observed without a title it is a related window, and the name set
    into its entry is verified."""
    check(person_presses("ctrl+shift+n"), "could not press Ctrl+Shift+N")

    def reported():
        answer = observe_open_menus(client, pid, "")
        for surface in answer.get("result", {}).get("relatedWindows", []):
            field = find({"result": surface}, role="AXTextField")
            if surface.get("title") == "New Folder" and field:
                return surface, field
        return None
    surface, field = eventually(reported, 15, f"no New Folder dialog among the related windows (windows: {window_titles(pid)})")
    check(surface["kind"] == "dialog", f"the New Folder dialog is reported as {surface['kind']}")
    answer = client.call("set_element_value", {"stateId": surface["stateId"], "elementId": field["elementId"], "value": "velmo folder",
                                               "expectedWindowSignature": surface["windowSignature"], "expectedTargetPid": pid,
                                               "boundary": SCREEN_BOUNDARY})
    check(answer.get("ok") and answer["result"]["verified"], f"the folder's name was not verified: {answer}")
    entry = accessible_named(pid, Atspi.Role.TEXT, "Folder name")
    check(entry is not None, "pyatspi finds no Folder name entry")
    eventually(lambda: entry_text(entry) == "velmo folder", 10, "the entry does not hold the name")


def run_in_terminal(client, pid, observation):
    output = os.path.join(tempfile.mkdtemp(prefix="velmo-terminal-"), "out.txt")
    latest, terminal = observed(client, pid, "", "AXUnknown", "Terminal")
    act(client, "click_element", latest, terminal, pid, executionMode="foreground", activationStrategy="element_mouse_click")
    typed = client.call("input_text", {"text": f"echo velmo-terminal > {output}", "targetPid": pid, "submitAfterInput": True})
    check(typed.get("ok"), f"input_text: {typed}")

    def written():
        with contextlib.suppress(OSError):
            with open(output) as file:
                return file.read() == "velmo-terminal\n"
        return False
    eventually(written, 10, "the command did not write its file")


PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
FORM_PAGE = "file://" + os.path.join(PAGES, "form.html")


def accessible_named(pid, role, name):
    """The application's accessible of this role and name, found through pyatspi."""
    def search(accessible, depth=0):
        if accessible is None or depth > 40:
            return None
        try:
            if accessible.get_role() == role and accessible.get_name() == name:
                return accessible
            for index in range(min(accessible.get_child_count(), 200)):
                found = search(accessible.get_child_at_index(index), depth + 1)
                if found is not None:
                    return found
        except Exception:
            return None
        return None
    return search(accessible_application(pid))


def top_of(accessible):
    return accessible.get_extents(Atspi.CoordType.SCREEN).y


def observed(client, pid, title, role, label=None, contains=None):
    """A fresh observation and its element of this role and label, once the
    page shows it."""
    def showing():
        answer = observe(client, pid, title)
        check(answer.get("ok"), f"observation failed: {answer.get('error')}")
        element = find(answer, role=role, label=label, contains=contains)
        return (answer, element) if element else None
    return eventually(showing, 15, f"no {role} {label or contains!r} observed")


def eventually(question, seconds, message):
    """The question's first true answer within the time, else a failure with the message."""
    try:
        return wait_for(question, seconds)
    except RuntimeError:
        raise Failure(message) from None


def act(client, kind, observation, element, pid, **fields):
    answer = client.call(kind, dict(aimed_at(observation, element, pid), **fields))
    check(answer.get("ok"), f"{kind}: {answer}")
    return answer["result"]


def browse_form_page(title):
    """Fill the page's field, press its button, scroll its list and follow
    its link; each step checked through pyatspi, in the page as the browser
    shows it."""
    def task(client, pid, observation):
        latest, field = observed(client, pid, title, "AXTextField", "Your name")
        result = act(client, "set_element_value", latest, field, pid, value="velmo", executionMode="foreground")
        check(result["delivery"] == "delivered_verified", f"the name was not verified: {result}")

        latest, button = observed(client, pid, title, "AXButton", "Greet")
        act(client, "click_element", latest, button, pid)
        eventually(lambda: shows_text(pid, "Hello, velmo"), 10, "the page does not greet the name typed")

        rows = accessible_named(pid, Atspi.Role.LIST, "Rows")
        check(rows is not None, "pyatspi finds no list Rows")
        before = top_of(rows)
        latest, listed = observed(client, pid, title, "AXList", "Rows")
        act(client, "scroll_element", latest, listed, pid, direction="down", pages=2)
        eventually(lambda: top_of(rows) < before - 200, 10, f"the list did not move up (top {before} -> {top_of(rows)})")
        # Back to the top, where the link shows again.
        latest, listed = observed(client, pid, title, "AXList", "Rows")
        act(client, "scroll_element", latest, listed, pid, direction="up", pages=4)
        eventually(lambda: top_of(rows) == before, 10, f"the list did not come back (top {before} -> {top_of(rows)})")
        # A list with an overflow of its own scrolls inside itself and stays in its place on the page.
        inner = accessible_named(pid, Atspi.Role.LIST, "Inner rows")
        check(inner is not None and inner.get_child_count() > 0, "pyatspi finds no list Inner rows")
        first_inner = inner.get_child_at_index(0)
        inner_top, first_top = top_of(inner), top_of(first_inner)
        for direction, moved in (("down", lambda: top_of(first_inner) < first_top - 80), ("up", lambda: top_of(first_inner) == first_top)):
            latest, listed = observed(client, pid, title, "AXList", "Inner rows")
            act(client, "scroll_element", latest, listed, pid, direction=direction, pages=1 if direction == "down" else 3)
            eventually(moved, 10, f"the inner list did not scroll {direction} inside itself (first row {first_top} -> {top_of(first_inner)})")
            check(abs(top_of(inner) - inner_top) <= 2, f"the inner list moved in its page ({inner_top} -> {top_of(inner)}) instead of scrolling inside")
        # The page itself scrolls the same way.
        for direction, moved in (("down", lambda: top_of(rows) < before - 200), ("up", lambda: top_of(rows) == before)):
            latest, page = observed(client, pid, title, "AXWebArea", "Velmo form")
            act(client, "scroll_element", latest, page, pid, direction=direction, pages=4 if direction == "up" else 1)
            eventually(moved, 10, f"the page did not scroll {direction} (list top {before} -> {top_of(rows)})")

        latest, link = observed(client, pid, title, "AXLink", "Second page")
        act(client, "click_element", latest, link, pid)
        eventually(lambda: shows_text(pid, "Second page reached"), 15, "the second page did not open")
    return task


def fill_thunderbird_name(client, pid, observation):
    latest, field = observed(client, pid, "Thunderbird", "AXTextField", contains="Full name")
    result = act(client, "set_element_value", latest, field, pid, value="Velmo Tester", executionMode="foreground")
    check(result["delivery"] == "delivered_verified", f"the name was not verified: {result}")
    entry = accessible_named(pid, Atspi.Role.ENTRY, field["label"])
    check(entry is not None, "pyatspi finds no name entry")
    eventually(lambda: Atspi.Text.get_text(entry.get_text_iface(), 0, -1) == "Velmo Tester", 10, "the entry does not hold the name")


def window_titles(pid):
    """The names of the application's top-level windows, read through pyatspi."""
    application = accessible_application(pid)
    titles = []
    for index in range(application.get_child_count() if application else 0):
        try:
            titles.append(application.get_child_at_index(index).get_name() or "")
        except Exception:
            continue
    return titles


def open_a_document_dialog(client, pid, observation):
    """A person's Ctrl+O: a dialog of the application's own opens."""
    check(person_presses("ctrl+o"), "could not press Ctrl+O")
    eventually(lambda: any("Open" in title for title in window_titles(pid)), 15, "no Open dialog appeared")


def observe_open_menus(client, pid, title):
    payload = {"targetPid": pid, "includeTextValues": True, "includeRelatedWindows": True, "openOverlays": True}
    if title:
        payload["windowTitle"] = title
    return client.call("observe_app_state", payload)


def open_menu_surface(client, pid, title, item_label, seconds=10):
    """The open-menu surface that lists the item, once the service reports one
    within the time."""
    def found():
        answer = observe_open_menus(client, pid, title)
        for surface in answer.get("result", {}).get("relatedWindows", []):
            if surface.get("kind") != "menu":
                continue
            item = find({"result": surface}, contains=item_label)
            if item:
                return surface, item
        return None
    try:
        return wait_for(found, seconds)
    except RuntimeError:
        return None


def menu_item_opens_window(bar_label, item_label, window_fragment):
    """Opens a menu of the menu bar, presses one of its items by the open
    menu's element id, and checks through pyatspi that the window the item
    opens is there. Foreground mode: GTK 2 opens its menus only for the pointer."""
    def task(client, pid, observation):
        title = observation["result"]["window"].get("title") or ""
        bar_item = find(observation, role="AXMenuBarItem", label=bar_label)
        check(bar_item, f"no {bar_label} menu-bar item observed")
        opened = client.call("click_element", dict(aimed_at(observation, bar_item, pid), executionMode="foreground"))
        check(opened.get("ok"), f"click_element {bar_label}: {opened}")
        shown = open_menu_surface(client, pid, title, item_label)
        check(shown, f"the {bar_label} menu is not reported as an open menu")
        surface, item = shown
        pressed = client.call("click_element", {"stateId": surface["stateId"], "elementId": item["elementId"],
                                                "expectedWindowSignature": surface["windowSignature"], "expectedTargetPid": pid,
                                                "executionMode": "foreground", "boundary": SCREEN_BOUNDARY})
        check(pressed.get("ok"), f"click_element {item_label}: {pressed}")
        check(wait_for(lambda: any(window_fragment in name for name in window_titles(pid)), 15),
              f"no window with {window_fragment!r} opened (windows: {window_titles(pid)})")
    return task


def menu_reported_open(client, pid, title, item_label):
    """Whether the service reports an open menu that lists the item, now."""
    answer = observe_open_menus(client, pid, title)
    check(answer.get("ok"), f"observation failed: {answer.get('error')}")
    return any(surface.get("kind") == "menu" and find({"result": surface}, contains=item_label)
               for surface in answer["result"].get("relatedWindows", []))


def menu_closed_and_opened_again(bar_label, item_label, window_fragment):
    """Opens a menu of the menu bar, closes it with Escape (checked: no
    longer reported open), opens it again and presses one of its items by
    the open menu's ids, as menu_item_opens_window does: a menu that has
    shown once must be told open or closed by what is shown now."""
    press = menu_item_opens_window(bar_label, item_label, window_fragment)

    def task(client, pid, observation):
        title = observation["result"]["window"].get("title") or ""
        bar_item = find(observation, role="AXMenuBarItem", label=bar_label)
        check(bar_item, f"no {bar_label} menu-bar item observed")
        act(client, "click_element", observation, bar_item, pid, executionMode="foreground")
        check(open_menu_surface(client, pid, title, item_label), f"the {bar_label} menu is not reported as an open menu")
        check(person_presses("Escape"), "could not press Escape")
        eventually(lambda: not menu_reported_open(client, pid, title, item_label), 10, f"the {bar_label} menu is still reported open after Escape")
        latest = observe(client, pid, title)
        check(latest.get("ok"), f"observation failed: {latest.get('error')}")
        press(client, pid, latest)
    return task


def related_surface(client, pid, title, kind, title_fragment):
    """The related surface of this kind whose title holds the fragment, now."""
    answer = observe(client, pid, title, related=True)
    check(answer.get("ok"), f"observation failed: {answer.get('error')}")
    return next((surface for surface in answer["result"].get("relatedWindows", [])
                 if surface.get("kind") == kind and title_fragment in (surface.get("title") or "")), None)


def first_run_dialog_then_menu_item_opens_window(dialog_fragment, button_label, bar_label, item_label, window_fragment):
    """A fresh profile's first-run dialog, modal as a person meets it: a click
    on a menu-bar item behind it is refused naming the dialog; the dialog's
    button, pressed by the related surface's ids, closes it (and it is no
    longer reported); then the menu opens and its item opens its window, as
    menu_item_opens_window does."""
    press = menu_item_opens_window(bar_label, item_label, window_fragment)

    def task(client, pid, observation):
        title = observation["result"]["window"].get("title") or ""
        dialog = eventually(lambda: related_surface(client, pid, title, "dialog", dialog_fragment), 15, f"no {dialog_fragment!r} dialog reported")
        latest = observe(client, pid, title)
        bar_item = find(latest, role="AXMenuBarItem", label=bar_label)
        check(bar_item, f"no {bar_label} menu-bar item observed")
        refused = client.call("click_element", dict(aimed_at(latest, bar_item, pid), executionMode="foreground"))
        error = refused.get("error") or {}
        check(not refused.get("ok") and error.get("code") == "target_intercepted" and dialog_fragment in error.get("message", ""),
              f"a click behind the modal dialog was not refused naming it: {refused}")
        button = find({"result": dialog}, role="AXButton", label=button_label)
        check(button, f"the dialog shows no {button_label} button")
        pressed = client.call("click_element", {"stateId": dialog["stateId"], "elementId": button["elementId"],
                                                "expectedWindowSignature": dialog["windowSignature"], "expectedTargetPid": pid,
                                                "boundary": SCREEN_BOUNDARY})
        check(pressed.get("ok"), f"click_element {button_label}: {pressed}")
        eventually(lambda: related_surface(client, pid, title, "dialog", dialog_fragment) is None, 10, "the closed dialog is still reported")
        latest = observe(client, pid, title)
        check(latest.get("ok"), f"observation failed: {latest.get('error')}")
        press(client, pid, latest)
    return task


def type_into_a_second_gedit_window(client, pid, observation):
    """A second window of the running gedit, opened as a launcher opens one
    (gedit --new-window reaches the running instance over the session bus):
    observed by its title, typed into, and the text is in that window only."""
    before = set(window_titles(pid))
    check(subprocess.run(["gedit", "--new-window"]).returncode == 0, "gedit --new-window failed")
    eventually(lambda: len(window_titles(pid)) == len(before) + 1, 15, f"no second window opened (windows: {window_titles(pid)})")
    second = eventually(lambda: next(iter(set(window_titles(pid)) - before), None), 10, "the second window has no title of its own")
    latest, view = observed(client, pid, second, "AXTextArea")
    check(latest["result"]["window"].get("title") == second, f"observed {latest['result']['window'].get('title')!r}, not {second!r}")
    # Read before typing: the title of a changed document changes.
    application = accessible_application(pid)
    windows = {application.get_child_at_index(index).get_name(): application.get_child_at_index(index)
               for index in range(application.get_child_count())}
    result = act(client, "set_element_value", latest, view, pid, value="velmo in the second window")
    check(result["delivery"] == "delivered_verified", f"the text was not verified: {result}")
    eventually(lambda: any("velmo in the second window" in text for text in texts_under(windows.get(second))), 10,
               "the second window does not hold the text")
    first = next(window for name, window in windows.items() if name != second)
    check(not any("velmo in the second window" in text for text in texts_under(first)), "the first window holds the text too")


def open_a_second_gedit_window(client, pid):
    check(subprocess.run(["gedit", "--new-window"]).returncode == 0, "gedit --new-window failed")


def open_writer_in_the_same_process(client, pid):
    started = client.call("activate_app", {"bundleId": "libreoffice-writer"})
    check(started.get("ok") and started["result"]["app"]["pid"] == pid, f"activate_app Writer: {started}")


def second_window_named_by_the_observe_tool(open_second):
    """A plain second window of the application (not a dialog) is named
    among the other windows of the MCP observe tool's outline of the first,
    with the title it can be observed by."""
    def task(client, pid, observation):
        first = observation["result"]["window"]["title"]
        before = set(window_titles(pid))
        open_second(client, pid)
        second = eventually(lambda: next(iter(set(window_titles(pid)) - before), None), 15, f"no second window opened (windows: {window_titles(pid)})")
        socket_path = client.sock.getpeername()

        def named():
            text, _ = observed_through_mcp(MCP_SERVER, socket_path, pid, first)
            header = text.split("\n")[:3]
            return header if any(line.startswith("other windows:") and json.dumps(second, ensure_ascii=False) in line for line in header) else None
        eventually(named, 15, f"the outline of {first!r} does not name {second!r} among its other windows")
    return task


def browse_form_page_then_go_back_from_context_menu(title):
    """The form page's task, which ends on the second page; then the page's
    context menu, opened by a right click, is reported as
    an open menu, and its Back item, pressed by the open menu's own ids,
    brings the form page back (checked through pyatspi)."""
    browse = browse_form_page(title)

    def task(client, pid, observation):
        browse(client, pid, observation)
        latest, _ = observed(client, pid, title, "AXWebArea", "Velmo second")
        frame = latest["result"]["window"]["frame"]
        x, y = int(frame["x"] + frame["width"] / 2), int(frame["y"] + frame["height"] * 0.6)

        def right_click():
            right = client.call("click_coordinate", {"boundary": SCREEN_BOUNDARY, "x": x, "y": y,
                                                     "eventPointX": x, "eventPointY": y, "button": "right", "clickCount": 1,
                                                     "expectedTargetPid": pid})
            check(right.get("ok") and right["result"]["strategy"] == "cg_event_after_ax_fallback", f"click_coordinate right: {right}")
        right_click()
        # Firefox drops a right click that comes within about a tenth of a
        # second of showing a page that replaced one whose field had the
        # focus (xdotool's click too; no accessible state tells when it
        # would be taken): a person who sees no menu clicks again, once.
        shown = open_menu_surface(client, pid, latest["result"]["window"].get("title") or title, "Back", seconds=3)
        if not shown:
            print("  (the first right click opened no menu; clicked again)")
            right_click()
            shown = open_menu_surface(client, pid, latest["result"]["window"].get("title") or title, "Back")
        check(shown, "the page's context menu is not reported as an open menu")
        surface, item = shown
        check(surface.get("title", "").startswith("context menu"), f"the context menu is titled {surface.get('title')!r}")
        pressed = client.call("click_element", {"stateId": surface["stateId"], "elementId": item["elementId"],
                                                "expectedWindowSignature": surface["windowSignature"], "expectedTargetPid": pid,
                                                "boundary": SCREEN_BOUNDARY})
        check(pressed.get("ok"), f"click_element Back: {pressed}")
        eventually(lambda: accessible_named(pid, Atspi.Role.DOCUMENT_WEB, "Velmo form") is not None, 15, "Back did not bring the form page back")

        # Its menu bar shows only while a menu is open: a person's Alt+F.
        # Reading an open menu's action lists once made Firefox abort, so it
        # is observed three times and must still answer.
        check(person_presses("alt+f"), "could not open the File menu")
        shown = open_menu_surface(client, pid, latest["result"]["window"].get("title") or title, "New Tab")
        check(shown, "the File menu is not reported as an open menu")
        for _ in range(3):
            check(observe_open_menus(client, pid, title).get("ok"), "an observation with the File menu open failed")
        ping = ping_seconds(pid)
        check(ping is not None and ping < PING_LIMIT_SECONDS, f"Firefox does not answer with its File menu open ({ping})")
        person_presses("Escape")
    return task


# name, Debian package, launch payload, window title fragment, task.
APPLICATIONS = [
    ("gedit", "gedit", {"bundleId": "org.gnome.gedit"}, "gedit", type_into_gedit),
    ("calculator", "gnome-calculator", {"bundleId": "org.gnome.Calculator"}, "Calculator", press_calculator_seven),
    ("calc", "libreoffice-calc", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc", set_calc_cell),
    ("calc-number", "libreoffice-calc", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc", set_calc_number),
    ("calc-writer", "libreoffice-calc", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc", open_writer_beside),
    ("calc-cells", "libreoffice-calc", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc", act_on_calc_cells_away_from_the_cursor),
    ("calc-click", "libreoffice-calc", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc", click_a_calc_cell_at_its_point),
    ("writer", "libreoffice-writer", {"bundleId": "libreoffice-writer"}, "LibreOffice Writer", type_into_writer),
    ("writer-over-calc", "libreoffice-writer", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc", double_click_a_word_of_writer_over_calc),
    ("files", "nautilus", {"bundleId": "org.gnome.Nautilus"}, "", select_a_file),
    ("files-folder", "nautilus", {"bundleId": "org.gnome.Nautilus"}, "", make_a_folder),
    ("terminal", "gnome-terminal", {"bundleId": "org.gnome.Terminal"}, "", run_in_terminal),
    ("viewer", "evince", {"bundleId": "org.gnome.Evince"}, "", open_a_document_dialog),
    ("chromium", "chromium", {"bundleId": "chromium"}, "Chromium", browse_form_page("Chromium")),
    ("firefox", "firefox-esr", {"bundleId": "firefox-esr"}, "Firefox", browse_form_page_then_go_back_from_context_menu("Firefox")),
    ("thunderbird", "thunderbird", {"bundleId": "thunderbird"}, "Thunderbird", fill_thunderbird_name),
    ("gimp", "gimp", {"bundleId": "gimp"}, "GNU Image Manipulation Program", menu_item_opens_window("File", "New", "Create a New Image")),
    ("vlc", "vlc", {"bundleId": "vlc"}, "VLC",
     first_run_dialog_then_menu_item_opens_window("Privacy and Network Access Policy", "Continue", "Help", "About", "About")),
    ("kate", "kate", {"bundleId": "org.kde.kate"}, "Kate", menu_item_opens_window("Help", "About Kate", "About Kate")),
    ("kate-menu-again", "kate", {"bundleId": "org.kde.kate"}, "Kate", menu_closed_and_opened_again("Help", "About Kate", "About Kate")),
    ("gedit-second-window", "gedit", {"bundleId": "org.gnome.gedit"}, "gedit", type_into_a_second_gedit_window),
    ("gedit-windows-named", "gedit", {"bundleId": "org.gnome.gedit"}, "gedit", second_window_named_by_the_observe_tool(open_a_second_gedit_window)),
    ("calc-writer-named", "libreoffice-writer", {"bundleId": "libreoffice-calc"}, "LibreOffice Calc",
     second_window_named_by_the_observe_tool(open_writer_in_the_same_process)),
    ("dolphin", "dolphin", {"bundleId": "org.kde.dolphin"}, "", select_a_file),
]


# The user's own entry of an id (it stands before the system's) starts the
# browsers on the suite's page.
OWN_EXEC = {"chromium": f"chromium {FORM_PAGE}", "firefox-esr": f"firefox-esr {FORM_PAGE}"}
# Browsers refuse to run as root with their sandbox on; where the suite runs
# as root (CI), the user's own entry starts them without it.
ROOT_EXEC = {"chromium": f"chromium --no-sandbox {FORM_PAGE}"}
# VLC exits at once when started as root, with no way around it.
REFUSES_ROOT = {"vlc"}


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return status.stdout == "install ok installed"


def observe(client, pid, title, related=False):
    payload = {"targetPid": pid, "includeTextValues": True, "includeRelatedWindows": related}
    if title:
        payload["windowTitle"] = title
    return client.call("observe_app_state", payload)


def event_listeners():
    """The bus names the accessibility registry holds event registrations
    for: the service's while it follows an application it mirrors."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
                                Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                                                  None, None)
    try:
        events = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "GetRegisteredEvents", None,
                               GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
    finally:
        bus.close_sync(None)
    return {name for name, _ in events}


def comparable(answer):
    """An observation without what names it: its ids, which element ids and
    related surfaces carry too."""
    if not answer.get("ok"):
        return json.dumps(answer, sort_keys=True)
    text = json.dumps(answer["result"], sort_keys=True)
    text = re.sub(r'"stateId": "[^"]*"', '"stateId": "ID"', text)
    return re.sub(r'cu\.el\.v1:[^:"]+:', "cu.el.v1:ID:", text)


def same_as_fresh(client, fresh_client, pid, title, when):
    """The service's observation (from its mirror, where it keeps one) equals
    one read afresh by a service without the mirror, just before and after."""
    for _ in range(5):
        before = comparable(observe(fresh_client, pid, title, related=True))
        mirrored = comparable(observe(client, pid, title, related=True))
        after = comparable(observe(fresh_client, pid, title, related=True))
        if before != after:
            time.sleep(0.5)
            continue
        at = next((index for index, (a, b) in enumerate(zip(mirrored, before)) if a != b), min(len(mirrored), len(before)))
        check(mirrored == before, f"{when}, the observation differs from a fresh one: ...{mirrored[max(0, at - 200):at + 200]} "
                                  f"against ...{before[max(0, at - 200):at + 200]}")
        return
    print(f"  ({when}: the application did not settle; not compared)")


def run_row(client, fresh_client, socket_path, costs, name, launch, title, task):
    started = client.call("activate_app", launch)
    check(started.get("ok"), f"activate_app: {started}")
    pid = started["result"]["app"]["pid"]
    try:
        def shown():
            answer = observe(client, pid, title)
            if not answer.get("ok"):
                return None
            # Some toolkits publish their window without its title (Kate).
            shown_title = answer["result"]["window"].get("title") or ""
            return answer if title in shown_title or not shown_title else None
        first = wait_for(shown, 60)
        before = resident_kb(pid)
        observations = [first]
        milliseconds = []
        for _ in range(3):
            started = time.perf_counter()
            answer = observe(client, pid, title)
            milliseconds.append((time.perf_counter() - started) * 1000)
            check(answer.get("ok"), f"observation failed: {answer.get('error')}")
            observations.append(answer)
        ping = ping_seconds(pid)
        check(ping is not None and ping < PING_LIMIT_SECONDS, f"the application does not answer within a second ({ping})")
        growth = resident_kb(pid) - before
        check(growth < GROWTH_LIMIT_KB, f"the application grew by {growth} kB while observed")
        same_as_fresh(client, fresh_client, pid, title, "before the task")
        cost = outline_cost(client, socket_path, pid, title)
        costs.append((name, cost))
        if task:
            task(client, pid, observations[-1])
            same_as_fresh(client, fresh_client, pid, title, "after the task")
        check(os.path.exists(f"/proc/{pid}"), "the application is gone")
        redaction = observations[-1]["result"]["redaction"]
        mirrored = "mirrored" if event_listeners() else "not mirrored"
        timings = " / ".join(f"{value:.0f}" for value in milliseconds)
        return (f"{redaction['elementsVisited']} elements, truncated {redaction['truncated']}, observed in {timings} ms, ping {ping * 1000:.0f} ms, "
                f"grew {growth} kB, {mirrored}; {cost_summary(cost)}")
    finally:
        subprocess.run(["kill", str(pid)], capture_output=True)


USER_DIRS = {"DESKTOP": "Desktop", "DOWNLOAD": "Downloads", "TEMPLATES": "Templates", "PUBLICSHARE": "Public",
             "DOCUMENTS": "Documents", "MUSIC": "Music", "PICTURES": "Pictures", "VIDEOS": "Videos"}

# gnome-keyring's own file of a keyring whose password is empty: it is kept
# unencrypted and is open from the start. (Its --unlock with an empty
# password on standard input creates no keyring: the first application to
# ask would meet the prompt that chooses one.)
OPEN_KEYRING = "[keyring]\ndisplay-name=Login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n"


# The GNOME Wayland test desktop keeps its shell's data, configuration and
# caches in folders of its own; the rows' applications and their keyring
# take theirs from the home each row gives them, as on the X11 desktop.
SHELL_FOLDERS = ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")


def row_environment(**values):
    environment = dict(os.environ, **values)
    if os.environ.get("VELMO_APPS_WAYLAND") == "1":
        for name in SHELL_FOLDERS:
            environment.pop(name, None)
    return environment


@contextlib.contextmanager
def login_keyring():
    """The secrets service of a desktop login on the session bus, with an
    unlocked default keyring, for every row: applications reach it over the
    bus whatever home they run with. Yields a note for the table."""
    home = tempfile.mkdtemp(prefix="velmo-login-")
    keyrings = os.path.join(home, ".local", "share", "keyrings")
    os.makedirs(keyrings, mode=0o700)
    for name, text in (("login.keyring", OPEN_KEYRING), ("default", "login")):
        with open(os.open(os.path.join(keyrings, name), os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            file.write(text)
    try:
        daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--replace", "--unlock", "--components=secrets"],
                                  env=row_environment(HOME=home), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        yield "no keyring (gnome-keyring is not installed)"
        return
    daemon.stdin.close()  # the empty password
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def default_collection():
            with contextlib.suppress(GLib.Error):
                reply = session.call_sync("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                          GLib.Variant("(s)", ("default",)), GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 2000, None)
                return reply.unpack()[0] != "/"
            return False
        wait_for(default_collection, 15)
        yield "default keyring unlocked"
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)


class Service:
    """The service on a socket of its own, with a home of its own that the
    applications it launches inherit: each starts with a fresh profile (no
    recovery dialog of an earlier run, none of the user's state)."""

    def __init__(self, entry_id, mirror=True, beside=None):
        self.directory = tempfile.mkdtemp(prefix="velmo-apps-")
        self.path = os.path.join(self.directory, "service.sock")
        # A service beside another shares its home, so that both name the
        # application by the same desktop entry.
        self.home = home = beside.home if beside else os.path.join(self.directory, "home")
        if not beside:
            self.make_home(entry_id)
        environment = row_environment(VELMO_COMPUTER_USE_SOCK=self.path, HOME=home)
        if not mirror:
            environment["VELMO_OBSERVATION_MIRROR"] = "off"
        self.log = open(os.path.join(self.directory, "service.log"), "w")
        self.process = subprocess.Popen([SERVICE], env=environment, stderr=self.log)
        wait_for(lambda: os.path.exists(self.path))
        self.client = Client(self.path)

    def make_home(self, entry_id):
        home = self.home
        os.makedirs(home)
        # The folders a desktop login's home has, and their names where applications look them up.
        for folder in USER_DIRS.values():
            os.makedirs(os.path.join(home, folder))
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as dirs:
            dirs.writelines(f'XDG_{name}_DIR="$HOME/{folder}"\n' for name, folder in USER_DIRS.items())
        for name in HOME_FILES:
            with open(os.path.join(home, name), "w") as file:
                file.write(name + "\n")
        own_exec = ROOT_EXEC.get(entry_id) if os.geteuid() == 0 and entry_id in ROOT_EXEC else OWN_EXEC.get(entry_id)
        if own_exec:
            # The user's own entry of the same id stands before the system's.
            applications = os.path.join(home, ".local", "share", "applications")
            os.makedirs(applications)
            with open(os.path.join(applications, entry_id + ".desktop"), "w") as entry:
                entry.write(f"[Desktop Entry]\nType=Application\nName={entry_id}\nExec={own_exec}\n")

    def close(self):
        self.client.close()
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


def main():
    wanted = set(sys.argv[1:])
    with login_keyring() as keyring:
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        print(f"as {user} (uid {os.geteuid()}), {keyring}", flush=True)
        return run_rows(wanted)


# The rows whose applications run as native Wayland clients (GTK 3 and 4),
# which scripts/test-apps --wayland runs on GNOME Shell's Wayland desktop.
WAYLAND_NATIVE = {"gedit", "calculator", "files", "files-folder", "terminal", "viewer", "gedit-second-window"}


def run_rows(wanted):
    failed = passed = 0
    costs = []
    on_wayland = os.environ.get("VELMO_APPS_WAYLAND") == "1"
    for name, package, launch, title, task in APPLICATIONS:
        if wanted and name not in wanted:
            continue
        if on_wayland and name not in WAYLAND_NATIVE:
            if wanted:
                print(f"{name}: skipped (not run natively on Wayland)")
            continue
        if not installed(package):
            print(f"{name}: skipped ({package} is not installed)")
            continue
        if os.geteuid() == 0 and name in REFUSES_ROOT:
            print(f"{name}: skipped (it refuses to run as root)")
            continue
        started = time.monotonic()
        service = Service(launch.get("bundleId"))
        # Observes beside the service, reading everything afresh.
        fresh = Service(launch.get("bundleId"), mirror=False, beside=service)
        try:
            summary = run_row(service.client, fresh.client, service.path, costs, name, launch, title, task)
            service.log.flush()
            with open(service.log.name) as log:
                if "without an event" in log.read():
                    summary += ", read whole again: a change came without an event (see the log)"
            passed += 1
            print(f"{name}: passed in {time.monotonic() - started:.1f} s ({summary})", flush=True)
        except (Failure, RuntimeError) as error:
            failed += 1
            print(f"{name}: FAILED in {time.monotonic() - started:.1f} s: {error} (log: {service.directory}/service.log)", flush=True)
        finally:
            service.close()
            fresh.close()
    if costs:
        print("What the observe tool gives of each window, after the row's observations:")
        print(cost_table(costs))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
