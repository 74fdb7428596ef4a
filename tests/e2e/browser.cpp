#include "browser.h"

void OnBrowser::TearDown() {
    Session::TearDown();
    removeRuntimeDir();
}

// Nothing of the desktop's: the driver starts an X server of its own, and
// the browser keeps its profile in the runtime directory.
Env OnBrowser::displayEnv() const {
    return {{"XDG_RUNTIME_DIR", runtimeDir},
            {"QUORVANE_BROWSER", engine_},
            {"QUORVANE_NODE_PREFIX", QUORVANE_NODE_PREFIX},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"SDL_VIDEODRIVER", ""}};
}

std::string OnBrowser::command(const std::string& line) {
    if (!program) {
        ADD_FAILURE() << "no page to " << line;
        return "";
    }
    const size_t before = program->output().size();
    program->send(line + "\n");
    const std::string done = "driver: done " + line + "\n";
    std::string said;
    eventually([&] {
        said = program->output().substr(before);
        return said.find(done) != std::string::npos ||
               said.find("driver: failed " + line) != std::string::npos ||
               said.find("driver: unknown " + line) != std::string::npos || !program->running();
    });
    EXPECT_NE(said.find(done), std::string::npos)
        << line << (program->running() ? "" : " (the driver has ended)") << ": " << said;
    return said;
}

nlohmann::json OnBrowser::state() {
    const std::string said = command("state");
    const std::string reply = "driver: state ";
    const size_t at = said.find(reply);
    if (at == std::string::npos) {
        return nullptr;
    }
    const size_t start = at + reply.size();
    return nlohmann::json::parse(said.substr(start, said.find('\n', start) - start), nullptr,
                                 false);
}

bool OnBrowser::fullScreen() {
    const nlohmann::json page = state();
    return page.is_object() && page.value("fullscreen", false);
}

// Before the page is open there is no pointer over it: the page learns
// where it is from its first move.
void OnBrowser::movePointer(int px, int py) {
    if (program && program->running()) {
        command("move " + std::to_string(px) + " " + std::to_string(py));
    }
}

void OnBrowser::pressKeys(const std::string& keys) {
    command("key " + keys);
}

void OnBrowser::click(int button) {
    command("click " + std::to_string(button));
}

// A key other than Escape takes the page full screen, and so does a
// modifier pressed with it: whether its Escape comes before full screen or
// after is a race. The page is taken full screen first, by a click, for the
// keys to meet one state. There, where the browser keeps Escape for leaving
// full screen (no Keyboard Lock), the first press leaves it, the program
// running on, and the next ends it.
void OnBrowser::escapeToEnd(const std::string& keys) {
    if (!fullScreen()) {
        click(1);
        ASSERT_TRUE(eventually([this] { return fullScreen(); })) << "a click took it full screen";
    }
    if (!keyboardLock_) {
        pressKeys(keys);
        EXPECT_TRUE(eventually([this] { return !fullScreen(); })) << keys << " left full screen";
        EXPECT_TRUE(program->running()) << keys << " left the program running";
    }
    pressKeys(keys);
}

void OnBrowser::askToClose() {
    ADD_FAILURE() << "a web page is closed with its tab, and its program with it";
}

// Shown once SDL has made the canvas its window, of the screen's size: no
// longer a browser's 300x150 canvas.
std::string OnBrowser::findWindow() {
    const nlohmann::json shown = state();
    const bool made = shown.is_object() && shown.value("title", "") == "Quorvane" &&
                      shown.value("/canvas/4"_json_pointer, 300) != 300 &&
                      shown.value("/canvas/5"_json_pointer, 150) != 150;
    return made ? "page" : "";
}

// The page's title is the caption; the canvas is the frame, 1:1 and filling
// the window, and nothing of the page lies over it.
void OnBrowser::expectCaptionedFullScreenWindow() {
    const nlohmann::json shown = state();
    ASSERT_TRUE(shown.is_object()) << "no state";
    EXPECT_EQ(shown.value("title", ""), "Quorvane") << shown;
    EXPECT_EQ(shown.value("canvas", nlohmann::json()),
              nlohmann::json({0, 0, SURFACE_WIDTH, SURFACE_HEIGHT, SURFACE_WIDTH, SURFACE_HEIGHT}))
        << shown;
    EXPECT_EQ(shown.value("covered", -1), 0) << shown;
    EXPECT_EQ(shown.value("text", "?"), "") << shown;
}

// What the page area shows, as the browser takes it.
PixelReader OnBrowser::screen() {
    const std::string path = runtimeDir + "/screen.png";
    command("shot " + path);
    return readPng(path);
}

void OnBrowser::startPointerFlood() {
    command("flood on");
}

// The driver says how many it sent when the flood stops, also when it stops
// because the program has ended.
long OnBrowser::stopPointerFlood() {
    if (program->running()) {
        command("flood off");
    }
    const std::string said = program->output();
    const auto sent = said.rfind("driver: sent ");
    return sent == std::string::npos ? 0 : std::stol(said.substr(sent + 13));
}

// The page learns where the pointer is from the first move over it: until
// then SDL puts it at (0, 0).
bool OnBrowser::pointerKnownAtStart() const {
    return false;
}
