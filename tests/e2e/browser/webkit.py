"""WebKitGTK's MiniBrowser, through WebKitWebDriver and Selenium."""

import glob
import os

from selenium import webdriver

from webdriver_engine import WebDriverEngine

CONSOLE = "CONSOLE "


class Engine(WebDriverEngine):
    def __init__(self, work, env, options):
        browser = webdriver.WebKitGTKOptions()
        found = glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")
        if not found:
            raise RuntimeError("no MiniBrowser (webkit2gtk-driver)")
        browser.binary_location = found[0]
        # What the page logs, on MiniBrowser's standard output, which the
        # driver's log takes.
        browser.add_argument("--automation")
        browser.add_argument("--enable-write-console-messages-to-stdout=true")
        if options["kiosk"]:
            browser.add_argument("--full-screen")
        if options["preload"]:
            raise RuntimeError("WebKitWebDriver runs no script before the page's own")
        self.log = work + "/webkitwebdriver.log"
        self.read = 0
        saved = dict(os.environ)
        os.environ.clear()
        os.environ.update(env)
        try:
            self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver",
                                              options=browser, service_log_path=self.log)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        if not options["kiosk"]:
            width, height = options["window"]
            self.driver.set_window_rect(0, 0, width, height)

    # What the page said since the last call: "CONSOLE LOG message",
    # "CONSOLE JS ERROR ..." lines among the driver's own.
    def said(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            log.seek(self.read)
            text = log.read()
        complete = text.rfind("\n") + 1
        self.read += len(text[:complete].encode("utf-8", errors="replace"))
        lines = []
        for line in text[:complete].splitlines():
            if line.startswith(CONSOLE):
                kind, _, message = line[len(CONSOLE):].partition(" ")
                lines.append(f"console.{kind.lower()}: {message}")
        return lines
