// The program's entry: sign-in switches, the web engine's environment, the start address,
// the title, the application context and the shell's event loop.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <shell/app.h>
#include <velka/app_context.h>

#include "main/child_process.h"
#include "main/invoke_handler.h"
#include "main/setup.h"
#include "main/startup.h"
#include "signin/switches.h"

namespace {

constexpr int FATAL_STATUS = 101;
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Callers rely on this not returning: main, for example, reads app.value() right after the check
// that may end here.
[[noreturn]] void die(const std::string& report) {
  std::cerr << report << std::endl;
  std::exit(FATAL_STATUS);
}

// Closed standard descriptors would otherwise be taken by the first file the program opens.
void open_missing_standard_descriptors() {
  // open picks the lowest free number, so going upward it normally yields `fd` itself, which then
  // has to stay open. With just 2 closed, open gives 2 and the dup2 branch is skipped.
  for (int fd = 0; fd <= 2; ++fd) {
    // errno means something only after fcntl has failed; EBADF is the case of a closed descriptor.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// A value already in the environment wins, even an empty one, so users can override these
// defaults.
void set_when_absent(const char* name) {
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, "1", 0) != 0) die(std::string("failed to set ") + name + ": " + velka::os_error_text(errno));
}

// Carries the result from the building thread to its starter. The starter reads it after the join,
// so it needs no lock; an empty `context` means failure.
struct ContextJob {
  std::optional<shell::Context> context;
  std::string failure;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // An exception that left a thread's start function would end the whole process, so each one
  // becomes text for the starter to report.
  try {
    auto built = velka::generated_context();
    if (built) {
      job->context = std::move(built).value();
    } else {
      job->failure = built.error();
    }
  } catch (const std::exception& error) {
    job->failure = error.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// The context holds large tables; it is built on a thread with room for them.
shell::Context generated_context_on_big_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  ContextJob job;
  pthread_t thread{};
  // `error` keeps the first failure: if the stack size was refused, no thread is created and that
  // number is reported below.
  if (error == 0) error = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) die("unable to create thread with 8MiB stack: " + velka::os_error_text(error));
  // `job` lives on this stack frame, so the thread must have finished before the function goes on.
  pthread_join(thread, nullptr);
  if (!job.context) die("the generated application context failed during creation: " + job.failure);
  return std::move(*job.context);
}

}  // namespace

int main(int argc, char** argv) {
  open_missing_standard_descriptors();
  // A write to a closed pipe now fails with EPIPE instead of ending the process. start_child
  // undoes this for children.
  std::signal(SIGPIPE, SIG_IGN);

  velka::run_signin_switches(std::vector<std::string>(argv, argv + argc));

  // Set before the context thread and the shell's event loop start, because setenv must not race
  // with other threads reading the environment.
  set_when_absent("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_when_absent("WEBKIT_DISABLE_COMPOSITING_MODE");

  // At most the program name and the first argument are passed on; an `argc` of 0 gives an empty
  // list, which start_address_from accepts.
  const std::string start_address =
      velka::start_address_from(std::vector<std::string>(argv, argv + std::min(argc, 2)));
  std::string title = velka::localized_title();

  // The hook moves its title out when it runs, hence `mutable`, and so it is good for a single
  // call.
  shell::SetupHook setup = [title = std::move(title), start_address](shell::App& app) mutable {
    return velka::on_setup(app, std::move(title), start_address);
  };

  auto app = shell::App::build(generated_context_on_big_stack(), std::move(setup),
                               velka::invoke_handler);
  if (!app) die("error while running velka desktop shell: " + app.error());

  auto code = app.value()->run();
  if (!code) die("error while running velka desktop shell: " + code.error());
  std::cout.flush();
  // Detached threads may still hold windows; the process ends here without tearing down the shell.
  std::exit(code.value());
}
