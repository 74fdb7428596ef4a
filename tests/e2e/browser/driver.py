#!/usr/bin/python3
"""A web page in a browser of its own, as a person opens it: for the
end-to-end tests in a browser and for bench/fps.

It starts an X server of its own (Xvfb) with a window manager (openbox), on
a screen of the given size; serves the page's folder on 127.0.0.1 with
python3 -m http.server, as the README tells a user to; opens the page in a
window of the browser that QUORVANE_BROWSER names (chromium, firefox or
webkit: the module of that name beside this file), its page area of the
given size, or the browser in its own full screen where that is the
screen's size; and drives it as a person does, through the X server: the
pointer, the wheel and the keys. What the page says (its console, uncaught
exceptions) it prints as it comes, each line as "console.TYPE: ..." or
"exception: ..."; every line of its own starts with "driver: ".

Usage: driver.py PAGE [OPTION...]
PAGE is the index.html of an unpacked web archive. Options:
  --window=WxH           the page area's size in a window (1366x768)
  --screen=WxH           the screen's size (1366x768)
  --from-file            the page opened as a file (file://), not served
  --without-webassembly  WebAssembly taken away from the page, as a browser
                         without it has it
  --refuse-full-screen   full screen refused until the first click or key
                         has ended, as Firefox refuses it at the first click
                         in a window that it has not focused
  --touch                a touch screen: the page gets touch events (with
                         chromium only, through the DevTools protocol)
  --phone                a phone, its screen --screen, held upright or on its
                         side: a touch screen, and Chromium's mobile device
                         emulation (its windows are at least 500 wide)
Both run a script before the page's own, which WebKitWebDriver cannot: with
webkit, either is a failure. Firefox is driven through puppeteer-core, which
QUORVANE_NODE_PREFIX has installed (the tests' build does).
Commands, one a line on standard input; after each it prints "driver: done"
and the command ("driver: failed" and why, where it could not be done):
  state           the page as a person sees it, as one line of JSON:
                  "driver: state {...}": its title; the canvas's place and
                  size on the page and its own width and height; at how many
                  points of a grid over the page something else is seen;
                  whether it is full screen; its text
  move X Y        puts the pointer at X,Y of the page area
  key COMBO       presses and releases keys, in xdotool's names
  keydown KEY     presses a key, or keyup KEY releases it
  click N         presses and releases mouse button N (1, 2, 3)
  tap X Y         a finger down and up at X,Y of the page area (--touch)
  drag X Y X2 Y2  a finger down at X,Y, moved to X2,Y2 in ten steps, and up
  wheel N         turns the wheel N notches (down; up where N < 0)
  leave           leaves full screen
  shot PATH       writes what the page area shows to PATH, as PNG
  flood on|off    starts or stops the pointer flood (pointer_flood.h); says
                  "driver: sent N" motion events when it stops
  count SECONDS   counts the frames that the page hands the browser to show
                  for that long: "driver: frames N SECONDS"
Once the page says that the program has ended ("Quorvane ended (status
N)"), it stops the flood, saying how many it sent, watches the page half a
second more, says so if it has not left full screen, and ends with N; with
125 when the browser or the page fails. It says so too where the page's
words are not whole and centred. Everything it starts lives in a directory
of its own in XDG_RUNTIME_DIR (or /tmp), and goes when it ends, also on
SIGTERM, SIGINT or SIGHUP.
"""

import importlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from process_groups import end_groups

BROWSER_FAILED = 125
HERE = os.path.dirname(os.path.abspath(__file__))

# The pointer flood, as pointer_flood.h has it: each millisecond four motion
# events along a diagonal stroke, every fifth one a wheel notch, up and down
# in turn.
MOTIONS_PER_TICK = 4
NOTCH_EVERY = 5

# What the page shows a person, read in the page.
STATE = """({
    title: document.title,
    canvas: (c => c ? [c.getBoundingClientRect().x, c.getBoundingClientRect().y,
                       c.getBoundingClientRect().width, c.getBoundingClientRect().height,
                       c.width, c.height] : null)(document.querySelector("canvas")),
    covered: (c => {
        let points = 0;
        for (let x = 1; x < innerWidth; x += 97)
            for (let y = 1; y < innerHeight; y += 89)
                points += document.elementFromPoint(x, y) !== c;
        return points;
    })(document.querySelector("canvas")),
    fullscreen: !!(document.fullscreenElement || document.webkitFullscreenElement),
    text: document.body ? document.body.innerText.trim() : "",
    area: [innerWidth, innerHeight],
    focused: document.hasFocus()
})"""

# Where the page's words are not whole, each line on one line, and centred
# in the page area: how they lie.
WORDS_ASKEW = """(() => {
    const p = [...document.querySelectorAll("p")].find(p => p.innerText.trim());
    if (!p) return "";
    const box = p.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(p);
    const lines = p.innerText.trim().split("\\n").length;
    const rows = new Set([...range.getClientRects()].map(r => Math.round(r.top))).size;
    const whole = box.left >= 0 && box.top >= 0 && box.right <= innerWidth &&
                  box.bottom <= innerHeight && rows === lines;
    const centred = Math.abs(box.left + box.right - innerWidth) < 2 &&
                    Math.abs(box.top + box.bottom - innerHeight) < 2;
    return whole && centred ? "" : `${lines} lines in ${rows} rows at ` +
        `${box.left},${box.top} ${box.width}x${box.height} in ${innerWidth}x${innerHeight}`;
})()"""

# Where the page area lies on the screen, from the last pointer event that
# the page saw.
WATCH_POINTER = """(() => {
    if (window.driverOrigin === undefined) {
        window.driverOrigin = null;
        addEventListener("mousemove", e => {
            window.driverOrigin = [e.screenX - e.clientX, e.screenY - e.clientY];
        }, true);
    }
    return window.driverOrigin;
})()"""

# Frames that the page hands the browser to show: its WebGL draws and its
# 2-D canvas's images, counted from the first call on.
COUNT_FRAMES = """(() => {
    if (window.framesCounted === undefined) {
        window.framesCounted = 0;
        const wrap = (proto, name) => {
            const drawn = proto[name];
            proto[name] = function () { window.framesCounted++; return drawn.apply(this, arguments); };
        };
        for (const gl of [window.WebGLRenderingContext, window.WebGL2RenderingContext])
            if (gl) { wrap(gl.prototype, "drawArrays"); wrap(gl.prototype, "drawElements"); }
        wrap(CanvasRenderingContext2D.prototype, "putImageData");
    }
    return [window.framesCounted, performance.now()];
})()"""

# Scripts run before the page's own, for the options that take something
# from the browser.
WITHOUT_WEBASSEMBLY = "delete window.WebAssembly;"
REFUSE_FULL_SCREEN = """(() => {
    const asked = Element.prototype.requestFullscreen;
    let refusing = true;
    for (const type of ["mouseup", "keyup"])
        addEventListener(type, () => setTimeout(() => { refusing = false; }), true);
    Element.prototype.requestFullscreen = function (options) {
        return refusing ? Promise.reject(new TypeError("Full screen request denied"))
                        : asked.call(this, options);
    };
})();"""

# openbox with no keys of its own (its defaults take Alt+Escape and Alt+F4,
# which the tests press), a click focusing a window as on any desktop.
OPENBOX = """<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard/>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""

printing = threading.Lock()


def say(line):
    with printing:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Failed(Exception):
    """The browser or the page could not be brought up or driven."""


def size(text):
    match = re.fullmatch(r"(\d+)x(\d+)", text)
    if not match:
        raise ValueError(text)
    return int(match.group(1)), int(match.group(2))


def until(what, seconds, step=0.05):
    """what() once it is true, or None after that many seconds."""
    end = time.monotonic() + seconds
    while True:
        got = what()
        if got or time.monotonic() > end:
            return got
        time.sleep(step)


class Desktop:
    """An X server and a window manager of the driver's own, on a screen of
    that size; its input through xdotool."""

    def __init__(self, work, width, height):
        self.procs = []
        read, write = os.pipe()
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True))
        os.close(write)
        with os.fdopen(read) as told:
            ready, _, _ = select.select([told], [], [], 20)
            number = told.readline().strip() if ready else ""
        if not number:
            raise Failed("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=work,
                        WAYLAND_DISPLAY="", DBUS_SESSION_BUS_ADDRESS="", HOME=work,
                        XDG_CONFIG_HOME=work + "/config", XDG_CACHE_HOME=work + "/cache")
        with open(work + "/openbox.xml", "w", encoding="utf-8") as config:
            config.write(OPENBOX)
        self.procs.append(subprocess.Popen(["openbox", "--config-file", work + "/openbox.xml"],
                                           env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True))
        if not until(self.wm_ready, 20):
            raise Failed("openbox did not start")

    def wm_ready(self):
        done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                              capture_output=True, text=True, check=False)
        return "window id" in done.stdout

    def run(self, *args, check=True):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                              text=True, timeout=20, check=False)
        if done.returncode != 0:
            if check:
                raise Failed("xdotool " + " ".join(map(str, args)) + ": " + done.stderr.strip())
            return None
        return done.stdout

    def end(self):
        end_groups(self.procs)


class Server:
    """The page's folder served on 127.0.0.1, on a port that it picks."""

    def __init__(self, folder):
        self.proc = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
             "--directory", folder, "0"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        line = self.proc.stdout.readline() if ready else ""
        match = re.search(r"port (\d+)", line)
        if not match:
            self.end()
            raise Failed("python3 -m http.server said " + repr(line))
        self.port = int(match.group(1))
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()

    def end(self):
        end_groups([self.proc])


class Driver:
    def __init__(self, engine, desktop, options):
        self.engine = engine
        self.desktop = desktop
        self.options = options
        self.origin = None
        self.flooding = None
        self.lock = threading.Lock()

    def evaluate(self, expression):
        with self.lock:
            return self.engine.evaluate(expression)

    def state(self):
        return self.evaluate(STATE)

    # The page area in a window of the asked size: the browser's window made
    # larger by what its own bars take; of the screen's size, the browser is
    # in its own full screen (the engine starts it so), as on a kiosk. The
    # window focused, as one that a person has just opened is.
    def fit_window(self):
        width, height = self.options["window"]
        window = self.desktop.run("getactivewindow").strip()
        if self.options["kiosk"]:
            # The browser's own full screen takes a moment to come.
            until(lambda: self.state()["area"] == [width, height], 5)
        for _ in range(4):
            area = self.state()["area"]
            if area == [width, height]:
                self.desktop.run("windowactivate", "--sync", window)
                self.desktop.run("windowfocus", window)
                until(lambda: self.evaluate("document.hasFocus()"), 5)
                return
            shape = self.geometry(window)
            self.desktop.run("windowsize", "--sync", window, shape["WIDTH"] + width - area[0],
                             shape["HEIGHT"] + height - area[1])
            self.desktop.run("windowmove", "--sync", window, 0, 0)
            until(lambda: self.state()["area"] != area, 5)
        raise Failed(f"the page area is {self.state()['area']}, not {width}x{height}")

    def geometry(self, window):
        return {key: int(value) for key, value in
                (line.split("=") for line in
                 self.desktop.run("getwindowgeometry", "--shell", window).split())}

    # Where the page area lies on the screen: (0, 0) in full screen; in a
    # window, learnt from a pointer move over its middle.
    def place(self):
        if self.state()["fullscreen"]:
            return (0, 0)
        if self.origin is None:
            self.evaluate(WATCH_POINTER)
            window = self.desktop.run("getactivewindow").strip()
            shape = self.geometry(window)
            width, height = self.options["window"]
            middle = (shape["X"] + shape["WIDTH"] // 2, shape["Y"] + shape["HEIGHT"] - height // 2)
            # Two moves, for the page to see one wherever the pointer was.
            self.desktop.run("mousemove", middle[0] + 1, middle[1], "mousemove", *middle)
            self.origin = until(lambda: self.evaluate(WATCH_POINTER), 5)
            if not self.origin:
                raise Failed("the page saw no pointer move")
        return tuple(self.origin)

    def move(self, x, y):
        left, top = self.place()
        self.desktop.run("mousemove", left + x, top + y)

    def key(self, verb, keys):
        self.desktop.run(verb, keys)

    def click(self, button):
        if button not in (1, 2, 3):
            raise Failed(f"no mouse button {button}")
        self.desktop.run("click", button)

    def touch(self, kind, points):
        if not self.options["touch"]:
            raise Failed("no touch screen (--touch)")
        self.engine.touch(kind, points)

    def tap(self, x, y):
        self.touch("touchStart", [(x, y)])
        self.touch("touchEnd", [])

    def drag(self, x, y, x2, y2):
        self.touch("touchStart", [(x, y)])
        for step in range(1, 11):
            self.touch("touchMove", [(x + (x2 - x) * step // 10, y + (y2 - y) * step // 10)])
        self.touch("touchEnd", [])

    def wheel(self, notches):
        self.desktop.run("click", "--repeat", abs(notches), "--delay", 20,
                         5 if notches > 0 else 4)

    def leave(self):
        self.evaluate("document.exitFullscreen()")

    def shot(self, path):
        with self.lock:
            self.engine.screenshot(path)

    # The pointer flood, from a thread of its own, for at most 30 seconds:
    # a batch of ticks at a time through one xdotool.
    def flood(self, on):
        if on and self.flooding is None:
            self.sent = 0
            self.flooding = threading.Event()
            self.flood_thread = threading.Thread(target=self.flood_on, daemon=True)
            self.flood_thread.start()
        elif not on and self.flooding is not None:
            self.flooding.set()
            self.flood_thread.join()
            self.flooding = None
            say(f"driver: sent {self.sent}")

    def flood_on(self):
        left, top = self.place()
        start = time.monotonic()
        tick = 0
        while not self.flooding.is_set() and time.monotonic() - start < 30:
            batch = []
            for _ in range(20):
                for _ in range(MOTIONS_PER_TICK):
                    along = self.sent % 400
                    batch += ["mousemove", left + 300 + 2 * along, top + 600 - along]
                    self.sent += 1
                if tick % NOTCH_EVERY == 0:
                    button = 4 if tick % (2 * NOTCH_EVERY) == 0 else 5
                    batch += ["mousedown", button, "mouseup", button]
                tick += 1
            self.desktop.run(*batch, check=False)
            delay = start + tick / 1000 - time.monotonic()
            if delay > 0:
                time.sleep(delay)

    def count(self, seconds):
        before = self.evaluate(COUNT_FRAMES)
        time.sleep(seconds)
        after = self.evaluate(COUNT_FRAMES)
        return after[0] - before[0], (after[1] - before[1]) / 1000

    def command(self, line):
        words = line.split()
        verb, args = (words[0], words[1:]) if words else ("", [])
        if verb == "state" and not args:
            say("driver: state " + json.dumps(self.state(), separators=(",", ":")))
        elif verb == "move" and len(args) == 2:
            self.move(int(args[0]), int(args[1]))
        elif verb in ("key", "keydown", "keyup") and len(args) == 1:
            self.key(verb, args[0])
        elif verb == "click" and len(args) == 1:
            self.click(int(args[0]))
        elif verb == "tap" and len(args) == 2:
            self.tap(*map(int, args))
        elif verb == "drag" and len(args) == 4:
            self.drag(*map(int, args))
        elif verb == "wheel" and len(args) == 1:
            self.wheel(int(args[0]))
        elif verb == "leave" and not args:
            self.leave()
        elif verb == "shot" and len(args) == 1:
            self.shot(args[0])
        elif verb == "flood" and args in (["on"], ["off"]):
            self.flood(args[0] == "on")
        elif verb == "count" and len(args) == 1:
            frames, took = self.count(float(args[0]))
            say(f"driver: frames {frames} {took:.6f}")
        else:
            return False
        return True

    # The program's status once the page says that it has ended.
    def ended(self):
        text = self.state()["text"]
        status = None
        match = re.search(r"Quorvane ended \(status (-?\d+)\)", text)
        if match:
            status = int(match.group(1))
        elif any(failed in text for failed in ("Quorvane stopped", "Quorvane could not be loaded",
                                               "Quorvane needs", "Quorvane cannot run")):
            say("driver: " + text)
            status = BROWSER_FAILED
        if status is not None:
            askew = self.evaluate(WORDS_ASKEW)
            if askew:
                say("page: its words not whole and centred: " + askew)
        return status


def parse(argv):
    options = {"window": (1366, 768), "screen": (1366, 768), "file": False, "preload": [],
               "touch": False, "phone": False}
    if not argv:
        raise ValueError("no page")
    for option in argv[1:]:
        name, _, value = option.partition("=")
        if name in ("--window", "--screen") and value:
            options[name[2:]] = size(value)
        elif option == "--from-file":
            options["file"] = True
        elif option == "--without-webassembly":
            options["preload"].append(WITHOUT_WEBASSEMBLY)
        elif option == "--refuse-full-screen":
            options["preload"].append(REFUSE_FULL_SCREEN)
        elif option == "--touch":
            options["touch"] = True
        elif option == "--phone":
            options["touch"] = options["phone"] = True
        else:
            raise ValueError(option)
    options["kiosk"] = options["window"] == options["screen"]
    return os.path.abspath(argv[0]), options


def drive(driver):
    """Commands from standard input as they come, until the program ends."""
    said = ""
    stdin = sys.stdin.fileno()
    open_ = True
    while True:
        if open_ and "\n" not in said:
            ready, _, _ = select.select([stdin], [], [], 0.05)
            if ready:
                got = os.read(stdin, 4096).decode()
                open_ = bool(got)
                said += got
        if "\n" in said or (not open_ and said):
            line, _, said = said.partition("\n")
            try:
                known = driver.command(line)
                say(("driver: done " if known else "driver: unknown ") + line)
            except Exception as error:  # pylint: disable=broad-except
                say(f"driver: failed {line}: {error}")
        for line in driver.engine.said():
            say(line)
        status = driver.ended()
        if status is not None:
            driver.flood(False)
            time.sleep(0.5)
            for line in driver.engine.said():
                say(line)
            if driver.state()["fullscreen"]:
                say("page: still in full screen after the program's end")
            return status


def main(argv):
    try:
        page, options = parse(argv)
    except ValueError as error:
        print(f"usage: driver.py PAGE [OPTION...] ({error})", file=sys.stderr)
        return 2
    name = os.environ.get("QUORVANE_BROWSER", "chromium")
    sys.path.insert(0, HERE)
    engine_module = importlib.import_module(name)
    work = tempfile.mkdtemp(prefix=name + "-", dir=os.environ.get("XDG_RUNTIME_DIR") or "/tmp")
    os.chmod(work, 0o700)
    ending = []

    def end_all(*_):
        for end in reversed(ending):
            try:
                end()
            except Exception:  # pylint: disable=broad-except
                pass
        ending.clear()
        shutil.rmtree(work, ignore_errors=True)

    def on_signal(number, _frame):
        end_all()
        os._exit(128 + number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    try:
        desktop = Desktop(work, *options["screen"])
        ending.append(desktop.end)
        server = Server(os.path.dirname(page))
        ending.append(server.end)
        url = ("file://" + page if options["file"] else
               f"http://127.0.0.1:{server.port}/{os.path.basename(page)}")
        engine = engine_module.Engine(work, desktop.env, options)
        ending.append(engine.quit)
        if options["touch"] and not hasattr(engine, "touch"):
            raise Failed(f"no touch screen with {name}")
        driver = Driver(engine, desktop, options)
        engine.open(url)
        for line in engine.said():
            say(line)
        until(lambda: driver.state()["title"], 20)
        driver.fit_window()
        say("driver: ready")
        return drive(driver)
    except Exception as error:  # pylint: disable=broad-except
        say(f"driver: {error}")
        return BROWSER_FAILED
    finally:
        end_all()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
