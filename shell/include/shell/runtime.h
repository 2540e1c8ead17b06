// The task runtime: worker threads for task commands and a separate blocking pool for
// work that sleeps or does I/O.
#pragma once

#include <functional>
#include <memory>

#include "shell/result.h"

namespace shell {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4, unsigned blocking_threads = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs a task on a worker thread; nobody waits for it.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool and waits for it. A job that throws (or that the pool
  // drops at shut-down) is reported as the failure "join failure".
  template <class T>
  Result<T> run_blocking(std::function<T()> job);

  // Runs `job` on the blocking pool, then `then` on the same thread with its value or the
  // failure "join failure"; nothing waits, so a task that starts it holds no worker meanwhile.
  // A job that the pool drops at shut-down runs neither.
  template <class T>
  void spawn_blocking(std::function<T()> job, std::function<void(Result<T>)> then);

 private:
  struct Impl;
  void submit_blocking(std::function<void()> job);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell

#include "shell/runtime_inl.h"
