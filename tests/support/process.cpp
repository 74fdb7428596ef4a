/*
 * Starts a program as a child process and lets a test wait for it, signal it, read what it printed
 * and feed its standard input. The constructor creates the output file with mkstemp, forks, and in
 * the child redirects stdout and stderr there and stdin to /dev/null or a socket end before
 * execvp. wait() polls waitpid and caches the exit status in status_, which running(), signal()
 * and signalGroup() consult. The destructor closes the input, ends a live child and removes the
 * output file; run() wraps the whole sequence.
 */
#include "process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

Process::Process(const Lines& argv, const Env& env, Input input) {
    // In the temporary directory that the environment names. Without a file
    // for its output every "prints nothing" check would pass unchecked: the
    // test fails instead, saying why.
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvane-test-output-XXXXXX";
    // mkstemp rewrites the XXXXXX in the string itself, so path then holds the created file's
    // name.
    const int out = mkstemp(path.data());
    if (out < 0) {
        throw std::runtime_error("cannot make a file for the output of " + argv.at(0) + ": " +
                                 path + ": " + std::strerror(errno));
    }
    outputPath_ = path;
    // A socket pair rather than a pipe, so that writing to a child that has
    // gone fails instead of raising SIGPIPE.
    int pipeEnds[2] = {-1, -1};
    // If the socket pair cannot be made, the child gets /dev/null as its input instead.
    if (input == Input::Pipe && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect; a changed parent id catches that
        // case.
        if (getppid() != parent) {
            _exit(127);
        }
        // mkstemp's descriptor has no close-on-exec flag, so it is closed once copied onto stdout
        // and stderr.
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
        const int in = pipeEnds[0] >= 0 ? pipeEnds[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 clears close-on-exec on the copy, so stdin survives execvp while the original
        // socket ends do not.
        dup2(in, STDIN_FILENO);
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // execvp searches PATH; it returns only on failure, which gives status 127.
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out);
    // The child's end is closed so that the parent keeps only the end that send() writes to.
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
        input_ = pipeEnds[1];
    }
}

// SIGTERM first, so that an X server removes its socket and lock file; SIGKILL
// for whatever has not ended after a few seconds.
Process::~Process() {
    // Closing the input first gives the child end-of-file before any signal.
    if (input_ >= 0) {
        close(input_);
    }
    if (running()) {
        signal(SIGTERM);
        if (!wait(std::chrono::seconds(5))) {
            signal(SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }
    unlink(outputPath_.c_str());
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_ && pid_ > 0) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child killed by SIGTERM (15) yields 128 + 15 = 143.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        } else if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return status_;
}

bool Process::running() {
    return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

void Process::signal(int sig) const {
    // Once status_ is set the child is reaped and its pid may belong to another process.
    if (pid_ > 0 && !status_) {
        kill(pid_, sig);
    }
}

void Process::signalGroup(int sig) const {
    if (pid_ > 0 && !status_) {
        // A negative pid makes kill target the process group.
        kill(-pid_, sig);
    }
}

std::string Process::output() const {
    return readFile(outputPath_);
}

void Process::send(const std::string& text) const {
    for (size_t sent = 0; input_ >= 0 && sent < text.size();) {
        // Partial writes loop until all is sent; an error stops silently.
        const ssize_t wrote = ::send(input_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) {
            return;
        }
        sent += static_cast<size_t>(wrote);
    }
}

Ran run(const Lines& argv, const Env& env, std::chrono::milliseconds limit) {
    // On a time-out the destructor of child kills it and removes the output file after it has been
    // read.
    Process child(argv, env);
    Ran ran;
    ran.status = child.wait(limit);
    ran.output = child.output();
    return ran;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
