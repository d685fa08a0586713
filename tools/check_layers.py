#!/usr/bin/env python3
"""Fails when a source file includes a folder that its layer may not reach.

    tools/check_layers.py ROOT            check, exit 1 on a wrong include
    tools/check_layers.py ROOT --graph    print which folder includes which

Layers run one way: the protocol and the platform interfaces at the bottom,
the Linux backend's pieces beside the interfaces, the operations above them,
the service on top; only the composition roots reach into the backend.
"""
import collections
import pathlib
import re
import sys

# Each folder and the folders it may include, besides itself.
LINUX = "platform/linux"
ALLOWED = {
    "protocol": set(),
    # Each operation's request and result records, built on the wire's own
    # pieces and on nothing the operations use.
    "protocol/operations": {"protocol"},
    "platform": {"protocol"},
    # The Linux backend, a folder per piece of the desktop; the pieces below
    # reach only the pieces they are built on, and the assembly reaches all.
    f"{LINUX}/glib": {"platform", "protocol"},
    f"{LINUX}/windows": {"platform", "protocol"},
    f"{LINUX}/x11": {"platform", "protocol", f"{LINUX}/windows"},
    f"{LINUX}/x11/input": {"platform", "protocol", f"{LINUX}/x11"},
    f"{LINUX}/x11/windows": {"platform", "protocol", f"{LINUX}/x11"},
    # The MCP server links the capture alone: no accessibility, no input.
    f"{LINUX}/capture": {"platform", "protocol", f"{LINUX}/glib"},
    f"{LINUX}/x11/capture": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/x11", f"{LINUX}/capture"},
    # The accessibility reader, a folder per job, each built on the ones before.
    f"{LINUX}/atspi/transport": {"platform", "protocol", f"{LINUX}/glib"},
    f"{LINUX}/atspi/reading": {"platform", "protocol", f"{LINUX}/atspi/transport"},
    f"{LINUX}/atspi/mirror": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/atspi/transport", f"{LINUX}/atspi/reading"},
    f"{LINUX}/atspi/facade": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/x11", f"{LINUX}/x11/windows", f"{LINUX}/windows",
                              f"{LINUX}/atspi/transport", f"{LINUX}/atspi/reading", f"{LINUX}/atspi/mirror"},
    # GNOME Shell on Wayland: its windows through the service's extension, and
    # the choice of the backend from what the session says.
    f"{LINUX}/wayland/gnome/shell": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/windows"},
    f"{LINUX}/wayland/gnome/session": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/wayland/gnome/shell"},
    f"{LINUX}/wayland/gnome/idle": {"platform", "protocol", f"{LINUX}/glib"},
    # X keysyms are what Mutter's keyboard takes too.
    f"{LINUX}/wayland/gnome/input": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/windows", f"{LINUX}/x11/input"},
    f"{LINUX}/wayland/gnome/capture": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/capture"},
    f"{LINUX}/recognition": {"platform", "protocol"},
    f"{LINUX}/apps": {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/atspi/transport", f"{LINUX}/atspi/facade", f"{LINUX}/x11",
                      f"{LINUX}/windows"},
    f"{LINUX}/gtk": {"platform", "protocol", f"{LINUX}/glib"},
    LINUX: {"platform", "protocol", f"{LINUX}/glib", f"{LINUX}/x11", f"{LINUX}/x11/input", f"{LINUX}/x11/windows", f"{LINUX}/atspi/transport", f"{LINUX}/atspi/facade",
            f"{LINUX}/recognition", f"{LINUX}/apps", f"{LINUX}/gtk", f"{LINUX}/windows", f"{LINUX}/wayland/gnome/shell",
            f"{LINUX}/wayland/gnome/session", f"{LINUX}/wayland/gnome/idle", f"{LINUX}/wayland/gnome/input",
            f"{LINUX}/x11/capture", f"{LINUX}/wayland/gnome/capture"},
    "observation": {"protocol", "platform"},
    "input": {"protocol", "platform", "observation"},
    "actions": {"protocol", "platform", "observation", "input"},
    "ocr": {"protocol", "platform"},
    "service": {"protocol", "platform", "observation", "actions", "input", "ocr"},
    # The MCP server is a client of the service: the wire and the platform's
    # screen capture interface, nothing of the operations.
    "mcp": {"protocol", "platform"},
    # Its HTTP transport, over the same sessions and tools.
    "mcp/http": {"protocol", "platform", "mcp"},
    "tools": {"protocol"},
}

# Folders inside a layer that stand for it to every folder outside it: the
# operations' records are the protocol to the rest, while the protocol's own
# pieces must not reach up into them.
PART_OF = {"protocol/operations": "protocol"}


def layer_of(source, target):
    owner = PART_OF.get(target)
    if owner and source != owner and not source.startswith(owner + "/"):
        return owner
    return target


# The composition roots: the only files above the platform that choose and
# wire backend pieces.
COMPOSITION_ROOTS = {
    "src/service/service_app.cpp": {LINUX, f"{LINUX}/glib", f"{LINUX}/x11"},
    "src/mcp/main.cpp": {LINUX, "mcp/http"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)/[^/"]+"', re.MULTILINE)


def folder_of(path, root):
    relative = path.relative_to(root)
    parts = relative.parts
    if parts[0] == "tools":
        return "tools"
    return "/".join(parts[1:-1])


def edges(root):
    found = collections.Counter()
    for path in sorted(list((root / "src").rglob("*.[ch]*")) + list((root / "tools").glob("*.cpp"))):
        if path.suffix not in (".h", ".cpp"):
            continue
        source = folder_of(path, root)
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != source:
                found[(source, target, str(path.relative_to(root)))] += 1
    return found


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    found = edges(root)
    if "--graph" in sys.argv:
        graph = collections.Counter()
        for (source, target, _), count in found.items():
            graph[(source, target)] += count
        for (source, target), count in sorted(graph.items()):
            print(f"{source} -> {target} ({count})")
        return 0
    wrong = [(path, source, target) for (source, target, path) in found
             if layer_of(source, target) not in ALLOWED.get(source, set()) | COMPOSITION_ROOTS.get(path, set())]
    for path, source, target in sorted(wrong):
        print(f"{path}: {source} may not include {target}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
