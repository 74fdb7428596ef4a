"""Debian's Chromium, through its ChromeDriver and Selenium."""

import os

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

from webdriver_engine import WebDriverEngine


class Engine(WebDriverEngine):
    def __init__(self, work, env, options):
        chrome = webdriver.ChromeOptions()
        chrome.binary_location = "/usr/bin/chromium"
        width, height = options["window"]
        for arg in ("--no-first-run", "--no-default-browser-check",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-default-apps", "--disable-extensions", "--disable-sync",
                    "--mute-audio", "--hide-scrollbars", "--enable-unsafe-swiftshader",
                    "--force-device-scale-factor=1", "--use-angle=swiftshader", "--disable-gpu-compositing", "--window-position=0,0",
                    f"--window-size={width},{height}", "--user-data-dir=" + work + "/profile"):
            chrome.add_argument(arg)
        if options["kiosk"]:
            chrome.add_argument("--start-fullscreen")
        # Chromium's sandbox needs a user of its own; root has none.
        if os.geteuid() == 0:
            chrome.add_argument("--no-sandbox")
        # No bar saying that it is driven: a person's Chromium has none.
        chrome.add_experimental_option("excludeSwitches", ["enable-automation"])
        chrome.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service("/usr/bin/chromedriver", log_path=work + "/chromedriver.log", env=env)
        self.driver = webdriver.Chrome(service=service, options=chrome)
        if options["touch"]:
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                        {"enabled": True, "maxTouchPoints": 1})
        if options["phone"]:
            screen_width, screen_height = options["screen"]
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": True,
                "screenWidth": screen_width, "screenHeight": screen_height})
        for source in options["preload"]:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": source})

    # A finger's event, as the screen reports it: its kind (touchStart,
    # touchMove, touchEnd) and the points then down.
    def touch(self, kind, points):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y} for x, y in points]})

    # What the page said since the last call: its console and its
    # uncaught exceptions, which Chromium logs as errors.
    def said(self):
        lines = []
        for entry in self.driver.get_log("browser"):
            text = entry.get("message", "")
            if entry.get("source") == "console-api":
                kind = {"SEVERE": "error", "WARNING": "warning"}.get(entry.get("level"), "log")
                lines.append(f"console.{kind}: {text}")
            else:
                lines.append(f"log.{entry.get('level', 'INFO').lower()}: {text}")
        return lines
