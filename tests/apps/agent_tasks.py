#!/usr/bin/python3
"""Everyday tasks done as an agent host does them: through the MCP server's
tools only (observe, decide, act, observe again), on the real applications,
on the headless desktop.

Each task starts the application with open_app, finds what to act on in the
observe tool's structured content (by role and label, as a model reads the
outline), acts through the tools, and is judged by the application's own
state, independently of the service: the file on disk, the cell's text read
through pyatspi, the folder on disk. The table at the end gives, per task,
the tool calls it needed and whether it passed.

    tests/apps/agent_tasks.py [NAME...]     every task, or the named ones

Tasks whose package is not installed are skipped. Exit status 1 when any
task failed.
"""
import os
import re
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_apps  # noqa: E402
from outline_cost import MCP_SERVER, McpServer  # noqa: E402
from real_apps import Atspi, Failure, accessible_application, accessible_named, check, eventually, texts_under, window_titles  # noqa: E402

SCREEN = {"x": 0, "y": 0, "width": 1280, "height": 800}


class Agent:
    """The MCP server as a host drives it, with every tool call written down."""

    def __init__(self, socket_path):
        self.server = McpServer(MCP_SERVER, socket_path)
        self.calls = []
        self.pid = None
        self.last_outline = ""
        self.tricks = []

    def close(self):
        self.server.close()

    def call(self, tool, note="", **arguments):
        # Observing again while waiting for a window counts once, with how often.
        named = f"{tool}({note})" if note else tool
        if self.calls and self.calls[-1].split(" x")[0] == named:
            count = int(self.calls[-1].split(" x")[1]) if " x" in self.calls[-1] else 1
            self.calls[-1] = f"{named} x{count + 1}"
        else:
            self.calls.append(named)
        result = self.server.request("tools/call", {"name": tool, "arguments": arguments})
        text = "".join(part.get("text", "") for part in result.get("content", []) if part.get("type") == "text")
        return result, text

    def act(self, tool, note="", **arguments):
        result, text = self.call(tool, note, **arguments)
        check(not result.get("isError"), f"{tool} {note}: {text}")
        return result.get("structuredContent", {}), text

    def open(self, app):
        structured, _ = self.act("open_app", app, app=app)
        self.pid = structured["app"]["pid"]
        return self.pid

    def observe(self, title=None):
        arguments = {"pid": self.pid}
        if title:
            arguments["windowTitle"] = title
        structured, text = self.act("observe", title or "", **arguments)
        self.last_outline = text
        return Observation(structured, text)

    def observe_until(self, question, message, title=None, seconds=15):
        """Observes until the question asked of an observation is answered."""
        def answered():
            observation = self.observe(title)
            return observation if question(observation) else None
        return eventually(answered, seconds, message)

    def find(self, role, label=None, contains=None, title=None, seconds=15):
        """Observes until an element of this role and label shows."""
        def found():
            observation = self.observe(title)
            element = observation.find(role, label, contains)
            return (observation, element) if element else None
        return eventually(found, seconds, f"no {role} {label or contains!r} in the outline")

    def click(self, element, foreground=True):
        return self.act("click", f"{element['ref']} {element.get('label', '')}".strip(), ref=element["ref"], foreground=foreground)

    def set_value(self, element, value, foreground=True):
        return self.act("set_value", f"{element['ref']}, {value!r}", ref=element["ref"], value=value, foreground=foreground)

    def keys(self, keys):
        return self.act("press_keys", keys, keys=keys, pid=self.pid)

    def type(self, text, submit=False):
        return self.act("type_text", repr(text) + (", submit" if submit else ""), text=text, submit=submit, pid=self.pid)


def reference(ref, offset):
    return f"e{int(ref[1:]) + offset}"


def column_number(letters):
    number = 0
    for letter in letters:
        number = number * 26 + ord(letter) - ord("A") + 1
    return number


def column_letters(number):
    letters = ""
    while number:
        number, left = divmod(number - 1, 26)
        letters = chr(ord("A") + left) + letters
    return letters


def cells_of_run(run):
    """The cells a folded run or block of empty cells stands for, row by row."""
    column, row = re.fullmatch(r"([A-Z]+)([0-9]+)", run["label"]).groups()
    count, rows, frame = run["count"], run.get("rows", 1), run["frame"]
    width, height = frame["width"] / count, frame["height"] / rows
    return [{"role": run["role"], "label": column_letters(column_number(column) + index % count) + str(int(row) + index // count),
             "ref": reference(run["ref"], index),
             "frame": {"x": frame["x"] + index % count * width, "y": frame["y"] + index // count * height, "width": width, "height": height}}
            for index in range(count * rows)]


def expanded(element):
    """The element, or the elements a folded line stands for: the cells of a
    run of empty cells, the controls of a row, each with its reference and
    frame."""
    if "lastRef" in element and "count" in element:
        return cells_of_run(element)
    if "controls" not in element:
        return [element]
    row = element["frame"]
    controls = element["controls"]
    listed = []
    for index, control in enumerate(controls):
        right = controls[index + 1]["x"] if index + 1 < len(controls) else row["x"] + row["width"]
        listed.append(dict(control, ref=reference(element["ref"], index), frame={"x": control["x"], "y": row["y"], "width": right - control["x"],
                                                                                   "height": row["height"]}))
    return listed


def walk(elements):
    for element in elements:
        yield from expanded(element)
        yield from walk(element.get("children", []))


class Observation:
    def __init__(self, structured, text):
        self.structured = structured
        self.text = text

    def elements(self):
        yield from walk(self.structured.get("elements", []))
        for related in self.structured.get("relatedWindows", []):
            yield from walk(related.get("elements", []))

    def find(self, role, label=None, contains=None):
        for element in self.elements():
            if element.get("role") != role:
                continue
            text = element.get("label", "")
            if label is not None and text != label:
                continue
            if contains is not None and contains not in text and contains not in element.get("valueSummary", ""):
                continue
            return element
        return None

    def field_beside(self, label):
        """The text field on the line of a text that labels it (GTK 3 dialogs
        give their fields no name of their own)."""
        text = next((element for element in self.elements() if element.get("role") == "AXStaticText" and
                     element.get("label", "").strip().rstrip(":") == label), None)
        if text is None or "frame" not in text:
            return None
        middle = text["frame"]["y"] + text["frame"]["height"] / 2
        return next((element for element in self.elements() if element.get("role") == "AXTextField" and "frame" in element and
                     element["frame"]["y"] <= middle <= element["frame"]["y"] + element["frame"]["height"]), None)

    def other_windows(self):
        line = next((line for line in self.text.split("\n")[:3] if line.startswith("other windows:")), "")
        return line


def observed_title(observation):
    return observation.structured.get("window", {}).get("title", "")


def document_text(pid):
    return "\n".join(text for text in texts_under(accessible_application(pid)) if text)


# ---- the tasks ---------------------------------------------------------

def write_and_save_in_gedit(agent, home):
    agent.open("org.gnome.gedit")
    _, view = agent.find("AXTextArea")
    agent.set_value(view, "Velmo wrote this line.")
    agent.keys("ctrl+s")
    observation, name = agent.find("AXTextField", contains="Untitled Document", seconds=15)
    path = os.path.join(home, "velmo-note.txt")
    agent.set_value(name, path)
    agent.keys("return")
    eventually(lambda: os.path.exists(path) and open(path).read().rstrip("\n") == "Velmo wrote this line.", 15,
               f"{path} does not hold the line ({os.path.exists(path) and open(path).read()!r})")


def find_and_replace_in_gedit(agent, home):
    agent.open("org.gnome.gedit")
    _, view = agent.find("AXTextArea")
    agent.set_value(view, "one cat, two cats, red cat")
    agent.keys("ctrl+h")
    observation = agent.observe_until(lambda seen: seen.field_beside("Find"), "no Find field in the Find and Replace dialog", "Find and Replace")
    search, replace = observation.field_beside("Find"), observation.field_beside("Replace with")
    check(replace, "the dialog shows no Replace with field")
    agent.set_value(search, "cat")
    agent.set_value(replace, "dog")
    observation, button = agent.find("AXButton", label="Replace All", title="Find and Replace")
    agent.click(button)
    eventually(lambda: "one dog, two dogs, red dog" in document_text(agent.pid), 10, "the document does not read 'one dog, two dogs, red dog'")


def sum_in_calculator(agent, home):
    agent.open("org.gnome.Calculator")
    # GNOME Calculator names a key by its text twice ("7 7").
    observation, _ = agent.find("AXButton", label="7 7")
    for label in ("1", "2", "+", "3", "0", "="):
        button = observation.find("AXButton", label=f"{label} {label}")
        check(button, f"no button {label!r} in the outline")
        agent.click(button)
    eventually(lambda: "42" in document_text(agent.pid), 10, "the calculator does not show 42")


def calc_cell(pid, row, column):
    sheet = real_apps.accessible_of_role(accessible_application(pid), Atspi.Role.TABLE)
    cell = Atspi.Table.get_accessible_at(sheet.get_table_iface(), row, column)
    return Atspi.Text.get_text(cell.get_text_iface(), 0, -1)


def dismiss_tip_of_the_day(agent):
    """LibreOffice's first start shows its Tip of the Day in front a moment
    after the document: the outline gives it as the window observed, the
    document among the others, and the agent presses its OK."""
    try:
        observation = agent.observe_until(lambda seen: "Tip of the Day" in observed_title(seen), "no Tip of the Day", seconds=5)
    except Failure:
        return
    agent.click(observation.find("AXButton", label="OK"))
    eventually(lambda: not any("Tip of the Day" in title for title in window_titles(agent.pid)), 10, "the Tip of the Day stays")


def numbers_and_a_formula_in_calc(agent, home):
    agent.open("libreoffice-calc")
    dismiss_tip_of_the_day(agent)
    observation, cell = agent.find("AXCell", label="B2")
    agent.click(cell)
    # The Name Box says which cell is the current one.
    observation = agent.observe()
    name_box = next((element for element in observation.elements() if element.get("role") == "AXTextField" and
                     re.fullmatch(r"[A-Z]+[0-9]+", element.get("valueSummary", ""))), None)
    check(name_box and name_box.get("valueSummary") == "B2", f"the Name Box does not say B2 after the click: {name_box}")
    for text in ("19", "23", "=B2+B3"):
        agent.type(text)
        agent.keys("return")
    try:
        eventually(lambda: [calc_cell(agent.pid, row, 1) for row in (1, 2, 3)] == ["19", "23", "42"], 10, "")
    except Failure:
        raise Failure(f"B2:B4 hold {[calc_cell(agent.pid, row, 1) for row in (1, 2, 3)]}, not 19, 23, 42") from None


def bold_word_in_writer(agent, home):
    agent.open("libreoffice-writer")
    dismiss_tip_of_the_day(agent)
    agent.type("velmo is bold")
    # The last word selected, as a person selects it from the keyboard.
    agent.keys("ctrl+shift+left")
    agent.keys("ctrl+b")
    agent.keys("ctrl+s")
    observation = agent.observe_until(lambda seen: seen.field_beside("Name"), "no Save dialog with a Name field", "Save")
    name = observation.field_beside("Name")
    path = os.path.join(home, "velmo-bold.odt")
    agent.set_value(name, path)
    agent.keys("return")

    def saved():
        if not os.path.exists(path):
            return None
        with zipfile.ZipFile(path) as document:
            content = document.read("content.xml").decode()
        return content if "bold" in content else None
    content = eventually(saved, 20, f"{path} was not saved")
    bold_styles = set(re.findall(r'style:name="([^"]+)"[^>]*>\s*<style:text-properties[^>]*fo:font-weight="bold"', content))
    spans = re.findall(r'<text:span text:style-name="([^"]+)">([^<]*)</text:span>', content)
    check(any(style in bold_styles and text == "bold" for style, text in spans),
          f"the word is not bold in the document: {content[content.find('<office:text'):][:600]}")


def folder_made_and_renamed_in_files(agent, home):
    agent.open("org.gnome.Nautilus")
    agent.observe()
    agent.keys("ctrl+shift+n")
    observation, name = agent.find("AXTextField", label="Folder name", title="New Folder")
    agent.set_value(name, "velmo folder")
    observation, create = agent.find("AXButton", label="Create", title="New Folder")
    agent.click(create)
    eventually(lambda: os.path.isdir(os.path.join(home, "velmo folder")), 10, "no folder 'velmo folder' in the home")
    # The new folder is selected: F2 renames it, in a popover of the window.
    agent.keys("f2")
    observation, name = agent.find("AXTextField", label="New Filename")
    agent.set_value(name, "velmo renamed")
    observation, rename = agent.find("AXButton", contains="Rename")
    agent.click(rename)
    eventually(lambda: os.path.isdir(os.path.join(home, "velmo renamed")) and not os.path.exists(os.path.join(home, "velmo folder")), 10,
               f"the folder was not renamed ({sorted(os.listdir(home))})")


def two_page_pdf(path):
    """A PDF of two pages that say which they are."""
    pages = ["Velmo page one", "Velmo page two: the answer is 42"]
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"]
    for index in range(len(pages)):
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {5 + index} 0 R /Resources << /Font << /F1 7 0 R >> >> >>")
    for text in pages:
        stream = f"BT /F1 36 Tf 72 600 Td ({text}) Tj ET"
        objects.append(f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream")
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    body = b"%PDF-1.4\n"
    offsets = []
    for number, text in enumerate(objects, 1):
        offsets.append(len(body))
        body += f"{number} 0 obj\n{text}\nendobj\n".encode()
    xref = len(body)
    body += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode() + b"".join(f"{offset:010d} 00000 n \n".encode() for offset in offsets)
    body += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as file:
        file.write(body)


def page_two_in_document_viewer(agent, home):
    path = os.path.join(home, "Documents", "velmo-two-pages.pdf")
    two_page_pdf(path)
    agent.open("org.gnome.Evince")
    agent.observe()
    agent.keys("ctrl+o")
    agent.observe_until(lambda seen: "Open" in observed_title(seen), "no Open dialog in front")
    # A GTK file chooser takes a typed path in its location field.
    agent.type(path, submit=True)
    observation, page = agent.find("AXTextField", contains="1", title="velmo-two-pages", seconds=20)
    agent.set_value(page, "2")
    agent.keys("return")

    def page_two_read():
        _, text = agent.act("read_text", "the document view", x=view["frame"]["x"], y=view["frame"]["y"], width=view["frame"]["width"],
                            height=view["frame"]["height"])
        return text if "page two" in text else None
    observation = agent.observe("velmo-two-pages")
    view = observation.find("AXGroup", label="Document View")
    check(view, "no Document View in the outline")
    text = eventually(page_two_read, 10, "the document view does not read page two")
    check("42" in text, f"page two's text was not read whole: {text!r}")
    entry = accessible_named(agent.pid, Atspi.Role.TEXT, "page-label-entry")
    check(entry is not None and real_apps.entry_text(entry) == "2", f"Evince's page field reads {entry and real_apps.entry_text(entry)!r}, not 2")


def unexpected_dialog_dismissed(agent, home):
    """gedit asks whether to save a changed document when it is closed: the
    agent meets the dialog in the outline and dismisses it."""
    agent.open("org.gnome.gedit")
    _, view = agent.find("AXTextArea")
    agent.set_value(view, "not to be kept")
    agent.keys("ctrl+w")
    observation, button = agent.find("AXButton", label="Cancel", title="Question")
    check(observation.find("AXStaticText", contains="Save changes"), f"the outline does not show the question: {observation.text[:300]}")
    agent.click(button)
    eventually(lambda: not any(title == "Question" or "Save changes" in title for title in window_titles(agent.pid)), 10,
               f"the dialog is still open ({window_titles(agent.pid)})")
    check("not to be kept" in document_text(agent.pid), "the document lost its text")


# name, Debian package, task.
TASKS = [
    ("gedit-save", "gedit", write_and_save_in_gedit),
    ("gedit-replace", "gedit", find_and_replace_in_gedit),
    ("calculator-sum", "gnome-calculator", sum_in_calculator),
    ("calc-formula", "libreoffice-calc", numbers_and_a_formula_in_calc),
    ("writer-bold", "libreoffice-writer", bold_word_in_writer),
    ("files-folder", "nautilus", folder_made_and_renamed_in_files),
    ("viewer-page-two", "evince", page_two_in_document_viewer),
    ("dialog-dismissed", "gedit", unexpected_dialog_dismissed),
]


def run_task(name, task):
    service = real_apps.Service(None)
    agent = Agent(service.path)
    started = time.monotonic()
    try:
        task(agent, service.home)
        return True, f"{name}: passed in {time.monotonic() - started:.1f} s", agent
    except (Failure, RuntimeError) as error:
        return False, (f"{name}: FAILED in {time.monotonic() - started:.1f} s: {error} (log: {service.directory}/service.log)\n"
                       f"  the last outline:\n{agent.last_outline[:4000]}"), agent
    finally:
        agent.close()
        if agent.pid:
            subprocess.run(["kill", str(agent.pid)], capture_output=True)
        service.close()


def main():
    wanted = set(sys.argv[1:])
    failed = 0
    table = []
    with real_apps.login_keyring() as keyring:
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        print(f"as {user} (uid {os.geteuid()}), {keyring}", flush=True)
        for name, package, task in TASKS:
            if wanted and name not in wanted:
                continue
            if not real_apps.installed(package):
                print(f"{name}: skipped ({package} is not installed)")
                continue
            passed, summary, agent = run_task(name, task)
            failed += not passed
            print(summary, flush=True)
            table.append((name, passed, agent))
    print("The tool calls each task needed:")
    for name, passed, agent in table:
        tricks = "; tricks: " + "; ".join(agent.tricks) if agent.tricks else "; no tricks"
        print(f"{name} ({'passed' if passed else 'failed'}, {len(agent.calls)} calls{tricks}): " + ", ".join(agent.calls))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
