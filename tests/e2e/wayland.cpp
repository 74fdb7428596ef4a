/*
 * Runs each test inside a headless sway that it starts itself. It writes a config that gives one
 * output the surface size and has sway's shell record its X display in a file, then waits for the
 * Wayland socket, the IPC socket and that file before it starts wl_input and waits for its ready
 * line. Input goes through command, which writes a line to wl_input and waits for the matching
 * done reply. Window state comes from swaymsg's tree, searched for the node captioned Quorvane,
 * and pixels come from grim. SetUp must succeed first, because every other method uses the display
 * environment and the two processes it creates.
 */
#include "wayland.h"

#include "ppm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace std::chrono_literals;

namespace {

// sway as the user nobody when we are root.
Lines asCompositorUser(const Lines& argv) {
    // For a user other than root, argv is returned unchanged; for root, setpriv is put in front so
    // sway runs as uid and gid 65534 with no supplementary groups.
    if (geteuid() != 0) {
        return argv;
    }
    return Lines{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + argv;
}

// The first node of the tree, depth first, whose name is the caption.
nlohmann::json findNode(const nlohmann::json& tree) {
    // The null default means a node without a name never matches, and the comparison is exact, so
    // a title such as "Quorvane - x" is passed over.
    if (tree.value("name", nlohmann::json()) == "Quorvane") {
        return tree;
    }
    // Tiled children are searched before floating ones, and each subtree is searched fully before
    // its next sibling, so the first match in that order wins.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const nlohmann::json& child : tree.value(children, nlohmann::json::array())) {
            nlohmann::json found = findNode(child);
            if (!found.is_null()) {
                return found;
            }
        }
    }
    // Null tells callers that no window carries the caption yet.
    return nullptr;
}

} // namespace

void OnWayland::SetUp() {
    Session::SetUp();
    const bool root = geteuid() == 0;
    if (root) {
        // The runtime directory is handed to 65534 so that sway, running as that user, can read
        // its config and create its sockets there.
        ASSERT_EQ(chown(runtimeDir.c_str(), 65534, 65534), 0);
    }
    const std::string displayFile = runtimeDir + "/x-display";
    // The shell writes to x-display.new and then renames it, so the poll below never reads a
    // half-written file. Without XWayland, DISPLAY is empty and the file holds only a newline,
    // which is still enough to end the wait. With root and XWayland, xhost admits root to the X
    // server of a sway running as 65534.
    std::ofstream(runtimeDir + "/config")
        << "output HEADLESS-1 mode " << SURFACE_WIDTH << "x" << SURFACE_HEIGHT << " position 0 0\n"
        << (xwayland ? "" : "xwayland disable\n") << "exec sh -c '"
        << (root && xwayland ? "xhost +si:localuser:root >/dev/null; " : "")
        << "echo \"$DISPLAY\" > " << displayFile << ".new && mv " << displayFile << ".new "
        << displayFile << "'\n";
    // The headless backend and the pixman renderer need no screen or GPU, and
    // WLR_LIBINPUT_NO_DEVICES lets sway start with no input devices at all.
    compositor =
        std::make_unique<Process>(asCompositorUser({"sway", "--config", runtimeDir + "/config"}),
                                  Env{{"XDG_RUNTIME_DIR", runtimeDir},
                                      {"WLR_BACKENDS", "headless"},
                                      {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                      {"WLR_RENDERER", "pixman"},
                                      {"DISPLAY", ""},
                                      {"WAYLAND_DISPLAY", ""}});
    // The wayland-N socket is the name without a dot, which excludes its .lock file. The wait also
    // ends if sway exits, so the assert that follows prints sway's output instead of waiting out
    // the timeout.
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtimeDir)) {
            const std::string name = entry.path().filename();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                waylandDisplay = name;
            } else if (name.rfind("sway-ipc.", 0) == 0) {
                swaySocket = entry.path();
            }
        }
        xDisplay = readFile(displayFile);
        return (!waylandDisplay.empty() && !swaySocket.empty() && !xDisplay.empty()) ||
               !compositor->running();
    })) << "sway did not start";
    ASSERT_TRUE(compositor->running()) << compositor->output();
    // Only the first line is kept: ":0\n" becomes ":0", and a lone newline becomes empty.
    xDisplay = xDisplay.substr(0, xDisplay.find('\n'));
    // wl_input receives the output size so that its absolute moves map onto pixels, and it reads
    // its commands from a pipe.
    input = std::make_unique<Process>(
        Lines{QUORVANE_WL_INPUT, std::to_string(SURFACE_WIDTH), std::to_string(SURFACE_HEIGHT)},
        displayEnv(), Process::Input::Pipe);
    // As with sway, the wait also ends if wl_input exits; its output then explains why.
    ASSERT_TRUE(eventually([this] {
        return input->output().find("ready\n") != std::string::npos || !input->running();
    }));
    ASSERT_TRUE(input->running()) << input->output();
}

void OnWayland::TearDown() {
    Session::TearDown();
    // sway's log is printed only for failed tests, and before the process is destroyed.
    if (HasFailure() && compositor) {
        std::cerr << "sway printed:\n" << compositor->output();
    }
    // wl_input is ended before the compositor it is connected to, and the runtime directory is
    // removed only after both have stopped.
    input.reset();
    compositor.reset();
    removeRuntimeDir();
}

Env OnWayland::displayEnv() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay},
            {"DISPLAY", xDisplay},
            {"XDG_RUNTIME_DIR", runtimeDir},
            {"SWAYSOCK", swaySocket},
            {"SDL_VIDEODRIVER", ""}};
}

std::string OnWayland::command(const std::string& line) {
    // Only output after this offset is searched, so a done line from an earlier identical command
    // cannot end the wait.
    const size_t before = input->output().size();
    input->send(line + "\n");
    std::string said;
    eventually([&] {
        said = input->output().substr(before);
        // The wait also stops on an unknown reply or when wl_input exits; the EXPECT below then
        // fails and shows the whole output.
        return said.find("done " + line + "\n") != std::string::npos ||
               said.find("unknown ") != std::string::npos || !input->running();
    });
    EXPECT_NE(said.find("done " + line + "\n"), std::string::npos) << input->output();
    return said;
}

nlohmann::json OnWayland::node() {
    // swaymsg -r prints raw JSON. A failing swaymsg or unparsable output gives null, and so does a
    // tree with no captioned node.
    const Ran ran = run({"swaymsg", "-r", "-t", "get_tree"}, displayEnv(), 20s * SLOWER);
    const nlohmann::json tree = nlohmann::json::parse(ran.output, nullptr, false);
    return ran.status == 0 && !tree.is_discarded() ? findNode(tree) : nullptr;
}

void OnWayland::movePointer(int px, int py) {
    command("move " + std::to_string(px) + " " + std::to_string(py));
    // The position is recorded for covered, whether or not the command succeeded.
    pointer = {px, py};
}

void OnWayland::pressKeys(const std::string& keys) {
    command("key " + keys);
}

void OnWayland::click(int button) {
    command("click " + std::to_string(button));
}

void OnWayland::askToClose() {
    // sway's criteria pick only windows whose title is exactly Quorvane.
    const Ran ran = run({"swaymsg", "[title=\"^Quorvane$\"] kill"}, displayEnv(), 20s * SLOWER);
    EXPECT_EQ(ran.status, 0) << ran.output;
}

// Shown once sway has made it full screen.
std::string OnWayland::findWindow() {
    const nlohmann::json shown = node();
    if (shown.is_null()) {
        return "";
    }
    // shell is recorded even before the window is full screen. fullscreen_mode 1 means full screen
    // on its workspace. The id is returned as text, and anything else gives an empty string so
    // callers keep polling.
    shell = shown.value("shell", "");
    return shown.value("fullscreen_mode", 0) == 1 ? std::to_string(shown.value("id", 0)) : "";
}

void OnWayland::expectCaptionedFullScreenWindow() {
    const nlohmann::json shown = node();
    ASSERT_FALSE(shown.is_null()) << "no window";
    EXPECT_EQ(shown.value("fullscreen_mode", 0), 1) << shown;
    // at throws if rect is missing. The defaults -1 and 0 make an absent field fail the check
    // rather than pass it.
    const nlohmann::json& rect = shown.at("rect");
    EXPECT_EQ(rect.value("x", -1), 0) << shown;
    EXPECT_EQ(rect.value("y", -1), 0) << shown;
    EXPECT_EQ(rect.value("width", 0), SURFACE_WIDTH) << shown;
    EXPECT_EQ(rect.value("height", 0), SURFACE_HEIGHT) << shown;
    // A native client's app_id, or an X client's class.
    const std::string appClass = shell == "xwayland"
                                     ? shown.value("/window_properties/class"_json_pointer, "")
                                     : shown.value("app_id", "");
    if (!startupWmClass().empty()) {
        EXPECT_EQ(appClass, startupWmClass()) << shown;
    }
    // Without XWayland, only a native xdg_shell window is possible.
    if (!xwayland) {
        EXPECT_EQ(shell, "xdg_shell");
    }
    std::cout << "On sway " << (xwayland ? "with" : "without") << " XWayland the program ran "
              << (shell == "xwayland" ? "through XWayland" : "natively") << " (" << shell << ")\n";
    RecordProperty("shell", shell);
}

// The output as grim takes it.
PixelReader OnWayland::screen() {
    const std::string path = runtimeDir + "/screen.ppm";
    const Ran ran = run({"grim", "-t", "ppm", path}, displayEnv(), 20s * SLOWER);
    // If grim fails, an empty PixelReader is returned.
    return ran.status == 0 ? readPpm(path) : PixelReader();
}

// The pointer's arrow, which sway draws into the output at the pointer (it
// is not the program's). (Hiding it would not do: sway takes the pointer
// away from the window while it is hidden.)
bool OnWayland::covered(int x, int y) const {
    // Covers a box from 2 pixels left and above the pointer to 24 pixels right and below it; for a
    // pointer at (100, 50), x 98..124 and y 48..74 count as covered.
    return x >= pointer.first - 2 && x <= pointer.first + 24 && y >= pointer.second - 2 &&
           y <= pointer.second + 24;
}

void OnWayland::startPointerFlood() {
    command("flood on");
}

long OnWayland::stopPointerFlood() {
    const std::string said = command("flood off");
    const auto sent = said.find("sent ");
    // wl_input prints "sent N motion events" before its done line. The number after "sent " is
    // parsed, and the result is 0 if the text is missing.
    return sent == std::string::npos ? 0 : std::stol(said.substr(sent + 5));
}

// sway gives the pointer to a new window only once it shows it, after SDL's
// start-up, on every SDL stack.
bool OnWayland::pointerKnownAtStart() const {
    return true;
}

// The first frames may show the ring elsewhere before it comes under the
// pointer: seen natively on sway with SDL2 (Debian 12).
bool OnWayland::ringStartsAtTheCornerOrThePointer() const {
    return false;
}
