#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""The window as a screen reader and a keyboard-only user meet it, over AT-SPI on a real session bus.

Started by ctest: it starts its own Xvfb, then runs itself again inside a
session bus of its own (dbus-run-session), where the accessibility bus and
its registry start on demand. The program runs as a separate process with
accessibility switched on, and everything is asked of it as a screen reader
asks: roles, names, the path field's text and selection, its pieces and
attribute runs, the announcement of the wait notice, and the keyboard (XTest
through xdotool) drives it. Exit status 77 means the
test was skipped, for the reason printed.

    screen_reader_session_test.py PROGRAM
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

SKIPPED = 77
HEADING = "Corvane 2000 Dutch Language Patch"
WAIT_NOTICE = "Please Wait..."
PROMPT = "Please Enter the Path of the Corvane Executable Program:"
PRESET_PATH = "C:\\Program Files\\Corvane\\Corvane.exe"
INVALID_PATH = "File Path is Invalid.  Enter correct path and try again."
# Every call into the program must answer within this; a call that does not
# fails instead of hanging.
CALL_DEADLINE_MS = 5000
DEADLINE_S = 30


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


# Delivers the accessibility events that have arrived; set once the bus is up.
deliver_events = None


def wait_until(condition, what, deadline=DEADLINE_S):
    """Checks the condition again and again until it holds; fails at the deadline."""
    end = time.monotonic() + deadline
    while True:
        if deliver_events is not None:
            deliver_events()
        result = condition()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for: {what}")
        time.sleep(0.02)  # the pace of checking, not a synchronisation


# ---------------------------------------------------------------------------
# Outside the bus: an X server of our own, then this script inside a bus.


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
        pass_fds=[write_end],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    number = b""
    end = time.monotonic() + DEADLINE_S
    while not number.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            xvfb.kill()
            skip("Xvfb did not report its display")
        chunk = os.read(read_end, 32)
        if not chunk:
            skip("Xvfb ended without a display")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def run_outside(program):
    for tool in ("Xvfb", "dbus-run-session", "openbox", "xprop", "xmessage", "xdotool"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError) as error:
        skip(f"the AT-SPI bindings (gir1.2-atspi-2.0, python3-gi) are missing: {error}")
    xvfb, display = start_xvfb()
    try:
        environment = dict(os.environ, DISPLAY=display, CORVANE_INSIDE_BUS="1")
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.run(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), program],
            env=environment,
            check=False,
        ).returncode
    finally:
        xvfb.kill()
        xvfb.wait()


# ---------------------------------------------------------------------------
# Inside the bus: the program and what a screen reader asks of it.


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            print(f"FAILED: {message}")
        return condition


def states_of(node):
    return set(node.get_state_set().get_states())


def descendants(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        yield child
        yield from descendants(child)


def framed(title):
    shown = subprocess.run(
        ["xprop", "-name", title, "_NET_FRAME_EXTENTS"], capture_output=True, text=True, check=False
    )
    return "=" in shown.stdout


def start_window_manager():
    """openbox gives the windows the focus, as a desktop does.

    It announces itself before it has finished starting, and a window mapped
    in that time may stay unmanaged: it is ready once it frames a probe
    window, which is shown anew until it does. Now and then, on a busy
    machine, it ends at once without a word; it is then started again.
    """
    title = "corvane-probe"
    end = time.monotonic() + DEADLINE_S
    manager = None
    while True:
        if manager is None or manager.poll() is not None:
            manager = subprocess.Popen(
                ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
            )
        probe = subprocess.Popen(
            ["xmessage", "-title", title, title], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        try:
            wait_until(lambda: framed(title), "openbox to frame a probe window", deadline=2)
            return manager
        except AssertionError:
            if time.monotonic() > end:
                manager.kill()
                raise
        finally:
            probe.kill()
            probe.wait()


def start_program(program, folder):
    runtime_dir = os.path.join(folder, "runtime")
    os.mkdir(runtime_dir, 0o700)
    environment = dict(
        os.environ,
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
        QT_QPA_PLATFORM="xcb",
        XDG_RUNTIME_DIR=runtime_dir,
        HOME=folder,
    )
    for name in ("WAYLAND_DISPLAY", "WINEPREFIX"):
        environment.pop(name, None)
    return subprocess.Popen([program], env=environment, cwd=folder)


def application_of(Atspi, process):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == process.pid:
            return application
    return None


def top_level(Atspi, application, role, name=None):
    from gi.repository import GLib

    for index in range(application.get_child_count()):
        try:
            window = application.get_child_at_index(index)
            if (
                window is not None
                and window.get_role() == role
                and Atspi.StateType.SHOWING in states_of(window)
                and (name is None or window.get_name() == name)
            ):
                return window
        except GLib.Error as error:
            # A window that closed between the count and the question (a
            # message box just dismissed) is no longer there; any other
            # error is the program's.
            if "No such object path" not in error.message:
                raise
    return None


def check_roles_and_names(Atspi, frame, failures):
    controls = {}
    for node in descendants(frame):
        controls.setdefault((node.get_role(), node.get_name()), node)
    Role = Atspi.Role
    for role, name in [
        (Role.HEADING, HEADING),
        (Role.LABEL, PROMPT),
        (Role.TEXT, PROMPT),
        (Role.PUSH_BUTTON, "Perform Update"),
    ]:
        failures.check((role, name) in controls, f"no {role.value_nick} named {name!r}")
    field = controls.get((Role.TEXT, PROMPT))
    if field is not None:
        labels = [
            relation.get_target(index).get_name()
            for relation in field.get_relation_set()
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY
            for index in range(relation.get_n_targets())
        ]
        failures.check(labels == [PROMPT], f"the field is labelled by {labels}")
    return field, controls.get((Role.PUSH_BUTTON, "Perform Update"))


def check_text_and_attributes(Atspi, field, failures):
    text = Atspi.Text.get_text(field, 0, -1)
    failures.check(text == PRESET_PATH, f"the field reads {text!r}")
    length = Atspi.Text.get_character_count(field)
    failures.check(length == len(PRESET_PATH), f"the field counts {length} characters")
    # The whole path is selected at start: the first key typed replaces it.
    selections = [Atspi.Text.get_selection(field, index) for index in range(Atspi.Text.get_n_selections(field))]
    failures.check(
        [(selection.start_offset, selection.end_offset) for selection in selections] == [(0, length)],
        f"the selection at start is {[(sel.start_offset, sel.end_offset) for sel in selections]}",
    )
    covered = set()
    for offset in range(length):
        attributes, start, end = Atspi.Text.get_attribute_run(field, offset, False)
        if failures.check(
            start <= offset < end <= length,
            f"the attribute run at {offset} is [{start}, {end})",
        ):
            covered.update(range(start, end))
        failures.check(
            attributes.get("family-name") == "Liberation Mono" and "size" in attributes,
            f"the attributes at {offset} are {attributes}",
        )
    failures.check(covered == set(range(length)), "the attribute runs leave characters out")


BOUNDARY_TEXTS = [PRESET_PATH, "/tmp/x", "", "Corvane", "Corvane   ", "One.  Two. x"]


def check_every_boundary_query(Atspi, field, failures):
    """Each question at every offset of each text answers in time and in the text."""
    Boundary = Atspi.TextBoundaryType
    boundaries = [
        Boundary.CHAR,
        Boundary.WORD_START,
        Boundary.WORD_END,
        Boundary.SENTENCE_START,
        Boundary.SENTENCE_END,
        Boundary.LINE_START,
        Boundary.LINE_END,
    ]
    asks = {
        "at": Atspi.Text.get_text_at_offset,
        "before": Atspi.Text.get_text_before_offset,
        "after": Atspi.Text.get_text_after_offset,
    }
    queries = 0
    slowest = 0.0
    for text in BOUNDARY_TEXTS:
        Atspi.EditableText.set_text_contents(field, text)
        wait_until(lambda: Atspi.Text.get_text(field, 0, -1) == text, f"the field to read {text!r}")
        for boundary in boundaries:
            for offset in range(len(text) + 1):
                pieces = {}
                for where, ask in asks.items():
                    began = time.monotonic()
                    piece = ask(field, offset, boundary)
                    slowest = max(slowest, time.monotonic() - began)
                    queries += 1
                    pieces[where] = piece
                    start, end = piece.start_offset, piece.end_offset
                    where_text = f"{where} {boundary.value_nick} {offset} of {text!r}"
                    failures.check(
                        0 <= start <= end <= len(text) and piece.content == text[start:end],
                        f"{where_text}: {piece.content!r} [{start}, {end})",
                    )
                at, before, after = pieces["at"], pieces["before"], pieces["after"]
                failures.check(
                    at.start_offset <= offset <= at.end_offset,
                    f"at {boundary.value_nick} {offset} of {text!r} misses the offset",
                )
                failures.check(
                    before.end_offset <= offset and after.start_offset >= offset,
                    f"before/after {boundary.value_nick} {offset} of {text!r} overlap the offset",
                )
    print(f"{queries} boundary queries answered, the slowest in {slowest * 1000:.1f} ms")
    Atspi.EditableText.set_text_contents(field, PRESET_PATH)
    wait_until(lambda: Atspi.Text.get_text(field, 0, -1) == PRESET_PATH, "the preset path back")


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def focused(Atspi, node):
    return Atspi.StateType.FOCUSED in states_of(node)


class ShownNotifications:
    """The notifications that tell a screen reader they show, as they arrive."""

    def __init__(self, Atspi):
        self.names = []
        self.listener = Atspi.EventListener.new(self.arrived)
        # Registered before the program starts, which then knows from the
        # registry that someone listens.
        self.listener.register("object:state-changed:showing")

    def arrived(self, event):
        if event.detail1 == 1 and event.source.get_role_name() == "notification":
            self.names.append(event.source.get_name())


def check_keyboard(Atspi, application, frame, field, button, notifications, failures):
    wait_until(lambda: focused(Atspi, field), "the focus in the path field at start")

    # Enter in the field starts nothing: a message box would take the Tab
    # that follows, and the focus would not reach the button.
    key("Return")
    key("Tab")
    wait_until(lambda: focused(Atspi, button), "Tab to move the focus to the button")
    failures.check(
        top_level(Atspi, application, Atspi.Role.DIALOG) is None
        and top_level(Atspi, application, Atspi.Role.ALERT) is None,
        "Enter in the path field opened a message",
    )
    key("shift+Tab")
    wait_until(lambda: focused(Atspi, field), "Shift+Tab to move the focus back to the field")
    key("Tab")
    wait_until(lambda: focused(Atspi, button), "Tab to move the focus to the button again")

    for press, dismiss in [("Return", "Return"), ("space", "space")]:
        notifications.names.clear()
        key(press)
        # A message box is read as an alert.
        box = wait_until(
            lambda: top_level(Atspi, application, Atspi.Role.ALERT, "Error"),
            f"{press} on the button to open the message as an alert",
        )
        # Shown while the update worked: the reader was told, and speaks it.
        wait_until(
            lambda: WAIT_NOTICE in notifications.names,
            f"the wait notice announced as a shown notification after {press}",
            deadline=5,
        )
        # The box breaks a long line where the font makes it too wide, keeping
        # the blank at the line's end: its text is read without the breaks.
        inside = {
            (node.get_role(), node.get_name().replace("\n", "")): node for node in descendants(box)
        }
        failures.check(
            (Atspi.Role.LABEL, INVALID_PATH) in inside,
            f"the message does not read {INVALID_PATH!r}: {sorted(n for _, n in inside)}",
        )
        ok = inside.get((Atspi.Role.PUSH_BUTTON, "OK"))
        if failures.check(ok is not None, "the message has no OK button"):
            wait_until(lambda: focused(Atspi, ok), "the focus on the message's OK button")
        key(dismiss)
        wait_until(
            lambda: top_level(Atspi, application, Atspi.Role.DIALOG) is None
            and top_level(Atspi, application, Atspi.Role.ALERT) is None,
            f"{dismiss} to dismiss the message",
        )
        wait_until(lambda: focused(Atspi, button), "the focus back on the button")
    failures.check(
        Atspi.Text.get_text(field, 0, -1) == PRESET_PATH, "the path changed after the refusals"
    )


def run_inside(program):
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    if Atspi.init() not in (0, 1):
        skip("the accessibility bus did not start")
    Atspi.set_timeout(CALL_DEADLINE_MS, CALL_DEADLINE_MS * 3)
    global deliver_events
    context = GLib.MainContext.default()

    def deliver_events():  # noqa: F811 (the one set above)
        while context.iteration(False):
            pass

    notifications = ShownNotifications(Atspi)
    failures = Failures()
    with tempfile.TemporaryDirectory() as folder:
        manager = start_window_manager()
        process = start_program(program, folder)
        try:
            application = wait_until(
                lambda: application_of(Atspi, process), "the program on the accessibility bus"
            )
            # Named by what it is, not by its title "[_ Corvane 2000 _| ",
            # which a reader would spell out sign by sign.
            frame = wait_until(
                lambda: top_level(Atspi, application, Atspi.Role.FRAME, HEADING),
                "a frame named by the heading",
            )
            field, button = check_roles_and_names(Atspi, frame, failures)
            if field is None or button is None:
                return 1
            check_text_and_attributes(Atspi, field, failures)
            check_every_boundary_query(Atspi, field, failures)
            failures.check(process.poll() is None, "the program ended during the queries")
            check_keyboard(Atspi, application, frame, field, button, notifications, failures)
        except AssertionError as error:
            failures.check(False, str(error))
        except GLib.Error as error:
            # Above all a call that got no answer within its deadline.
            where = traceback.extract_tb(error.__traceback__)[-1]
            failures.check(
                False,
                f"the program did not answer: {error.message} "
                f"(asked at line {where.lineno}: {where.line})",
            )
        finally:
            process.terminate()
            process.wait()
            manager.terminate()
            manager.wait()
    print("FAILED" if failures.messages else "PASSED")
    return 1 if failures.messages else 0


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    if os.environ.get("CORVANE_INSIDE_BUS") == "1":
        return run_inside(program)
    return run_outside(program)


if __name__ == "__main__":
    sys.exit(main())
