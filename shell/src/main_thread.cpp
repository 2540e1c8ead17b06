/*
 * Hands closures to the thread that built MainThread, as sources on the default main context, and
 * lets other threads wait for the result. call registers a waiter, queues a wrapper through post
 * and sleeps until the waiter is done or abandoned; shut_down abandons those not yet started.
 * Queued closures share ownership of State, so its mutex and flags outlast MainThread itself.
 */
#include "main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <list>
#include <mutex>

namespace shell {

namespace {

// Progress of one waiting call, changed under State::mutex; either `done` or `abandoned` ends the
// wait.
struct Waiter {
  bool running = false;
  bool done = false;
  bool abandoned = false;
};

}  // namespace

struct MainThread::State {
  GMainContext* context = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  bool alive = true;
  std::list<std::shared_ptr<Waiter>> waiters;
};

namespace {

struct Posted {
  std::shared_ptr<MainThread::State> state;
  std::function<void()> fn;
};

}  // namespace

MainThread::MainThread() : main_id_(std::this_thread::get_id()), state_(std::make_shared<State>()) {
  state_->context = g_main_context_ref(g_main_context_default());
}

MainThread::~MainThread() {
  shut_down();
  g_main_context_unref(state_->context);
}

bool MainThread::alive() const {
  std::lock_guard lock(state_->mutex);
  return state_->alive;
}

bool MainThread::post(std::function<void()> fn) {
  // Held until the source is attached, so shut_down cannot fall between the check and the
  // queueing.
  std::lock_guard lock(state_->mutex);
  if (!state_->alive) return false;
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; this puts closures level with ordinary events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        bool alive;
        {
          // Released before `fn` runs, because `fn` may itself call post, which takes the same
          // mutex.
          std::lock_guard guard(posted->state->mutex);
          alive = posted->state->alive;
        }
        if (alive) posted->fn();
        return G_SOURCE_REMOVE;
      },
      new Posted{state_, std::move(fn)}, [](gpointer data) { delete static_cast<Posted*>(data); });
  g_source_attach(source, state_->context);
  g_source_unref(source);
  return true;
}

Result<void> MainThread::call(const std::function<void()>& fn) {
  // Waiting here would block the very loop that has to run the closure.
  if (is_current()) {
    fn();
    return {};
  }
  auto waiter = std::make_shared<Waiter>();
  auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (!state->alive) return fail(LOOP_GONE_TEXT);
    state->waiters.push_back(waiter);
  }
  // The closure refers to `fn` on this stack: it runs only while this call still waits.
  bool posted = post([&fn, waiter, state] {
    {
      std::lock_guard lock(state->mutex);
      if (waiter->abandoned) return;
      waiter->running = true;
    }
    fn();
    std::lock_guard lock(state->mutex);
    waiter->done = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!posted) waiter->abandoned = true;
  state->changed.wait(lock, [&] { return waiter->done || waiter->abandoned; });
  state->waiters.remove(waiter);
  if (!waiter->done) return fail(LOOP_GONE_TEXT);
  return {};
}

void MainThread::shut_down() {
  std::lock_guard lock(state_->mutex);
  state_->alive = false;
  for (auto& waiter : state_->waiters) {
    // A running closure still uses its caller's `fn`, so that caller keeps waiting for `done`.
    if (!waiter->running) waiter->abandoned = true;
  }
  state_->changed.notify_all();
}

}  // namespace shell
