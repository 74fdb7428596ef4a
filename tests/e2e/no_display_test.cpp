// No display at all, or a DISPLAY that names no server: SDL finds no display
// to show on, and the program says so and ends with 1, quickly. On Windows
// (under Wine) SDL's own video driver always starts, and it is the window
// that cannot be made; a video driver of another system does not.
#include "session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// The tests may run in a Wayland desktop's session, whose compositor listens
// at wayland-0 in its runtime directory: libwayland falls back to that when
// WAYLAND_DISPLAY is unset. Here a socket that never answers stands in for
// it, in the test's own environment, which the programs inherit; a program
// that reached it would hang there instead of finding no display.
class InAWaylandSession : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(session.path().empty());
        compositor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = session.path() + "/wayland-0";
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(compositor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(compositor, 16), 0);
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? value : "");
        }
        setenv("XDG_RUNTIME_DIR", session.path().c_str(), 1);
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (compositor >= 0) {
            close(compositor);
        }
    }

    RuntimeDir session;
    int compositor = -1;
    Env saved;
};

TEST_F(InAWaylandSession, NoDisplayEndsWithOneAndSaysSoOnItsLastLine) {
    const std::string noDriver = "quorvane: cannot start SDL's video subsystem: ";
    const std::string noWindow = "quorvane: cannot set the 1366x768 full-screen video mode: ";
    // Each run has a runtime directory of its own, whatever the session
    // that runs the tests has: the display named last wins.
    const RuntimeDir runtime;
    const Env none = noDisplayEnv(runtime);
    const struct {
        const char* where;
        Env env;
        std::string onWindows;
    } cases[] = {
        {"no DISPLAY", {{"SDL_VIDEODRIVER", ""}}, noWindow},
        {"DISPLAY naming no server", {{"DISPLAY", ":4093"}, {"SDL_VIDEODRIVER", ""}}, noWindow},
        {"SDL_VIDEODRIVER=x11 and no DISPLAY", {{"SDL_VIDEODRIVER", "x11"}}, noDriver},
    };
    for (const auto& [where, env, onWindows] : cases) {
        const Ran ran = run(programCommand(), programEnv(none + env), 10s * SLOWER);
        EXPECT_EQ(ran.status, 1) << where;
        ASSERT_FALSE(ran.output.empty()) << where;
        // A library may print a line of its own first; the last is the program's.
        std::string last = ran.output.substr(0, ran.output.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
        const std::string& start = programStack().windows ? onWindows : noDriver;
        EXPECT_EQ(last.rfind(start, 0), 0U) << where << ": " << ran.output;
        EXPECT_GT(last.size(), start.size() + 1) << where << ": no reason given";
        EXPECT_EQ(ran.output.back(), '\n') << where;
    }
}

} // namespace
