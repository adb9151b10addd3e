#!/usr/bin/python3
"""Does one whole task in lookupconfig by keyboard alone, through the accessibility bus: key
events only, no clicks, every window real (no dialog script). The start-up's word on missing
settings, New Link, an application, its key field, a new connection typed into the connection
dialog (driver and Database box), a table, the search and data columns, the AX field, a prefix
column, Save (Update of a new Link), then File > Save Settings with its file dialog and its word of success. After
each step the control that has the keyboard focus is read from the bus (by its control name,
TQ_ACCESSIBLE_IDS=1; a control without one by its role and name) and compared with the one
the next step needs.

The keys are counted apart: typed characters (names, a path) and command keys (Tab, arrows,
Return, Space, access keys; a key with Alt counts once). A person's path through one Link
should take few command keys: the count is printed and must stay within MOST_COMMAND_KEYS.

usage: keyboard_task.py APP_NAME TIMEOUT_SECONDS FOLDER SAVED_NAME DATABASE_FILE
The program runs in FOLDER, where its file dialog opens; the settings are saved there as
SAVED_NAME (the program adds .aih).
Prints one line per step; exits 0 when every step ended where expected, the settings file was
written and the command keys stayed within the limit, 1 otherwise, 2 when the program never
showed up.
"""
import os
import sys
import time

import pyatspi

TAB, UP, DOWN, RETURN, SPACE = 0xFF09, 0xFF52, 0xFF54, 0xFF0D, 0x20
ALT_KEYCODE = 64  # Alt_L in the X server's default key map
MOST_COMMAND_KEYS = 35


def find_app(name, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.name == name:
                return candidate
        time.sleep(0.5)
    return None


def focused_node(node, depth=0):
    """The focused node under node, or None."""
    if node is None or depth > 40:
        return None
    try:
        state = node.getState()
        if state.contains(pyatspi.STATE_FOCUSED) and depth > 0:
            return node
        if not state.contains(pyatspi.STATE_SHOWING) and depth > 1:
            return None
        for i in range(node.childCount):
            found = focused_node(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while we walked
        pass
    return None


def focused(app):
    """The control name of the focused control, or "role:name" where it has none."""
    node = focused_node(app)
    if node is None:
        return None
    try:
        if node.description:
            return node.description
        return "%s:%s" % (node.getRoleName(), node.name)
    except Exception:
        return None


class Task:
    def __init__(self, app, deadline):
        self.app = app
        self.deadline = deadline
        self.failures = 0
        self.command_keys = 0
        self.typed = 0

    def key(self, keysym):
        self.command_keys += 1
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        time.sleep(0.2)

    def alt(self, keysym):
        self.command_keys += 1
        pyatspi.Registry.generateKeyboardEvent(ALT_KEYCODE, None, pyatspi.KEY_PRESS)
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        time.sleep(0.2)
        pyatspi.Registry.generateKeyboardEvent(ALT_KEYCODE, None, pyatspi.KEY_RELEASE)
        time.sleep(0.2)

    def type(self, text):
        self.typed += len(text)
        pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
        time.sleep(0.3)

    def main_window(self):
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if child is not None and child.description == "frmMain" and \
                    child.getState().contains(pyatspi.STATE_SHOWING):
                return child
        return None

    def window_manager(self):
        """The test's X server has no window manager: when a dialog closes, nothing gives the
        keyboard back to the main window. The bus asks for it, as a window manager would (no
        click, no pointer); the window then gives it to the control that had it last."""
        window = self.main_window()
        if window is not None:
            window.queryComponent().grabFocus()

    def wait_focus(self, expected, seconds=20):
        """Waits (bounded) until the focus is on `expected`; returns what has it."""
        limit = min(self.deadline, time.time() + seconds)
        unfocused_since = None
        now = None
        while time.time() < limit:
            now = focused(self.app)
            if now == expected:
                return now
            if now is None:
                unfocused_since = unfocused_since or time.time()
                if time.time() - unfocused_since > 1:
                    self.window_manager()
                    unfocused_since = None
            else:
                unfocused_since = None
            time.sleep(0.2)
        return now

    def wait_window(self, title, seconds=20):
        """Waits (bounded) until a window of that title shows; True when it does."""
        limit = min(self.deadline, time.time() + seconds)
        while time.time() < limit:
            for i in range(self.app.childCount):
                child = self.app.getChildAtIndex(i)
                try:
                    if child is not None and child.name == title and \
                            child.getState().contains(pyatspi.STATE_SHOWING):
                        return True
                except Exception:
                    pass
            time.sleep(0.2)
        print("     (waited for %s; app children: %s)" % (title, [
            (c.getRoleName(), c.name, c.getState().contains(pyatspi.STATE_SHOWING))
            for c in (self.app.getChildAtIndex(i) for i in range(self.app.childCount)) if c]))
        return False

    def answer(self, what, title):
        """A message box: waits for it, then Return takes its button."""
        ok = self.wait_window(title)
        time.sleep(0.5)
        print("%s %s: window %s%s, focus on %s" % ("ok  " if ok else "FAIL", what, title,
                                                   "" if ok else " never showed", focused(self.app)))
        if not ok:
            self.failures += 1
        self.key(RETURN)

    def step(self, what, expected):
        now = self.wait_focus(expected)
        ok = now == expected
        print("%s %s: focus on %s%s" % ("ok  " if ok else "FAIL", what, now,
                                         "" if ok else " (expected %s)" % expected))
        if not ok:
            self.failures += 1
            print("     windows showing: %s" % ", ".join(self.showing()))
        return ok

    def showing(self):
        names = []
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            try:
                if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
                    names.append("%s:%s" % (child.getRoleName(), child.name))
            except Exception:
                pass
        return names


def main():
    app_name, timeout = sys.argv[1], float(sys.argv[2])
    folder, saved, database = sys.argv[3], sys.argv[4], sys.argv[5]
    deadline = time.time() + timeout
    app = find_app(app_name, deadline)
    if app is None:
        print("program %s not on the accessibility bus" % app_name)
        return 2
    task = Task(app, deadline)
    # A first start: the program says that no settings are configured; Return takes it.
    task.answer("start-up message", "AX Trelawneyquill")
    window = None
    while time.time() < deadline and window is None:
        window = task.main_window()
        time.sleep(0.2)
    if window is None:
        print("FAIL the main window never showed")
        return 1
    if not task.step("window open", "optListType.1"):
        return 1
    # New Link by its access key; the editor opens on the application list.
    task.alt(ord("n"))
    task.step("New Link (Alt+N)", "lstApps")
    task.key(DOWN)
    task.step("application chosen", "lstApps")
    task.key(TAB)
    task.step("on to the key field (Tab)", "lstReferenceField")
    task.key(DOWN)
    task.step("key field chosen", "lstReferenceField")
    task.key(TAB)
    task.step("on to New connection (Tab)", "lnkNewConnection")
    task.key(SPACE)
    # The connection's name, then the connection dialog: no data source, the SQLite driver,
    # and the database file typed into the Database box.
    task.step("the name asked", "txtInput")
    task.type("sales")
    task.key(RETURN)
    task.step("connection dialog open", "cboDSNList")
    task.alt(ord("v"))
    task.step("Driver box (Alt+V)", "cboDrivers")
    task.key(DOWN)
    task.step("driver chosen", "cboDrivers")
    task.alt(ord("b"))
    task.step("Database box (Alt+B)", "txtDatabase")
    task.type(database)
    task.key(RETURN)
    # The new connection is chosen and its tables listed: the keyboard is on them.
    task.step("connection made, its tables listed", "lstODBCTables")
    task.key(DOWN)
    task.step("table chosen", "lstODBCTables")
    task.alt(ord("h"))
    task.step("search column list (Alt+H)", "lstSearchField")
    task.key(DOWN)
    task.step("search column chosen", "lstSearchField")
    task.alt(ord("g"))
    task.step("data column list (Alt+G)", "lstODBCFields")
    task.key(DOWN)
    task.key(DOWN)
    task.step("data column chosen (the second)", "lstODBCFields")
    task.alt(ord("v"))
    task.step("AX field list (Alt+V)", "lstAXField")
    task.key(DOWN)
    task.step("AX field chosen", "lstAXField")
    # The prefix options are one stop of the Tab key: on the checked one, or on the first while
    # none is; an arrow key moves the choice, Space makes it.
    task.key(TAB)
    now = task.wait_focus("optPrefixType.0", 5)
    print("     prefix options (Tab): focus on %s" % now)
    task.key(UP if now == "optPrefixType.1" else SPACE)
    task.step("prefixed with a field", "optPrefixType.0")
    task.key(TAB)
    task.step("prefix column list (Tab)", "lstAXField_Prefix")
    task.key(DOWN)
    task.step("prefix column chosen", "lstAXField_Prefix")
    # A new Link's Update reads Save: its access key.
    task.alt(ord("s"))
    task.step("Link stored (Save, Alt+S)", "TreeView1")
    # File > Save Settings by the menu's access keys; the file is named in the file dialog,
    # in the folder it opens in.
    task.alt(ord("f"))
    task.key(ord("s"))
    shown = task.wait_window("Save Settings Information")
    time.sleep(0.5)
    print("%s save dialog: %s" % ("ok  " if shown else "FAIL", "shown" if shown else "never showed"))
    if not shown:
        task.failures += 1
    task.type(saved)
    task.key(RETURN)
    task.answer("saved, and told so", "AX Trelawneyquill")
    saved_file = os.path.join(folder, saved + ".aih")
    written = False
    limit = min(deadline, time.time() + 20)
    while time.time() < limit and not written:
        written = os.path.isfile(saved_file) and os.path.getsize(saved_file) > 0
        time.sleep(0.2)
    if written:
        with open(saved_file, "rb") as f:
            content = f.read()
        # The Link made: its table and its columns stand in the file as text, CUST_NO twice
        # (the search column and the prefix column).
        written = all(word in content for word in (b"CUSTOMERS", b"NAME")) and \
            content.count(b"CUST_NO") >= 2
    print("%s Save Settings: %s" % ("ok  " if written else "FAIL",
                                     "written with the Link" if written else "no file, or no Link in it"))
    if not written:
        task.failures += 1
    task.step("after saving", "TreeView1")
    within = task.command_keys <= MOST_COMMAND_KEYS
    print("%s command keys: %d (at most %d); typed characters: %d" % (
        "ok  " if within else "FAIL", task.command_keys, MOST_COMMAND_KEYS, task.typed))
    if not within:
        task.failures += 1
    return 1 if task.failures else 0


if __name__ == "__main__":
    sys.exit(main())
