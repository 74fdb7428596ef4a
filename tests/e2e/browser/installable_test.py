#!/usr/bin/python3
"""The web page as an app: installable, running with the network gone once
it has been loaded, and taking a new archive's files at the next load while
the server answers.

Usage: installable_test.py PAGE
PAGE is the index.html of an unpacked web archive. Its folder is served with
python3's http.server on 127.0.0.1 and opened in a headless Chromium through
chromedriver; then the server is stopped and the page reloaded, and a changed
copy of the folder is served on the same port and the page reloaded again.
"""

import importlib.util
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

from process_groups import end_groups

WAIT = 30  # seconds, for anything that is waited for
CHROMEDRIVER = "/usr/bin/chromedriver"
MARKER = "installable-test-marker"


class Failure(Exception):
    pass


def wait_for(what, probe, good=bool):
    """Polls PROBE until what it gives is GOOD, for WAIT seconds at most;
    fails saying WHAT and the last thing PROBE gave."""
    deadline = time.monotonic() + WAIT
    while True:
        seen = probe()
        if good(seen):
            return seen
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {WAIT} s; last seen {seen!r}")
        time.sleep(0.2)


class Server:
    """python3 -m http.server on 127.0.0.1 serving FOLDER, on PORT (0: any
    free one, read from what it prints); what it logs is kept in LOG."""

    def __init__(self, folder, port, log):
        self.log = log
        with open(log, "ab") as out:
            self.process = subprocess.Popen(
                [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
                 "--directory", folder, str(port)],
                stdout=subprocess.PIPE, stderr=out, stdin=subprocess.DEVNULL)
        try:
            self.port = self.announced()
        except Failure:
            self.stop()
            raise

    def announced(self):
        """The port that the server says that it serves on."""
        line = b""
        deadline = time.monotonic() + WAIT
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise Failure(f"http.server: no word within {WAIT} s: {line!r}")
            got = os.read(self.process.stdout.fileno(), 1)
            if not got:
                raise Failure(f"http.server ended: {line!r}; {self.tail()}")
            line += got
        words = line.decode().split()
        if "port" not in words:
            raise Failure(f"http.server said {line!r}")
        return int(words[words.index("port") + 1])

    def tail(self):
        with open(self.log, errors="replace") as log:
            return " | ".join(log.read().splitlines()[-4:])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def refused(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


def chromium(profile, services):
    # Imported here, so that a missing selenium is said as such.
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or ""
    for argument in ["--headless", "--disable-background-networking",
                     "--disable-component-update", "--no-first-run",
                     f"--user-data-dir={profile}", "--enable-unsafe-swiftshader",
                     "--window-size=1366,768", "--screen-info={1366x768}",
                     "--force-device-scale-factor=1"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # chromedriver in a session of its own, with Chromium and every process
    # of it, for all of them to be ended at the end whatever happens.
    services.append(Service(CHROMEDRIVER, popen_kw={"start_new_session": True}))
    driver = webdriver.Chrome(service=services[-1], options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


# The page as a person sees it, and whether the worker controls it.
STATE = """
const canvas = document.getElementById("canvas");
const message = document.getElementById("message");
return {
  title: document.title,
  canvas: canvas && !canvas.hidden ? [canvas.width, canvas.height] : null,
  message: message && !message.hidden ? message.textContent : "",
  controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
  marked: {
    page: new XMLSerializer().serializeToString(document).includes(arguments[0]),
    program: self.installableTestMarker === arguments[0],
  },
};
"""


def state(driver):
    return driver.execute_script(STATE, MARKER)


def running(driver, what):
    """Waits for the page to run its program: captioned, its canvas the
    frame's size, no word of its own."""
    return wait_for(f"{what}: the program running", lambda: state(driver),
                    lambda seen: seen["title"] == "Quorvane" and seen["canvas"] == [1366, 768]
                    and not seen["message"])


def check_installable(driver):
    manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
    if not manifest.get("url", "").endswith("/quorvane.webmanifest") or manifest.get("errors"):
        raise Failure(f"the manifest: {manifest.get('url')!r}, errors {manifest.get('errors')}")
    wait_for("the worker controlling the page", lambda: state(driver)["controlled"])
    errors = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
    if errors.get("installabilityErrors") != []:
        raise Failure(f"not installable: {errors}")


def marked_copy(folder, copy):
    """A copy of FOLDER as a new archive would be: the page and the program
    changed, each in a way that the page can tell."""
    shutil.copytree(folder, copy)
    with open(os.path.join(copy, "index.html"), "a") as page:
        page.write(f"<!-- {MARKER} -->\n")
    with open(os.path.join(copy, "quorvane.js"), "a") as program:
        program.write(f'\nself.installableTestMarker = "{MARKER}";\n')


def run(page, temp):
    folder = os.path.dirname(os.path.abspath(page))
    log = os.path.join(temp, "http.log")
    servers = []
    services = []
    driver = None
    try:
        servers.append(Server(folder, 0, log))
        port = servers[-1].port
        driver = chromium(os.path.join(temp, "profile"), services)
        driver.get(f"http://127.0.0.1:{port}/")
        running(driver, "served")
        check_installable(driver)

        servers[-1].stop()
        wait_for(f"port {port} closed", lambda: refused(port))
        driver.refresh()
        seen = running(driver, "offline")
        if any(seen["marked"].values()):
            raise Failure(f"offline: marked before any change: {seen}")

        marked_copy(folder, os.path.join(temp, "new"))
        servers.append(Server(os.path.join(temp, "new"), port, log))
        for how in ["a new archive served", "offline after it"]:
            if how.startswith("offline"):
                servers[-1].stop()
                wait_for(f"port {port} closed", lambda: refused(port))
            driver.refresh()
            seen = running(driver, how)
            stale = [name for name, new in seen["marked"].items() if not new]
            if stale:
                raise Failure(f"{how}: the old {' and '.join(stale)}: {seen}")
    except Failure as failure:
        print(f"installable_test: {failure}")
        print(f"installable_test: the server's last lines: {servers[-1].tail() if servers else ''}")
        return 1
    finally:
        if driver:
            try:
                driver.quit()
            except Exception as error:  # what is left of it is ended below
                print(f"installable_test: quitting Chromium: {error}")
        end_groups([getattr(service, "process", None) for service in services])
        for server in servers:
            server.stop()
    print("installable_test: installable, offline and updated as it should")
    return 0


def main():
    if len(sys.argv) != 2:
        print("usage: installable_test.py PAGE", file=sys.stderr)
        return 2
    missing = [tool for tool in ["chromium", CHROMEDRIVER] if not shutil.which(tool)]
    if importlib.util.find_spec("selenium") is None:
        missing.append("python3-selenium")
    if missing:
        print(f"installable_test: lacking {', '.join(missing)}")
        return 1
    with tempfile.TemporaryDirectory(prefix="installable-test.") as temp:
        try:
            return run(sys.argv[1], temp)
        except Exception as error:  # selenium's and the browser's, in a few lines
            said = "".join(traceback.format_exception_only(error)).strip().splitlines()
            print("installable_test: " + "\n  ".join(said[:4]))
            return 1


if __name__ == "__main__":
    sys.exit(main())
