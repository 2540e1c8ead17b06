/*
 * Starts other programs with posix_spawn and collects their exit status. start_child lets a
 * SpawnSetup prepare descriptors and signals and hands back the child's pid. That pid then belongs
 * to one waiter: wait_for_child, which blocks the caller, or reap_child_later, which runs the same
 * wait on a detached thread. Failures travel as text made by os_error_text.
 */
#include "main/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace velka {
namespace {

// The spawn attributes and file actions of one start, released together.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int prepare(bool discard_output) {
    if (discard_output) {
      // File actions run in the child in the order they were added, so descriptor 1 already points
      // at /dev/null when the next action copies it onto 2.
      if (int e = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)) return e;
      if (int e = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO)) return e;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE has to be reset by name.
    sigaddset(&defaults, SIGPIPE);
    if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) return e;
    if (int e = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return e;
    // The mask and the default set stored above take effect through these two flags; without them
    // the child would inherit both from this process.
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

// Error 2, for instance, reads "No such file or directory (os error 2)" in the C locale.
std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

shell::Result<pid_t> start_child(const std::vector<std::string>& argv, ChildOptions options) {
  if (argv.empty()) return shell::fail(os_error_text(EINVAL));
  // The spawn call wants writable char pointers. They point into this copy, so it must not change
  // once `pointers` is filled.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  SpawnSetup setup;
  if (int error = setup.prepare(options.discard_output)) return shell::fail(os_error_text(error));
  pid_t child = 0;
  const char* program = arguments.front().c_str();
  // The posix_spawn family returns the error number itself, so errno is not consulted here.
  int error = options.search_path
                  ? posix_spawnp(&child, program, setup.actions(), setup.attributes(), pointers.data(), environ)
                  : posix_spawn(&child, program, setup.actions(), setup.attributes(), pointers.data(), environ);
  if (error != 0) return shell::fail(os_error_text(error));
  return child;
}

std::optional<int> wait_for_child(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait while the child still runs; that case waits again, and
  // other errors give up.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

void reap_child_later(pid_t pid) {
  try {
    std::thread([pid] { wait_for_child(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the child stays a zombie until this process ends; nothing else breaks.
  }
}

}  // namespace velka
