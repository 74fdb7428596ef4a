// Process keeps what its child prints in a file of its own, in the temporary
// directory that the environment names; where it cannot make that file, the
// test that started the child fails, saying why, instead of reading nothing.
#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets TMPDIR for one case and puts back what it was.
class TmpDir {
  public:
    explicit TmpDir(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv("TMPDIR", value, 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ~TmpDir() {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TmpDir(const TmpDir&) = delete;
    TmpDir& operator=(const TmpDir&) = delete;

  private:
    std::optional<std::string> old_;
};

size_t outputFilesIn(const fs::path& dir) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        count += entry.path().filename().string().rfind("quorvane-test-output-", 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(Process, KeepsTheOutputInTheTemporaryDirectoryThatTheEnvironmentNames) {
    const fs::path dir = fs::path(testing::TempDir()) / "process-test-tmpdir";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        const TmpDir tmp(dir.c_str());
        Process child({"sh", "-c", "echo out; echo err >&2; sleep 60"}, {});
        EXPECT_EQ(outputFilesIn(dir), 1U);
        for (int i = 0; i < 500 && child.output().size() < 8; ++i) {
            child.wait(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(child.output(), "out\nerr\n");
    }
    EXPECT_EQ(outputFilesIn(dir), 0U) << "the output file outlived its process";
    fs::remove_all(dir);
}

TEST(Process, FailsLoudlyWhereItCannotKeepTheOutput) {
    const std::string missing = testing::TempDir() + "/process-test-no-such-directory";
    fs::remove_all(missing);
    const TmpDir tmp(missing.c_str());
    try {
        Process child({"true"}, {});
        FAIL() << "a child started with no file for its output";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
}
