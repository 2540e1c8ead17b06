// The GTK main thread: posting closures to its main context and waiting for them.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "shell/result.h"

typedef struct _GMainContext GMainContext;

namespace shell {

class MainThread {
 public:
  // The calling thread becomes the main thread; closures go to the default main context.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == main_id_; }
  // Queues `fn` to the main context, even from the main thread. False once the loop is gone.
  bool post(std::function<void()> fn);
  // Runs `fn` on the main thread and waits; inline on the main thread.
  Result<void> call(const std::function<void()>& fn);
  // The loop is gone: waiters are released with a failure and queued closures never run.
  void shut_down();
  bool alive() const;

  struct State;

 private:
  std::thread::id main_id_;
  std::shared_ptr<State> state_;
};

inline constexpr const char* LOOP_GONE_TEXT = "the event loop is no longer running";

}  // namespace shell
