#ifndef QUORVANE_TESTS_PROCESS_H
#define QUORVANE_TESTS_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Lines = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// A child process started with extra environment (an empty value unsets the
// variable) and stdout and stderr sent to a file of its own, in the temporary
// directory that TMPDIR names (/tmp by default); its standard input is empty,
// or a pipe that send() writes to. Where that file cannot be made, the
// constructor throws std::runtime_error, saying why. The child dies with the
// test process; the destructor ends it if it is still running.
class Process {
  public:
    enum class Input { None, Pipe };
    Process(const Lines& argv, const Env& env, Input input = Input::None);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Exit status (128 + N for signal N), or nothing if it has not ended in time.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running();
    void signal(int sig) const;
    // To its whole process group, for a child that leads one (setsid).
    void signalGroup(int sig) const;
    // Everything the child wrote to stdout and stderr so far.
    std::string output() const;
    // Writes to the child's standard input (Input::Pipe).
    void send(const std::string& text) const;

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    std::string outputPath_;
};

// Runs a command to its end within the limit; its exit status (nothing on a
// time-out, after killing it) and what it wrote.
struct Ran {
    std::optional<int> status;
    std::string output;
};
Ran run(const Lines& argv, const Env& env = {},
        std::chrono::milliseconds limit = std::chrono::seconds(60));

std::string readFile(const std::string& path);

#endif
