// A web page in a headless Chromium of its own, for the end-to-end tests in
// a browser and for bench/fps: it serves the page's folder on 127.0.0.1,
// opens the page in a 1366x768 window on a screen of that size, and drives
// it through the DevTools protocol, over a pipe. What the page says (its
// console, uncaught exceptions, what failed to load) it prints as it comes,
// each line as "console.TYPE: ...", "exception: ..." or "log.LEVEL: ...";
// every line of its own starts with "driver: ".
//
// Usage: browser_driver PAGE [OPTION...]
// PAGE is the index.html of an unpacked web archive. Options:
//   --window=WxH           the window's size (1366x768)
//   --screen=WxH           the screen's size (1366x768)
//   --from-file            the page opened as a file (file://), not served
//   --without-webassembly  WebAssembly taken away from the page, as a
//                          browser without it has it
//   --refuse-full-screen   full screen refused until the first click or key
//                          has ended, as Firefox refuses it at the first
//                          click in a window that it has just opened
// Commands, one a line on standard input; after each it prints
// "driver: done" and the command ("driver: failed" and why, where it could
// not be done):
//   state           the page as a person sees it, as one line of JSON:
//                   "driver: state {...}": its title; the canvas's place and
//                   size on the page and its own width and height; at how
//                   many points of a grid over the window something else is
//                   seen; whether it is full screen; its text
//   move X Y        puts the pointer at X,Y
//   key COMBO       presses and releases a key, with modifiers, in xdotool's
//                   names: shift+Escape, ctrl+c, a, space, Return, alt+F4
//   keydown KEY     presses a key, or keyup KEY releases it
//   click N         presses and releases mouse button N (1, 2, 3)
//   wheel N         turns the wheel N notches (down; up where N < 0)
//   leave           leaves full screen, as the browser's own key for it does
//   shot PATH       writes what the window shows to PATH, as PNG
//   flood on|off    starts or stops the pointer flood (pointer_flood.h); says
//                   "driver: sent N" motion events when it stops
//   count SECONDS   counts the frames that the page hands the browser to show
//                   for that long: "driver: frames N SECONDS"
// Once the page says that the program has ended ("Quorvane ended (status
// N)"), it stops the flood, saying how many it sent, watches the page half a
// second more, says so if it has not left full screen, and ends with N; with
// 125 when Chromium or the page fails. It says so too where the page's words
// are not whole and centred in the window. Chromium's profile is a directory of
// its own in XDG_RUNTIME_DIR (or /tmp); on SIGTERM, SIGINT or SIGHUP it ends
// Chromium and removes the profile before it ends.
#include "pointer_flood.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// How the page is opened (the usage above).
struct Options {
    int windowWidth = 1366;
    int windowHeight = 768;
    int screenWidth = 1366;
    int screenHeight = 768;
    bool fromFile = false;
    bool withoutWebAssembly = false;
    bool refuseFullScreen = false;
};
const int BROWSER_FAILED = 125;

std::mutex printing;

void say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(printing);
    std::cout << line << std::endl;
}

// What goes however the driver ends: Chromium's processes and its profile.
std::atomic<pid_t> chromium{-1};
std::string profile;

void endChromium() {
    const pid_t pid = chromium.exchange(-1);
    if (pid > 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Says why, with the end of what Chromium said, and ends it all.
[[noreturn]] void fail(const std::string& why) {
    say("driver: " + why);
    endChromium();
    std::ifstream log(profile + "/chromium.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) {
        say("driver: chromium: " + lines[i]);
    }
    if (!profile.empty()) {
        std::filesystem::remove_all(profile);
    }
    std::_Exit(BROWSER_FAILED);
}

// The page's folder over HTTP on 127.0.0.1, from a thread of its own.
class Server {
  public:
    explicit Server(std::filesystem::path folder) : folder_(std::move(folder)) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(socket_, 16) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            fail("cannot serve on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    int port() const {
        return port_;
    }

  private:
    void serve() const {
        for (;;) {
            const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                answer(client);
                close(client);
            }
        }
    }

    void answer(int client) const {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<size_t>(got));
        }
        std::istringstream line(request.substr(0, request.find("\r\n")));
        std::string method;
        std::string path;
        line >> method >> path;
        path = path.substr(0, path.find_first_of("?#"));
        const std::filesystem::path file = folder_ / (path == "/" ? "index.html" : path.substr(1));
        std::ifstream in(file, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        std::ostringstream reply;
        if (method != "GET" || path.find("..") != std::string::npos || !in) {
            reply << "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            reply << "HTTP/1.1 200 OK\r\nContent-Type: " << type(file.extension().string())
                  << "\r\nContent-Length: " << body.str().size()
                  << "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
                  << body.str();
        }
        const std::string text = reply.str();
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t wrote =
                send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) {
                return;
            }
            sent += static_cast<size_t>(wrote);
        }
    }

    static std::string type(const std::string& extension) {
        const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                          {".js", "text/javascript"},
                                                          {".wasm", "application/wasm"},
                                                          {".svg", "image/svg+xml"},
                                                          {".txt", "text/plain; charset=utf-8"}};
        const auto known = types.find(extension);
        return known != types.end() ? known->second : "application/octet-stream";
    }

    std::filesystem::path folder_;
    int socket_ = -1;
    int port_ = 0;
};

// Chromium, headless, with the DevTools protocol on a pipe: it reads
// commands from its descriptor 3 and writes replies and events to 4, each
// message JSON ended by a NUL.
class Browser {
  public:
    explicit Browser(const Options& options) {
        int commands[2];
        int replies[2];
        if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
            fail("no pipes for Chromium");
        }
        const std::string log = profile + "/chromium.log";
        std::vector<std::string> argv = {"chromium",
                                         "--headless",
                                         "--remote-debugging-pipe",
                                         "--user-data-dir=" + profile,
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-default-apps",
                                         "--disable-extensions",
                                         "--disable-sync",
                                         "--mute-audio",
                                         "--hide-scrollbars",
                                         "--enable-unsafe-swiftshader",
                                         "--force-device-scale-factor=1",
                                         "--window-size=" + std::to_string(options.windowWidth) +
                                             "," + std::to_string(options.windowHeight),
                                         "about:blank"};
        // Chromium's sandbox needs a user of its own; root has none.
        if (geteuid() == 0) {
            argv.insert(argv.begin() + 1, "--no-sandbox");
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(127);
            }
            setpgid(0, 0);
            dup2(commands[0], 3);
            dup2(replies[1], 4);
            FILE* out = std::fopen(log.c_str(), "w");
            if (out != nullptr) {
                dup2(fileno(out), STDOUT_FILENO);
                dup2(fileno(out), STDERR_FILENO);
            }
            std::vector<char*> args;
            for (std::string& arg : argv) {
                args.push_back(arg.data());
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        chromium = pid;
        close(commands[0]);
        close(replies[1]);
        out_ = commands[1];
        in_ = replies[0];
        reader_ = std::thread([this] { read(); });
    }

    ~Browser() {
        endChromium();
        close(out_);
        close(in_);
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Every event, as it comes, from the reading thread.
    void onEvent(std::function<void(const json&)> handler) {
        const std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
    }

    // Sends a command and waits for its result; an error or no answer within
    // the time is a failure of the whole run.
    json call(const std::string& method, const json& params = json::object(),
              const std::string& session = "") {
        const int id = post(method, params, session, true);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!answered_.wait_for(lock, 30s, [&] { return replies_.count(id) != 0 || closed_; })) {
            fail("no answer from Chromium to " + method);
        }
        if (replies_.count(id) == 0) {
            fail("Chromium has gone (" + method + ")");
        }
        const json reply = std::move(replies_[id]);
        replies_.erase(id);
        if (reply.contains("error")) {
            throw std::runtime_error(method + ": " + reply["error"].value("message", "error"));
        }
        return reply.value("result", json::object());
    }

    // Sends a command without waiting for its result.
    void post(const std::string& method, const json& params, const std::string& session) {
        post(method, params, session, false);
    }

  private:
    int post(const std::string& method, const json& params, const std::string& session,
             bool awaited) {
        const std::lock_guard<std::mutex> lock(writing_);
        const int id = ++lastId_;
        if (!awaited) {
            const std::lock_guard<std::mutex> ignore(mutex_);
            ignored_.insert(id);
        }
        json message = {{"id", id}, {"method", method}, {"params", params}};
        if (!session.empty()) {
            message["sessionId"] = session;
        }
        const std::string text = message.dump() + '\0';
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t wrote = write(out_, text.data() + sent, text.size() - sent);
            if (wrote <= 0) {
                fail("Chromium takes no more commands (" + method + ")");
            }
            sent += static_cast<size_t>(wrote);
        }
        return id;
    }

    void read() {
        std::string pending;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\0')) != std::string::npos;) {
                const json message = json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                take(message);
            }
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        answered_.notify_all();
    }

    void take(const json& message) {
        std::function<void(const json&)> handler;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (message.contains("id")) {
                const int id = message["id"].get<int>();
                if (ignored_.erase(id) == 0) {
                    replies_[id] = message;
                    answered_.notify_all();
                }
                return;
            }
            handler = handler_;
        }
        if (handler && message.contains("method")) {
            handler(message);
        }
    }

    int out_ = -1;
    int in_ = -1;
    std::thread reader_;
    std::mutex writing_;
    int lastId_ = 0;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::map<int, json> replies_;
    std::set<int> ignored_;
    bool closed_ = false;
    std::function<void(const json&)> handler_;
};

// The text of a console message's arguments, as the console shows them.
std::string consoleText(const json& args) {
    std::string text;
    for (const json& arg : args) {
        text += text.empty() ? "" : " ";
        if (arg.contains("value")) {
            text +=
                arg["value"].is_string() ? arg["value"].get<std::string>() : arg["value"].dump();
        } else {
            text += arg.value("description", arg.value("type", ""));
        }
    }
    return text;
}

// What the page says, as the tests read it.
void report(const json& event) {
    const std::string method = event.value("method", "");
    const json& params = event.value("params", json::object());
    if (method == "Runtime.consoleAPICalled") {
        say("console." + params.value("type", "log") + ": " +
            consoleText(params.value("args", json::array())));
    } else if (method == "Runtime.exceptionThrown") {
        const json& details = params.value("exceptionDetails", json::object());
        say("exception: " +
            details.value("/exception/description"_json_pointer, details.value("text", "")));
    } else if (method == "Log.entryAdded") {
        const json& entry = params.value("entry", json::object());
        say("log." + entry.value("level", "info") + ": " + entry.value("text", "") + " " +
            entry.value("url", ""));
    }
}

struct Key {
    const char* name; // xdotool's
    const char* key;  // the DOM's
    const char* code;
    int keyCode;
    int modifier; // its bit among the DevTools modifiers, for a modifier key
};

const Key KEYS[] = {
    {"Escape", "Escape", "Escape", 27, 0},
    {"Return", "Enter", "Enter", 13, 0},
    {"space", " ", "Space", 32, 0},
    {"F4", "F4", "F4", 115, 0},
    {"a", "a", "KeyA", 65, 0},
    {"c", "c", "KeyC", 67, 0},
    {"q", "q", "KeyQ", 81, 0},
    {"alt", "Alt", "AltLeft", 18, 1},
    {"ctrl", "Control", "ControlLeft", 17, 2},
    {"shift", "Shift", "ShiftLeft", 16, 8},
};

const Key* findKey(const std::string& name) {
    for (const Key& key : KEYS) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

class Page {
  public:
    Page(Browser& browser, const std::string& url, const Options& options) : browser_(browser) {
        const json targets = browser_.call("Target.getTargets");
        std::string target;
        for (const json& info : targets.value("targetInfos", json::array())) {
            if (info.value("type", "") == "page") {
                target = info.value("targetId", "");
            }
        }
        if (target.empty()) {
            fail("Chromium opened no page");
        }
        session_ = browser_.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})
                       .value("sessionId", "");
        // A browser makes the page's area the screen in full screen and the
        // window again once it is left; headless, the area stays as the
        // emulation sets it: the driver sets it anew as the page says.
        const auto area = [options](bool fullScreen) {
            return json{{"width", fullScreen ? options.screenWidth : options.windowWidth},
                        {"height", fullScreen ? options.screenHeight : options.windowHeight},
                        {"deviceScaleFactor", 1},
                        {"mobile", false},
                        {"screenWidth", options.screenWidth},
                        {"screenHeight", options.screenHeight}};
        };
        browser_.onEvent([this, area](const json& event) {
            if (event.value("sessionId", "") != session_) {
            } else if (event.value("/params/name"_json_pointer, "") == "driverFullScreen") {
                post("Emulation.setDeviceMetricsOverride",
                     area(event.value("/params/payload"_json_pointer, "") == "1"));
            } else {
                report(event);
            }
        });
        call("Runtime.enable");
        call("Log.enable");
        call("Page.enable");
        call("Emulation.setDeviceMetricsOverride", area(false));
        call("Runtime.addBinding", {{"name", "driverFullScreen"}});
        call("Page.addScriptToEvaluateOnNewDocument",
             {{"source", R"js(addEventListener("fullscreenchange", () =>
                 driverFullScreen(document.fullscreenElement ? "1" : ""), true);)js"}});
        if (options.refuseFullScreen) {
            call("Page.addScriptToEvaluateOnNewDocument", {{"source", R"js((() => {
                     const asked = Element.prototype.requestFullscreen;
                     let refusing = true;
                     for (const type of ["mouseup", "keyup"]) {
                         addEventListener(type, () => setTimeout(() => { refusing = false; }), true);
                     }
                     Element.prototype.requestFullscreen = function (options) {
                         return refusing ? Promise.reject(new TypeError("Full screen request denied"))
                                         : asked.call(this, options);
                     };
                 })();)js"}});
        }
        if (options.withoutWebAssembly) {
            call("Page.addScriptToEvaluateOnNewDocument",
                 {{"source", "delete window.WebAssembly;"}});
        }
        call("Page.navigate", {{"url", url}});
    }

    json call(const std::string& method, const json& params = json::object()) {
        return browser_.call(method, params, session_);
    }
    void post(const std::string& method, const json& params) {
        browser_.post(method, params, session_);
    }

    json evaluate(const std::string& expression) {
        const json result =
            call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        if (result.contains("exceptionDetails")) {
            throw std::runtime_error("the page could not evaluate " + expression);
        }
        return result.value("/result/value"_json_pointer, json());
    }

    json state() {
        return evaluate(R"js(({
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
            fullscreen: document.fullscreenElement !== null,
            text: document.body ? document.body.innerText.trim() : ""
        }))js");
    }

    void move(int x, int y) {
        at_ = {x, y};
        call("Input.dispatchMouseEvent", mouse("mouseMoved"));
    }

    void wheel(int notches) {
        json turn = mouse("mouseWheel");
        turn["deltaX"] = 0;
        turn["deltaY"] = 100 * notches;
        call("Input.dispatchMouseEvent", turn);
    }

    void click(int button) {
        const char* const names[] = {"", "left", "middle", "right"};
        const int masks[] = {0, 1, 4, 2};
        if (button < 1 || button > 3) {
            throw std::runtime_error("no mouse button " + std::to_string(button));
        }
        json down = mouse("mousePressed");
        down["button"] = names[button];
        down["buttons"] = masks[button];
        down["clickCount"] = 1;
        call("Input.dispatchMouseEvent", down);
        json up = down;
        up["type"] = "mouseReleased";
        up["buttons"] = 0;
        call("Input.dispatchMouseEvent", up);
    }

    // A press or release of one key, with the modifiers held now.
    void key(const std::string& name, bool down) {
        const Key* key = findKey(name);
        if (key == nullptr) {
            throw std::runtime_error("no key " + name);
        }
        if (key->modifier != 0 && down) {
            modifiers_ |= key->modifier;
        }
        std::string text;
        if (std::string(key->key).size() == 1) {
            text = (modifiers_ & 8) != 0
                       ? std::string(1, static_cast<char>(
                                            std::toupper(static_cast<unsigned char>(key->key[0]))))
                       : key->key;
        } else if (key->keyCode == 13) {
            text = "\r";
        }
        json event = {{"type", down ? (text.empty() ? "rawKeyDown" : "keyDown") : "keyUp"},
                      {"modifiers", modifiers_},
                      {"key", text.empty() || text == "\r" ? key->key : text},
                      {"code", key->code},
                      {"windowsVirtualKeyCode", key->keyCode},
                      {"nativeVirtualKeyCode", key->keyCode}};
        if (down && !text.empty() && (modifiers_ & ~8) == 0) {
            event["text"] = text;
            event["unmodifiedText"] = text;
        }
        if (key->modifier != 0) {
            event["location"] = 1;
        }
        call("Input.dispatchKeyEvent", event);
        if (key->modifier != 0 && !down) {
            modifiers_ &= ~key->modifier;
        }
    }

    // xdotool's combination: the modifiers pressed in order, the key pressed
    // and released, the modifiers released in reverse.
    void combo(const std::string& keys) {
        std::vector<std::string> names;
        std::stringstream list(keys);
        for (std::string name; std::getline(list, name, '+');) {
            names.push_back(name);
        }
        for (const std::string& name : names) {
            key(name, true);
        }
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            key(*name, false);
        }
    }

    void leave() {
        evaluate("document.exitFullscreen()");
    }

    // Where the page's words are not whole, each line on one line, and
    // centred in the window: how they lie.
    std::string wordsAskew() {
        return evaluate(R"js((() => {
            const p = [...document.querySelectorAll("p")].find(p => p.innerText.trim());
            if (!p) return "";
            const box = p.getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(p);
            const lines = p.innerText.trim().split("\n").length;
            const rows = new Set([...range.getClientRects()].map(r => Math.round(r.top))).size;
            const whole = box.left >= 0 && box.top >= 0 && box.right <= innerWidth &&
                          box.bottom <= innerHeight && rows === lines;
            const centred = Math.abs(box.left + box.right - innerWidth) < 2 &&
                            Math.abs(box.top + box.bottom - innerHeight) < 2;
            return whole && centred ? "" : `${lines} lines in ${rows} rows at ` +
                `${box.left},${box.top} ${box.width}x${box.height} in ${innerWidth}x${innerHeight}`;
        })())js")
            .get<std::string>();
    }

    void shot(const std::string& path) {
        const json result = call("Page.captureScreenshot", {{"format", "png"}});
        std::ofstream(path, std::ios::binary) << decode(result.value("data", ""));
    }

    // The pointer flood, from a thread of its own, for at most 30 seconds:
    // the events sent without waiting for each to be taken.
    void flood(bool on) {
        if (on && !flooding_) {
            flooding_ = true;
            motions_ = 0;
            flood_ = std::thread([this] {
                const auto end = std::chrono::steady_clock::now() + 30s;
                auto next = std::chrono::steady_clock::now();
                for (long tick = 0; flooding_ && next < end; ++tick) {
                    for (int i = 0; i < flood::MOTIONS_PER_TICK; ++i, ++motions_) {
                        const flood::Point at = flood::motion(motions_);
                        post("Input.dispatchMouseEvent",
                             {{"type", "mouseMoved"}, {"x", at.x}, {"y", at.y}});
                    }
                    if (flood::notch(tick)) {
                        const flood::Point at = flood::motion(motions_);
                        post("Input.dispatchMouseEvent",
                             {{"type", "mouseWheel"},
                              {"x", at.x},
                              {"y", at.y},
                              {"deltaX", 0},
                              {"deltaY", flood::up(tick) ? -100 : 100}});
                    }
                    next += 1ms;
                    std::this_thread::sleep_until(next);
                }
            });
        } else if (!on && flooding_) {
            flooding_ = false;
            flood_.join();
            say("driver: sent " + std::to_string(motions_));
        }
    }

    // Frames that the page hands the browser to show: its WebGL draws and
    // its 2-D canvas's images, counted from here on.
    std::pair<long, double> count(double seconds) {
        evaluate(R"js((() => {
            if (window.framesCounted === undefined) {
                window.framesCounted = 0;
                const wrap = (proto, name) => {
                    const drawn = proto[name];
                    proto[name] = function () { window.framesCounted++; return drawn.apply(this, arguments); };
                };
                for (const gl of [WebGLRenderingContext, WebGL2RenderingContext]) {
                    wrap(gl.prototype, "drawArrays");
                    wrap(gl.prototype, "drawElements");
                }
                wrap(CanvasRenderingContext2D.prototype, "putImageData");
            }
        })())js");
        const std::string read = "[window.framesCounted, performance.now()]";
        const json before = evaluate(read);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const json after = evaluate(read);
        return {after[0].get<long>() - before[0].get<long>(),
                (after[1].get<double>() - before[1].get<double>()) / 1000};
    }

  private:
    json mouse(const char* type) const {
        return {{"type", type}, {"x", at_.first}, {"y", at_.second}, {"modifiers", modifiers_}};
    }

    static std::string decode(const std::string& base64) {
        std::string bytes;
        int bits = 0;
        int value = 0;
        for (const char c : base64) {
            const size_t digit = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789+/")
                                     .find(c);
            if (digit == std::string::npos) {
                continue;
            }
            value = (value << 6) | static_cast<int>(digit);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(static_cast<char>((value >> bits) & 0xff));
            }
        }
        return bytes;
    }

    Browser& browser_;
    std::string session_;
    std::pair<int, int> at_{0, 0};
    int modifiers_ = 0;
    std::atomic<bool> flooding_{false};
    std::atomic<long> motions_{0};
    std::thread flood_;
};

// Carries out one command; false for one it does not know.
bool command(Page& page, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string what;
    int x = 0;
    int y = 0;
    double seconds = 0;
    if (verb == "state") {
        say("driver: state " + page.state().dump());
    } else if (verb == "move" && words >> x >> y) {
        page.move(x, y);
    } else if (verb == "key" && words >> what) {
        page.combo(what);
    } else if ((verb == "keydown" || verb == "keyup") && words >> what) {
        page.key(what, verb == "keydown");
    } else if (verb == "click" && words >> x) {
        page.click(x);
    } else if (verb == "wheel" && words >> x) {
        page.wheel(x);
    } else if (verb == "leave") {
        page.leave();
    } else if (verb == "shot" && words >> what) {
        page.shot(what);
    } else if (verb == "flood" && words >> what && (what == "on" || what == "off")) {
        page.flood(what == "on");
    } else if (verb == "count" && words >> seconds) {
        const auto [frames, took] = page.count(seconds);
        say("driver: frames " + std::to_string(frames) + " " + std::to_string(took));
    } else {
        return false;
    }
    return true;
}

// The program's status once the page says that it has ended.
std::optional<int> ended(Page& page) {
    const std::string text = page.state().value("text", "");
    const auto askew = [&page] {
        const std::string lie = page.wordsAskew();
        if (!lie.empty()) {
            say("page: its words not whole and centred: " + lie);
        }
    };
    const std::string end = "Quorvane ended (status ";
    const size_t at = text.find(end);
    if (at != std::string::npos) {
        askew();
        return std::atoi(text.c_str() + at + end.size());
    }
    for (const char* failed : {"Quorvane stopped", "Quorvane could not be loaded", "Quorvane needs",
                               "Quorvane cannot run"}) {
        if (text.find(failed) != std::string::npos) {
            askew();
            say("driver: " + text);
            return BROWSER_FAILED;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::cerr << "usage: browser_driver PAGE [OPTION...]\n";
        return 2;
    }
    Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        std::istringstream size(option.substr(option.find('=') + 1));
        char x = 0;
        if (option == "--from-file") {
            options.fromFile = true;
        } else if (option == "--without-webassembly") {
            options.withoutWebAssembly = true;
        } else if (option == "--refuse-full-screen") {
            options.refuseFullScreen = true;
        } else if (option.rfind("--window=", 0) == 0 &&
                   size >> options.windowWidth >> x >> options.windowHeight && x == 'x') {
        } else if (option.rfind("--screen=", 0) == 0 &&
                   size >> options.screenWidth >> x >> options.screenHeight && x == 'x') {
        } else {
            std::cerr << "browser_driver: no option " << option << "\n";
            return 2;
        }
    }
    const std::filesystem::path page = std::filesystem::absolute(argv[1]);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string made = std::string(runtime != nullptr ? runtime : "/tmp") + "/chromium-XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        fail("no directory for Chromium's profile");
    }
    profile = made;
    // The signals that end it are taken by a thread of their own, which
    // ends Chromium and removes its profile first.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&ending, sig);
    }
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::thread([ending] {
        int sig = 0;
        sigwait(&ending, &sig);
        endChromium();
        std::filesystem::remove_all(profile);
        _exit(128 + sig);
    }).detach();
    int status = BROWSER_FAILED;
    {
        const Server server(page.parent_path());
        Browser browser(options);
        try {
            Page tab(browser,
                     options.fromFile ? "file://" + page.string()
                                      : "http://127.0.0.1:" + std::to_string(server.port()) + "/" +
                                            page.filename().string(),
                     options);
            say("driver: ready");
            // Standard input read as it comes (not through a stream's buffer,
            // which poll() cannot see into), a line at a time.
            std::string input;
            bool open = true;
            for (std::optional<int> end; !end && (open || !input.empty());) {
                pollfd in{STDIN_FILENO, POLLIN, 0};
                if (input.find('\n') == std::string::npos && open && poll(&in, 1, 50) > 0) {
                    char buffer[4096];
                    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
                    open = got > 0;
                    input.append(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0)));
                }
                const size_t newline = input.find('\n');
                if (newline != std::string::npos || (!open && !input.empty())) {
                    const std::string line = input.substr(0, newline);
                    input.erase(0, newline == std::string::npos ? input.size() : newline + 1);
                    try {
                        say(std::string(command(tab, line) ? "driver: done " : "driver: unknown ") +
                            line);
                    } catch (const std::exception& e) {
                        say("driver: failed " + line + ": " + e.what());
                    }
                }
                end = ended(tab);
                if (end) {
                    tab.flood(false); // says how many it sent
                    std::this_thread::sleep_for(500ms);
                    if (tab.state().value("fullscreen", false)) {
                        say("page: still in full screen after the program's end");
                    }
                    status = *end;
                }
            }
        } catch (const std::exception& e) {
            say(std::string("driver: ") + e.what());
        }
    }
    std::filesystem::remove_all(profile);
    return status;
}
