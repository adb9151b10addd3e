#!/usr/bin/python3
"""Does one whole task in lookupconfig by keyboard alone, through the accessibility bus: key
events only, no clicks. New Link, an application, its key field, a new connection, a table,
the columns and the AX field, Update, then File > Save Settings. After each step the control
that has the keyboard focus is read from the bus (by its control name, TQ_ACCESSIBLE_IDS=1)
and compared with the one a person expects to be in.

usage: keyboard_task.py APP_NAME TIMEOUT_SECONDS SAVED_FILE
Prints one line per step; exits 0 when every step ended where expected and the settings file
was written, 1 otherwise, 2 when the program never showed up.
"""
import os
import sys
import time

import pyatspi

TAB, DOWN, RETURN, SPACE = 0xFF09, 0xFF54, 0xFF0D, 0x20
ALT_KEYCODE = 64  # Alt_L in the X server's default key map


def find_app(name, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.name == name:
                return candidate
        time.sleep(0.5)
    return None


def focused(node, depth=0):
    """The control name of the focused control under node, or None."""
    if node is None or depth > 40:
        return None
    try:
        state = node.getState()
        if state.contains(pyatspi.STATE_FOCUSED) and node.description:
            return node.description
        if not state.contains(pyatspi.STATE_SHOWING) and depth > 1:
            return None
        for i in range(node.childCount):
            found = focused(node.getChildAtIndex(i), depth + 1)
            if found:
                return found
    except Exception:  # a node that went away while we walked
        pass
    return None


class Task:
    def __init__(self, app, deadline):
        self.app = app
        self.deadline = deadline
        self.failures = 0

    def key(self, keysym):
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        time.sleep(0.2)

    def alt(self, keysym):
        pyatspi.Registry.generateKeyboardEvent(ALT_KEYCODE, None, pyatspi.KEY_PRESS)
        self.key(keysym)
        pyatspi.Registry.generateKeyboardEvent(ALT_KEYCODE, None, pyatspi.KEY_RELEASE)
        time.sleep(0.2)

    def wait_focus(self, expected, seconds=20):
        """Waits (bounded) until the focus is on `expected`; returns what has it."""
        limit = min(self.deadline, time.time() + seconds)
        now = None
        while time.time() < limit:
            now = focused(self.app)
            if now == expected:
                return now
            time.sleep(0.2)
        return now

    def step(self, what, expected):
        now = self.wait_focus(expected)
        ok = now == expected
        print("%s %s: focus on %s%s" % ("ok  " if ok else "FAIL", what, now,
                                         "" if ok else " (expected %s)" % expected))
        if not ok:
            self.failures += 1
        return ok

    def tab_to(self, expected, most=6):
        """Tabs forward until `expected` has the focus, at most `most` times."""
        for _ in range(most):
            if focused(self.app) == expected:
                return True
            self.key(TAB)
            self.wait_focus(expected, 2)
        return focused(self.app) == expected

    def choose(self, what, control, keys=(DOWN,)):
        if not self.tab_to(control):
            self.step("Tab to " + control, control)
            return False
        for k in keys:
            self.key(k)
        return self.step(what, control)


def main():
    app_name, timeout, saved = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    deadline = time.time() + timeout
    app = find_app(app_name, deadline)
    if app is None:
        print("program %s not on the accessibility bus" % app_name)
        return 2
    task = Task(app, deadline)
    # The test's X server has no window manager to give the window the keyboard: the bus asks
    # for it once, as a window manager would on opening (no click, no pointer).
    window = None
    while time.time() < deadline and window is None:
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.description == "frmMain" and \
                    child.getState().contains(pyatspi.STATE_SHOWING):
                window = child
        time.sleep(0.2)
    if window is None:
        print("FAIL the main window never showed")
        return 1
    window.queryComponent().grabFocus()
    if not task.step("window open", "optListType.1"):
        return 1
    # New Link by its access key; the editor opens on the application list.
    task.alt(ord("n"))
    task.step("New Link (Alt+N)", "lstApps")
    task.key(DOWN)
    task.step("application chosen", "lstApps")
    task.choose("key field chosen", "lstReferenceField")
    # A new connection: its name and the dialog's boxes come from the dialog script.
    if task.tab_to("lnkNewConnection"):
        task.key(SPACE)
    task.step("New connection made", "lnkNewConnection")
    # Arrowing only moves the choice; Enter opens the connection.
    task.choose("connection chosen (Down, Enter)", "lstConnections", (DOWN, RETURN))
    task.choose("table chosen", "lstODBCTables")
    task.choose("search column chosen", "lstSearchField")
    task.choose("data column chosen (the second)", "lstODBCFields", (DOWN, DOWN))
    task.choose("AX field chosen", "lstAXField")
    if task.tab_to("lnkUpdate", 12):
        task.key(SPACE)
    task.step("Link stored (Update)", "TreeView1")
    # File > Save Settings by the menu's access keys; the file name comes from the script.
    task.alt(ord("f"))
    task.key(ord("s"))
    written = False
    limit = min(deadline, time.time() + 20)
    while time.time() < limit and not written:
        written = os.path.isfile(saved) and os.path.getsize(saved) > 0
        time.sleep(0.2)
    if written:
        with open(saved, "rb") as f:
            content = f.read()
        # The Link made: its table and its columns stand in the file as text.
        written = all(word in content for word in (b"CUSTOMERS", b"CUST_NO", b"NAME"))
    print("%s Save Settings: %s" % ("ok  " if written else "FAIL",
                                     "written with the Link" if written else "no file, or no Link in it"))
    if not written:
        task.failures += 1
    task.step("after saving", "TreeView1")
    return 1 if task.failures else 0


if __name__ == "__main__":
    sys.exit(main())
