#!/usr/bin/python3
"""Finds controls of a running program through the accessibility bus (AT-SPI), the way a
screen reader or an automation tool does: by accessible description.

usage: find_controls.py APP_NAME TIMEOUT_SECONDS NAME...
Prints one line per name: "found NAME <role> <accessible name>" or "missing NAME"; exits 0
when every name was found, 1 otherwise, 2 when the program never showed up.
"""
import sys
import time

import pyatspi


def walk(node, seen, depth=0):
    if node is None or depth > 40:
        return
    try:
        description = node.description
        if description:
            seen.setdefault(description, (node.getRoleName(), node.name))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), seen, depth + 1)
    except Exception:  # a node that went away while we walked
        pass


def main():
    app_name, timeout, names = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    deadline = time.time() + timeout
    app = None
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.name == app_name:
                app = candidate
        seen = {}
        if app is not None:
            walk(app, seen)
            if all(n in seen for n in names):
                break
        time.sleep(0.5)
    if app is None:
        print("program %s not on the accessibility bus" % app_name)
        return 2
    missing = 0
    for n in names:
        if n in seen:
            print("found %s %s %s" % (n, seen[n][0], seen[n][1]))
        else:
            print("missing %s" % n)
            missing += 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
