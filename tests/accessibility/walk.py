#!/usr/bin/env python3
"""Every control a keyboard user can reach has a name a screen reader can say.

Usage: walk.py BIN_FOLDER

Starts the real programs (Veilmark as task menu, main window, risk checker and agent, and from
the task menu the tag wizard, the page encoding window, the tutorial, the About box and the
settings; Foldwrap, Mailshade, Typepick) on a display of their own (Xvfb) with Qt's
accessibility bridge on, and reads their windows through the AT-SPI bus as Orca does
(pyatspi). Wizards are walked page by page with their Next button's action. Every focusable,
showing object must have a name.
Exit status: 0 all named, 1 a nameless control or a window that did not come, 77 Xvfb,
dbus-run-session or pyatspi is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SYSTEM_PYTHON = "/usr/bin/python3"
INSIDE = "VEILMARK_A11Y_SESSION"

DATA = ("table cell", "list item", "tree item", "column header", "row header")


def skip(why):
    print(f"{why}: skipped")
    sys.exit(77)


def outer(bin_folder):
    """A private home, an X display and a session bus with the accessibility bus on it."""
    for tool in ("Xvfb", "dbus-run-session"):
        if not shutil.which(tool):
            skip(f"{tool} is missing (scripts/test.sh installs xvfb and dbus)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("the AT-SPI bus is missing (Debian: at-spi2-core)")
    python = SYSTEM_PYTHON if os.path.exists(SYSTEM_PYTHON) else sys.executable
    if subprocess.run([python, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        skip("pyatspi is missing (Debian: python3-pyatspi)")
    home = tempfile.mkdtemp(prefix="vmtest-a11y.")
    os.mkdir(os.path.join(home, "run"), 0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=home,
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               LC_ALL="C.UTF-8", LANG="C.UTF-8")
    for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY", "LANGUAGE"):
        env.pop(name, None)
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as display:
        number = display.readline().strip()
    try:
        if not number:
            print("Xvfb did not start")
            return 1
        env["DISPLAY"] = ":" + number
        env[INSIDE] = "1"
        return subprocess.run(["dbus-run-session", "--", python, os.path.abspath(__file__),
                               bin_folder], env=env).returncode
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


class Walk:
    def __init__(self, bin_folder):
        import pyatspi
        self.at = pyatspi
        pyatspi.setTimeout(1000, 15000)
        self.bin = bin_folder
        self.failures = []
        self.processes = []
        self.menu_checked = False

    # Programs, each in a folder of its own so that its settings file is a fresh one.
    def start(self, program, args=(), ini=""):
        folder = tempfile.mkdtemp(prefix="prog.")
        for name in ("libveilmark_runtime.so", "VeilmarkWindows.so", "Veilmark", program):
            source = os.path.join(self.bin, name)
            if os.path.exists(source) and not os.path.exists(os.path.join(folder, name)):
                shutil.copy2(source, folder)
        if ini:
            with open(os.path.join(folder, "Veilmark.ini"), "w", newline="") as f:
                f.write(ini.replace("\n", "\r\n"))
        process = subprocess.Popen([os.path.join(folder, program), *args],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def act(self, obj):
        """An object's first action; an action that opens a modal window answers only when that
        window closes, so the call does not wait for the answer."""
        from gi.repository import GLib
        try:
            obj.queryAction().doAction(0)
        except GLib.Error:
            pass

    @staticmethod
    def wait_for(condition, seconds=20):
        """Polls a condition, as QTest::qWaitFor does; never a fixed delay."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if condition():
                    return True
            except Exception:
                pass  # the object went while it was read
            time.sleep(0.05)
        return False

    def has(self, obj, state):
        return obj.getState().contains(state)

    def heading(self, win):
        """The name of the wizard page that shows (a page carries its heading as its name)."""
        page = self.find(win, lambda o: o.getRoleName() in ("panel", "filler") and o.name
                         and self.showing(o))
        return page.name if page is not None else ""

    def stop(self, process):
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def application(self, process):
        for app in self.at.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == process.pid:
                    return app
            except Exception:
                pass
        return None

    def showing(self, obj):
        return obj.getState().contains(self.at.STATE_SHOWING)

    def launch(self, program, args, title, ini=""):
        """Starts a program and gives it with its first window. A program that never reached
        the accessibility bus (on a busy machine its bridge may look before the bus answers)
        is started once more."""
        for attempt in (1, 2):
            process = self.start(program, args, ini)
            win = self.window(process, title, report=attempt == 2)
            if win is not None or self.application(process) is not None:
                return process, win
            print(f"{title}: not on the accessibility bus, started again", flush=True)
            self.stop(process)
        return process, None

    def window(self, process, title, seconds=60, report=True):
        """The showing top-level window of the process whose name begins with title."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            app = self.application(process)
            for win in (app or []):
                if win is not None and win.name.startswith(title) and self.showing(win):
                    # The bridge tells of the controls after the window itself.
                    self.wait_for(lambda: self.find(win, lambda o: self.has(
                        o, self.at.STATE_FOCUSABLE) and self.showing(o)) is not None)
                    return win
            time.sleep(0.05)
        if report:
            self.failures.append(f"{title}: the window did not come")
        return None

    def find(self, obj, test):
        if obj is None:
            return None
        if test(obj):
            return obj
        for child in obj:
            found = self.find(child, test)
            if found is not None:
                return found
        return None

    def control(self, win, role, name):
        return self.find(win, lambda o: o.getRoleName() == role and o.name.startswith(name)
                         and self.showing(o))

    def press(self, win, role, name, done=None):
        """Presses a control, then waits until done() holds."""
        found = self.control(win, role, name)
        if found is None:
            self.failures.append(f"{win.name}: no {role} {name}")
            return False
        self.act(found)
        if done is not None and not self.wait_for(done):
            self.failures.append(f"{win.name}: {name} had no effect")
            return False
        return True

    def type_into(self, win, role_name, text):
        box = self.find(win, lambda o: o.getRoleName() == "text" and o.name == role_name
                        and self.showing(o))
        if box is None:
            self.failures.append(f"{win.name}: no text box {role_name}")
            return
        box.queryEditableText().setTextContents(text)

    def check(self, win, where):
        """Every focusable control that shows has a name."""
        nameless = []

        def visit(obj, path):
            for child in obj:
                if child is None:
                    continue
                state = child.getState()
                here = path + "/" + child.getRoleName()
                # The cells of a list or table are its data: an empty one says nothing.
                if (state.contains(self.at.STATE_FOCUSABLE) and state.contains(self.at.STATE_SHOWING)
                        and not child.name.strip() and child.getRoleName() not in DATA):
                    nameless.append(here)
                visit(child, here)

        if win is None:
            return
        visit(win, "")
        self.failures.extend(f"{where}: nameless {p}" for p in nameless)
        print(f"{where}: {'ok' if not nameless else len(nameless)}", flush=True)

    # The walks.
    def task_menu(self, item, title):
        """The task menu, then one of its items by selection and OK."""
        process, menu = self.launch("Veilmark", [], "実行する作業の選択",
                                    ini="[Setting.Menu]\nNoShowMenu=0\n")
        if menu is None:
            self.stop(process)
            return None, None
        if not self.menu_checked:
            self.check(menu, "task menu")
            self.menu_checked = True
        items = self.find(menu, lambda o: o.getRoleName() == "list")
        row = items.getChildAtIndex(item)
        self.act(row)  # selects the item
        self.wait_for(lambda: self.has(row, self.at.STATE_SELECTED))
        self.press(menu, "push button", "OK")
        return process, self.window(process, title)

    def tag_wizard(self):
        process, wizard = self.task_menu(0, "メール送信タグの作成")
        if wizard is not None:
            for page in (0, 1, 2, 3, 4, 5, 6, 8):  # the building page passes within one event
                self.check(wizard, f"tag wizard page {page}")
                checked = lambda name: lambda: self.has(  # noqa: E731
                    self.control(wizard, "radio button", name), self.at.STATE_CHECKED)
                if page == 1:
                    self.press(wizard, "radio button", "ファイルとして保存", checked("ファイルとして保存"))
                    self.check(wizard, "tag wizard page 1, saving")
                    self.type_into(wizard, "保存先(P)", tempfile.gettempdir())
                    self.type_into(wizard, "ファイル名(F)", "tag.htm")
                elif page == 2:
                    self.type_into(wizard, "送信先メールアドレス", "o'brien@example.com")
                elif page == 4:
                    text_style = "任意の文章を表示(HTMLタグを含まない)"
                    self.press(wizard, "radio button", text_style, checked(text_style))
                elif page == 5:
                    self.type_into(wizard, "表示する文章", "\"A\" & <b>B</b>")
                shown = self.heading(wizard)
                turned = lambda: self.heading(wizard) not in (shown, "作成中...")  # noqa: E731
                if page < 8 and not self.press(wizard, "push button", "次へ", turned):
                    break
            if self.heading(wizard) != "作成が完了しました":
                self.failures.append(f"tag wizard: ended on {self.heading(wizard)!r}")
        self.stop(process)

    def risk_checker(self, page_path):
        """The risk checker on a page with an address, page by page to the repaired copy
        (written over the page, a copy made for the walk)."""
        process, win = self.launch("Veilmark", [page_path], "HTML リスク チェッカー")
        if win is not None:
            working = ("スキャン中...", "修正作業中...")
            for step in range(8):
                where = f"risk checker, {self.heading(win) or 'page ' + str(step)}"
                self.check(win, where)
                if self.heading(win) == "作業完了！":
                    break
                if self.heading(win) == "保存先の設定":
                    overwrite = "元のファイルに上書きする"
                    self.press(win, "check box", overwrite,
                               lambda: self.has(self.control(win, "check box", overwrite),
                                                self.at.STATE_CHECKED))
                shown = self.heading(win)
                turned = lambda: self.heading(win) not in (shown, "") + working  # noqa: E731
                if not self.press(win, "push button", "次へ", turned):
                    break
            if self.heading(win) != "作業完了！":
                self.failures.append(f"risk checker: ended on {self.heading(win)!r}")
        self.stop(process)

    def modal_from_menu(self, item, title, where):
        process, win = self.task_menu(item, title)
        self.check(win, where)
        self.stop(process)

    def single(self, program, args, title, where, ini=""):
        process, win = self.launch(program, args, title, ini)
        self.check(win, where)
        self.stop(process)

    def run(self):
        self.tag_wizard()
        self.modal_from_menu(3, "ページ全体の符号化", "page encoding window")
        self.modal_from_menu(5, "このソフトについて", "tutorial")
        self.modal_from_menu(6, "バージョン情報", "about box")
        self.modal_from_menu(7, "設定", "settings window")
        self.single("Veilmark", [], "Veilmark", "main window")
        page = os.path.join(tempfile.mkdtemp(prefix="page."), "page.htm")
        with open(page, "w") as f:
            f.write("<p>info@example.jp</p>\n")
        self.risk_checker(page)
        self.single("Veilmark", ["/B"], "Veilmark", "agent")
        self.single("Foldwrap", [], "", "Foldwrap")
        self.single("Mailshade", [], "", "Mailshade")
        self.single("Typepick", [], "", "Typepick")
        for process in self.processes:
            self.stop(process)
        for line in self.failures:
            print(f"FAIL {line}")
        return 1 if self.failures else 0


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    bin_folder = os.path.abspath(sys.argv[1])
    if not os.environ.get(INSIDE):
        return outer(bin_folder)
    return Walk(bin_folder).run()


if __name__ == "__main__":
    sys.exit(main())
