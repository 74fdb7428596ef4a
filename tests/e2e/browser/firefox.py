"""Firefox ESR, started as a person starts it, with a new profile, and
driven through the WebDriver BiDi that it serves itself, by puppeteer-core
from npm (package.json and its lock beside this file, which
QUORVANE_NODE_PREFIX has installed): firefox.mjs."""

import json
import os
import queue
import re
import select
import subprocess
import threading

from process_groups import end_groups

HERE = os.path.dirname(os.path.abspath(__file__))

# A new profile's first-run pages, reports and updates left out, and full
# screen entered and left at once, without its fade.
PREFERENCES = {
    "browser.aboutwelcome.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.sessionstore.resume_from_crash": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "full-screen-api.transition-duration.enter": "0 0",
    "full-screen-api.transition-duration.leave": "0 0",
}


class Engine:
    def __init__(self, work, env, options):
        prefix = os.environ.get("QUORVANE_NODE_PREFIX", "")
        if not os.path.isdir(prefix + "/node_modules/puppeteer-core"):
            raise RuntimeError(f"no puppeteer-core in QUORVANE_NODE_PREFIX ({prefix!r})")
        profile = work + "/profile"
        os.mkdir(profile)
        with open(profile + "/user.js", "w", encoding="utf-8") as prefs:
            for name, value in PREFERENCES.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        width, height = options["window"]
        args = ["/usr/bin/firefox-esr", "--no-remote", "--profile", profile,
                "--remote-debugging-port", "0", "--width", str(width), "--height", str(height)]
        if options["kiosk"]:
            args.append("--kiosk")
        # Opened on an empty page of its own, which has the keys, as a page
        # opened from a link has them: on about:blank the address bar has them.
        # Each process in a group of its own, to end it with its children, and
        # in the driver's session, where bench/fps counts their time.
        self.procs = []
        self.browser = subprocess.Popen(args + ["data:text/html,"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True, process_group=0)
        self.procs.append(self.browser)
        endpoint = self.endpoint()
        self.bridge = subprocess.Popen(["node", HERE + "/firefox.mjs", prefix, endpoint], env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=open(work + "/firefox.log", "w"), text=True,
                                       process_group=0)
        self.procs.append(self.bridge)
        self.replies = queue.Queue()
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()
        for source in options["preload"]:
            self.ask({"preload": source})

    # Where Firefox listens, as it says on its standard error; what else it
    # says there is its own.
    def endpoint(self):
        while True:
            ready, _, _ = select.select([self.browser.stderr], [], [], 30)
            line = self.browser.stderr.readline() if ready else ""
            if not line:
                raise RuntimeError("Firefox did not say where WebDriver BiDi listens")
            match = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if match:
                threading.Thread(target=self.browser.stderr.read, daemon=True).start()
                return match.group(1) + "/session"

    def read(self):
        for line in self.bridge.stdout:
            message = json.loads(line)
            if "said" in message:
                self.lines.put(message["said"])
            else:
                self.replies.put(message)
        self.replies.put({"error": "the Firefox driver has ended"})

    def ask(self, request):
        self.bridge.stdin.write(json.dumps(request) + "\n")
        self.bridge.stdin.flush()
        try:
            reply = self.replies.get(timeout=60)
        except queue.Empty:
            raise RuntimeError("no answer from Firefox to " + next(iter(request))) from None
        if "error" in reply:
            raise RuntimeError(reply["error"])
        return reply.get("value")

    def open(self, url):
        self.ask({"open": url})

    def evaluate(self, expression):
        return self.ask({"evaluate": expression})

    def screenshot(self, path):
        self.ask({"screenshot": path})

    def said(self):
        lines = []
        while not self.lines.empty():
            lines.append(self.lines.get())
        return lines

    def quit(self):
        end_groups(self.procs)
