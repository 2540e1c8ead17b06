// The sign-in switch, its log lines, the start-up hand-off's fall-backs and the command-line
// switches, against real files in a private sign-in directory.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/startup_handoff.h"
#include "signin/signin_log.h"
#include "signin/switches.h"
#include "signin/watch.h"

namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) one environment variable for the scope.
class ScopedEnv {
 public:
  // Copies the old value into a string before changing anything, because the pointer from getenv
  // may stop being valid once setenv runs. The name is kept as a bare pointer, so it has to
  // outlive the object; the callers here pass literals.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is removed again instead of being left as an empty string,
  // since the switch table treats unset and empty as separate cases.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, at a moment nobody chose.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Sends standard error into a file for the scope and gives what arrived.
class StderrCapture {
 public:
  StderrCapture() {
    path_ = fs::temp_directory_path() / ("signin-stderr-" + std::to_string(getpid()));
    fd_ = open(path_.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    // The real standard error has to be duplicated before dup2 replaces descriptor 2; afterwards
    // there would be nothing left to go back to.
    saved_ = dup(STDERR_FILENO);
    dup2(fd_, STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    fs::remove(path_);
  }
  // Ends the capture before reading, so output written after the first call goes to the real
  // standard error and is missing from a second call's result.
  std::string text() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void restore() {
    // A negative saved_ means the stream is already back. The destructor also calls this after
    // text(), and without the check it would close both descriptors twice.
    if (saved_ < 0) return;
    // Whatever stdio still holds must go out while descriptor 2 points at the file.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(fd_);
    saved_ = -1;
  }
  fs::path path_;
  int fd_ = -1;
  int saved_ = -1;
};

// A fresh sign-in directory named through VELKA_SIGNIN_DIR.
class SigninDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart the directories of tests running at the same
    // time.
    dir_ = fs::temp_directory_path() /
           ("signin-unit-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files here, and an old lock or stamp would
    // change the outcome.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    env_.emplace("VELKA_SIGNIN_DIR", dir_.string());
  }
  void TearDown() override {
    env_.reset();
    fs::remove_all(dir_);
  }
  void write_file(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // when the code under test looks at it.
    std::ofstream(dir_ / name) << text;
  }
  fs::path dir_;
  // Optional because the directory is known only in SetUp and ScopedEnv can be neither copied nor
  // assigned.
  std::optional<ScopedEnv> env_;
};

// In value, nullopt leaves the variable unset, while "" sets it to an empty string.
struct SwitchCase {
  std::optional<std::string> value;
  bool enabled;
};

class SharedSigninEnabled : public ::testing::TestWithParam<SwitchCase> {};

// Just a value that is exactly "0" after trimming switches sign-in off. " 0" and "0\n" do so, but
// "00", "false" and "0 1" leave it on, as do an empty and an unset variable.
TEST_P(SharedSigninEnabled, ReadsTheVariableWithWhiteSpaceTrimmed) {
  ScopedEnv env("VELKA_SHARED_SIGNIN", GetParam().value);
  EXPECT_EQ(velka::shared_signin_enabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SharedSigninEnabled,
    ::testing::Values(SwitchCase{std::nullopt, true}, SwitchCase{"", true}, SwitchCase{"1", true},
                      SwitchCase{"00", true}, SwitchCase{"false", true}, SwitchCase{"0 1", true},
                      SwitchCase{"\xff", true},  // not UTF-8
                      SwitchCase{"0", false}, SwitchCase{" 0", false}, SwitchCase{"0\n", false},
                      SwitchCase{"\t0\r\n", false},
                      SwitchCase{"\u00a00\u3000", false}));  // Unicode White_Space too

TEST(SigninLine, IsPrefixTextAndLineFeed) {
  EXPECT_EQ(velka::signin_line("start: off"), "[velka-signin] start: off\n");
  // The hand-off line is 41 bytes after the prefix; the arrow is three bytes.
  std::string handoff = velka::signin_line("start: shared session \u2192 ticket hand-off");
  EXPECT_EQ(handoff.size(), velka::SIGNIN_LOG_PREFIX.size() + 41 + 1);
}

TEST(SigninLine, GoesToStandardErrorWhole) {
  StderrCapture capture;
  velka::write_signin_line("forget: no record");
  velka::write_signin_line("mint: bad-token");
  EXPECT_EQ(capture.text(), "[velka-signin] forget: no record\n[velka-signin] mint: bad-token\n");
}

TEST_F(SigninDirTest, HandoffSwitchedOffLeavesEverythingAlone) {
  ScopedEnv off("VELKA_SHARED_SIGNIN", "0");
  write_file("signed-out-at", "1234\n");
  // This value is shared by the whole process, so each hand-off test sets it first. Zero differs
  // from the 1234 in the file, which shows whether the stamp was read.
  velka::LAST_SIGNED_OUT_AT = 0;
  StderrCapture capture;
  std::string address = velka::startup_handoff("https://app.velka.ir/x?y=1");
  EXPECT_EQ(capture.text(), "[velka-signin] start: off\n");
  EXPECT_EQ(address, "https://app.velka.ir/x?y=1");
  EXPECT_EQ(velka::LAST_SIGNED_OUT_AT.load(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

TEST_F(SigninDirTest, HandoffWithAFreshForeignLockIsBusyAndStillTakesTheStamp) {
  ScopedEnv on("VELKA_SHARED_SIGNIN", std::nullopt);
  write_file("signed-out-at", "98765\n");
  // The lock is written just before the call, so it counts as held by someone else. The hand-off
  // then waits about three seconds before giving up, which the bounds of 2900 and 6000 ms below
  // check.
  write_file("device.lock", "1\n");
  velka::LAST_SIGNED_OUT_AT = 5;
  StderrCapture capture;
  auto started = std::chrono::steady_clock::now();
  std::string address = velka::startup_handoff("https://app.velka.ir/app/dbconsole");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(capture.text(), "[velka-signin] start: own sign-in (busy)\n");
  EXPECT_EQ(address, "https://app.velka.ir/app/dbconsole");
  EXPECT_EQ(velka::LAST_SIGNED_OUT_AT.load(), 98765);
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::milliseconds(6000));
  // The foreign lock is nobody's to remove.
  EXPECT_TRUE(fs::exists(dir_ / "device.lock"));
}

// A recognised switch ends the process, as the exit tests below show, so coming back from each
// call is the result being checked. Other letter case, an added "=now", a single dash, a trailing
// space and a shortened name all fail to match.
TEST(SigninSwitches, AbsentOrLookAlikeSwitchesReturn) {
  const std::vector<std::vector<std::string>> lines = {
      {"velka-dbconsole"},
      {"velka-dbconsole", "https://app.velka.ir/"},
      {"velka-dbconsole", "--VELKA-SIGNOUT"},
      {"velka-dbconsole", "--velka-signout=now"},
      {"velka-dbconsole", "-velka-signin-state"},
      {"velka-dbconsole", "--velka-signin-state "},
      {"velka-dbconsole", "--velka-sign"},
  };
  for (const auto& line : lines) velka::run_signin_switches(line);
  SUCCEED();
}

TEST_F(SigninDirTest, SignOutSwitchFailsBusyWithStatusTwo) {
  write_file("device.lock", "1\n");
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The exit happens in a child process, so the test itself goes on. The threadsafe style runs the
  // test again in that child from SetUp, which is why the lock is written before this statement.
  // The anchored pattern allows no other output on standard error.
  EXPECT_EXIT(velka::run_signin_switches({"velka-dbconsole", "https://app.velka.ir/", "--velka-signout"}),
              ::testing::ExitedWithCode(2), "^shared sign-in: sign-out failed \\(busy\\)\n$");
  EXPECT_FALSE(fs::exists(dir_ / "signed-out-at"));
}

// The scan includes element 0, so the switch works even when it is the whole command line.
TEST_F(SigninDirTest, SignOutSwitchCountsAsTheProgramNameToo) {
  write_file("device.lock", "1\n");
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(velka::run_signin_switches({"--velka-signout"}), ::testing::ExitedWithCode(2),
              "sign-out failed \\(busy\\)");
}

}  // namespace
