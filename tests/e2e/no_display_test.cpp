// No display at all, or a DISPLAY that names no server: SDL finds no display
// to show on, and the program says so and ends with 1, quickly. On Windows
// (under Wine) SDL's own video driver always starts, and it is the window
// that cannot be made; a video driver of another system does not.
#include "session.h"

namespace {

using namespace std::chrono_literals;

TEST(NoDisplay, EndsWithOneAndSaysSoOnItsLastLine) {
    const std::string noDriver = "quorvane: cannot start SDL's video subsystem: ";
    const std::string noWindow = "quorvane: cannot set the 1366x768 full-screen video mode: ";
    const struct {
        const char* where;
        Env env;
        std::string onWindows;
    } cases[] = {
        {"no DISPLAY",
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
         noWindow},
        {"DISPLAY naming no server",
         {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
         noWindow},
        {"SDL_VIDEODRIVER=x11 and no DISPLAY",
         {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}},
         noDriver},
    };
    for (const auto& [where, env, onWindows] : cases) {
        const Ran ran = run(programCommand(), programEnv(env), 10s * SLOWER);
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
