"""One hack's settings page as xscreensaver-settings shows it, read through its accessibility tree.

Selects the hack by its label in the program's list, opens its settings and prints, for each
control in the order the page shows them, what it shows and what it passes: the command line
that the page builds is read after each value is set through the accessibility interface, and
what it adds to the command line at the start is printed. Each control is put back before the
next one is tried. One line a value, fields split by "|":
    number|LABEL|range|LOW to HIGH      number|LABEL|start|VALUE      number|LABEL|VALUE|PASSES
    select N|OPTION LABEL|start|PASSES  select N|OPTION LABEL||PASSES (N counts the selects)
    boolean|LABEL|start|on or off       boolean|LABEL|on or off|PASSES
and first "command|COMMAND LINE" as the page starts it. Every wait is for what the program
shows, with a bound.
Usage: settings_page_view.py HACK_LABEL (DISPLAY and DBUS_SESSION_BUS_ADDRESS name the program's)
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# How long one wait for the program goes on at most: generous, for a loaded machine.
BOUND_S = 90


def fail(message):
    sys.exit("settings_page_view: " + message)


def wait_for(what, find):
    """What find() returns once it is something; objects that go away while read count as none."""
    deadline = time.monotonic() + BOUND_S
    while True:
        try:
            found = find()
        except GLib.Error:
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            fail(f"no {what} after {BOUND_S} s")
        time.sleep(0.05)


def children(node):
    node.clear_cache()
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def walk(node, skip_role=None):
    yield node
    if node.get_role_name() != skip_role:
        for child in children(node):
            yield from walk(child, skip_role)


def first(nodes, role, name=None):
    return next((n for n in nodes if n.get_role_name() == role and
                 (name is None or n.get_name() == name)), None)


def application():
    desktop = Atspi.get_desktop(0)
    return first(children(desktop), "application", "xscreensaver-settings")


def checked(node):
    node.clear_cache()
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def number_text(value):
    return str(int(value)) if float(value).is_integer() else str(value)


def main():
    if len(sys.argv) != 2:
        fail("usage: settings_page_view.py HACK_LABEL")
    label = sys.argv[1]
    # A call the program is slow to answer on a loaded machine is not an error.
    Atspi.set_timeout(BOUND_S * 1000, BOUND_S * 1000)

    app = wait_for("xscreensaver-settings on the accessibility bus", application)
    frame = wait_for("main window", lambda: first(children(app), "frame"))
    # The list of hacks: its cells are many, and none holds a control of ours.
    table = wait_for("list of hacks", lambda: first(walk(frame, "table"), "table"))

    def listed():
        cells = list(children(table))
        cell = first(cells, "table cell", label)
        return cell and [cells.index(cell)]
    table.select_child(wait_for(f"{label} in the list", listed)[0])
    # The panel that describes the chosen hack takes its name.
    wait_for(f"{label} chosen in the list",
             lambda: first(walk(frame, "table"), "panel", label))
    settings = first(walk(frame, "table"), "push button", "Settings...")
    settings.do_action(0)

    def page_dialog():
        for dialog in children(app):
            if dialog.get_role_name() == "dialog":
                nodes = list(walk(dialog))
                command_label = first(nodes, "label", "Command Line:")
                if command_label is not None:
                    return dialog, first(children(command_label.get_parent()), "text")
        return None

    dialog, command_field = wait_for("settings dialog", page_dialog)
    if command_field is None:
        fail("the settings dialog shows no command line")

    def command():
        return command_field.get_text(0, -1)

    start = wait_for("command line", command)
    print("command|" + start)

    def passes():
        line = command()
        return line[len(start):].strip() if line.startswith(start) else "not from the start: " + line

    tabs = first(walk(dialog), "page tab list")
    standard = next(children(tabs))
    selects = 0
    for node in walk(standard):
        role = node.get_role_name()
        if role in ("spin button", "slider"):
            # A number's label is beside it, in the same box.
            labels = [n.get_name() for n in children(node.get_parent()) if n.get_role_name() == "label"]
            name = labels[0] if labels else node.get_name()
            low, high = node.get_minimum_value(), node.get_maximum_value()
            shown = node.get_current_value()
            print(f"number|{name}|range|{number_text(low)} to {number_text(high)}")
            print(f"number|{name}|start|{number_text(shown)}")
            for value in (low, high, shown):
                node.set_current_value(value)
                wait_for(f"{name} at {value}", lambda: node.get_current_value() == value)
                print(f"number|{name}|{number_text(value)}|{passes()}")
        elif role == "combo box":
            selects += 1
            options = [n.get_name() for n in walk(node) if n.get_role_name() == "menu item"]
            node.clear_cache()
            shown = node.get_name()
            # Each option, then back to the one shown at the start.
            for i, option in enumerate(options + [shown]):
                node.select_child(options.index(option))

                def showing(option=option):
                    node.clear_cache()
                    return node.get_name() == option
                wait_for(f"select {selects} at {option}", showing)
                if i < len(options):
                    print(f"select {selects}|{option}|{'start' if option == shown else ''}|{passes()}")
        elif role == "check box":
            name = node.get_name()
            shown = checked(node)
            print(f"boolean|{name}|start|{'on' if shown else 'off'}")
            for state in (not shown, shown):
                node.do_action(0)
                wait_for(f"{name} {'on' if state else 'off'}", lambda: checked(node) == state)
                print(f"boolean|{name}|{'on' if state else 'off'}|{passes()}")


if __name__ == "__main__":
    main()
