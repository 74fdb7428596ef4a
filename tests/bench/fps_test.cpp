// bench/fps stopped midway as a person stops it, once the program shows and
// its frames are being counted: Ctrl-C in its terminal (SIGINT to its whole
// process group), or SIGTERM or SIGHUP to it. It must end with the signal and
// leave nothing of its run behind: no X server, no frame counter, no
// program. The processes of a run are told apart by a variable of the
// test's own in their environment, which each of them inherits.
#include "process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The processes whose environment holds the line, as "PID NAME".
Lines processesWith(const std::string& line) {
    const std::string entry = std::string(1, '\0') + line + std::string(1, '\0');
    Lines found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            (std::string(1, '\0') + readFile(process.path() / "environ")).find(entry) ==
                std::string::npos) {
            continue;
        }
        std::string name = readFile(process.path() / "comm");
        name = name.substr(0, name.find('\n'));
        found.push_back(pid + " " + name);
    }
    return found;
}

std::set<std::string> names(const Lines& processes) {
    std::set<std::string> kinds;
    for (const std::string& process : processes) {
        kinds.insert(process.substr(process.find(' ') + 1));
    }
    return kinds;
}

// Polls until the condition holds or the time is up; whether it held.
template <typename Condition> bool within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Stop {
    const char* name;
    int signal;
    bool toGroup; // as a terminal sends Ctrl-C: to the whole foreground group
};

void PrintTo(const Stop& stop, std::ostream* os) {
    *os << stop.name;
}

class Fps : public testing::TestWithParam<Stop> {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/quorvane-fps-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mark = std::string("QUORVANE_FPS_TEST_RUN=") + dir;
        workDir = dir;
    }
    // Whatever the run left is ended here, after the verdict.
    void TearDown() override {
        for (const std::string& process : processesWith(mark)) {
            kill(std::stoi(process), SIGKILL);
        }
        std::filesystem::remove_all(workDir);
    }

    std::string mark;
    std::string workDir;
};

TEST_P(Fps, StoppedMidwayEndsWithTheSignalAndLeavesNothingBehind) {
    const Stop& stop = GetParam();
    // The program by its path in this build, which may have a space in it.
    Process fps({"setsid", BENCH_FPS, "30", "1", QUORVANE_BINARY},
                {{mark.substr(0, mark.find('=')), mark.substr(mark.find('=') + 1)},
                 {"QUORVANE_BUILD", QUORVANE_BUILD_DIR},
                 {"TMPDIR", workDir}});
    const std::set<std::string> measuring = {"Xvfb", "frame_counter", "quorvane"};
    Lines seen;
    const bool counting = within(60s, [&] {
        seen = processesWith(mark);
        const std::set<std::string> kinds = names(seen);
        return std::includes(kinds.begin(), kinds.end(), measuring.begin(), measuring.end()) ||
               !fps.running();
    });
    ASSERT_TRUE(counting && fps.running()) << "bench/fps never counted the program's frames:\n"
                                           << fps.output();

    if (stop.toGroup) {
        fps.signalGroup(stop.signal);
    } else {
        fps.signal(stop.signal);
    }
    EXPECT_EQ(fps.wait(20s), 128 + stop.signal) << fps.output();
    Lines left;
    within(10s, [&] {
        left = processesWith(mark);
        return left.empty();
    });
    EXPECT_EQ(left, Lines{}) << "left behind, of what ran:\n" << testing::PrintToString(seen);
}

const Stop stops[] = {
    {"CtrlC", SIGINT, true},
    {"Sigterm", SIGTERM, false},
    {"Sighup", SIGHUP, false},
};

INSTANTIATE_TEST_SUITE_P(Signals, Fps, testing::ValuesIn(stops),
                         [](const testing::TestParamInfo<Stop>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
