#!/usr/bin/python3
"""The MCP server speaks only the socket protocol: it must link neither the
libraries of accessibility, input and recognition nor any of the service's own
code for them. Fails with what it found."""
import re
import subprocess
import sys

binary = sys.argv[1]
needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout)
forbidden_libraries = [name for name in needed if re.search(r"atspi|atk|tesseract|lept|Xtst|xcb-xtest|xcb-xinput|dbus-1|gtk-3|gdk-3", name)]
symbols = subprocess.run(["nm", "-C", binary], capture_output=True, text=True, check=True).stdout
forbidden_code = sorted({match for match in re.findall(r"velmo::(?:linux_desktop::)?(\w*(?:Atspi|Tesseract|X11Event|X11Input|Executor|Observation)\w*)", symbols)})
if forbidden_libraries or forbidden_code:
    print("linked:", forbidden_libraries, "code:", forbidden_code[:20])
    sys.exit(1)
print("links:", ", ".join(needed))
