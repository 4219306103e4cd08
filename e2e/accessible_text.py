#!/usr/bin/python3
# Prints what the applications on the accessibility bus show, one accessible object a line:
# its role, its name and its text, separated by tabs. The release tests read a release build's
# page through it, as that build takes no automation.
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 80


def lines_of(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        role, name = node.get_role_name(), node.get_name() or ""
        content = ""
        if "Text" in node.get_interfaces():
            content = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
        count = node.get_child_count()
    except GLib.Error:
        return  # gone meanwhile
    if name or content:
        yield f"{role}\t{name}\t{content}".replace("\n", " ")
    for index in range(count):
        yield from lines_of(node.get_child_at_index(index), depth + 1)


desktop = Atspi.get_desktop(0)
for application in range(desktop.get_child_count()):
    for line in lines_of(desktop.get_child_at_index(application)):
        print(line)
