#include "shell/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

namespace {

// A queue served by a fixed number of threads. The threads share the queue's state, so
// they may outlive the owner: at shut-down they are detached, never joined, because a job
// that is stuck (a blocking read, a sleep) must not hold up the process's exit.
class WorkQueue {
 public:
  WorkQueue(unsigned threads, bool start_lazily) : shared_(std::make_shared<Shared>()) {
    shared_->limit = threads == 0 ? 1 : threads;
    if (!start_lazily) {
      for (unsigned i = 0; i < shared_->limit; ++i) start_thread();
    }
  }

  ~WorkQueue() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
      // Queued jobs are dropped; their awaiters see a broken promise, a join failure.
      shared_->jobs.clear();
      threads.swap(threads_);
    }
    shared_->wake.notify_all();
    for (auto& thread : threads) thread.detach();
  }

  void submit(std::function<void()> job) {
    bool need_thread = false;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopping) return;
      shared_->jobs.push_back(std::move(job));
      // A thread that was woken but has not yet taken its job still counts as idle; its job is
      // still queued, so only idle threads beyond the queued jobs are free to take this one.
      need_thread = shared_->jobs.size() > shared_->idle && threads_.size() < shared_->limit;
    }
    if (need_thread) start_thread();
    shared_->wake.notify_one();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    unsigned limit = 1;
    unsigned idle = 0;
    bool stopping = false;
  };

  void start_thread() {
    std::lock_guard lock(shared_->mutex);
    if (threads_.size() >= shared_->limit || shared_->stopping) return;
    threads_.emplace_back([shared = shared_] { serve(*shared); });
  }

  static void serve(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
      ++shared.idle;
      shared.wake.wait(lock, [&] { return shared.stopping || !shared.jobs.empty(); });
      --shared.idle;
      if (shared.stopping) return;
      auto job = std::move(shared.jobs.front());
      shared.jobs.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A task has nobody to report to; the worker stays up.
      }
      job = nullptr;
      lock.lock();
    }
  }

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
};

}  // namespace

struct Runtime::Impl {
  Impl(unsigned workers, unsigned blocking) : tasks(workers, false), blocking_pool(blocking, true) {}
  WorkQueue tasks;
  WorkQueue blocking_pool;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(workers, blocking_threads)) {}

Runtime::~Runtime() = default;

void Runtime::spawn(std::function<void()> task) { impl_->tasks.submit(std::move(task)); }

void Runtime::submit_blocking(std::function<void()> job) {
  impl_->blocking_pool.submit(std::move(job));
}

}  // namespace shell
