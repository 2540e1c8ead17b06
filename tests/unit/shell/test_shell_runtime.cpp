/*
 * Checks the runtime, whose worker threads are separate from its pool for blocking jobs, and the
 * responder, which lets one answer through. Tasks report back through promises and futures,
 * several of them with a time limit so that a lost task fails the test instead of hanging it.
 * Meeting holds jobs until enough have arrived, which shows that they really run at the same time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <stdexcept>
#include <thread>

#include "shell/app.h"
#include "shell/runtime.h"

namespace {

TEST(ShellRuntime, SpawnRunsTasksOnWorkerThreads) {
  shell::Runtime runtime(2, 2);
  std::promise<std::thread::id> ran;
  runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(ShellRuntime, RunBlockingGivesTheValueOrJoinFailure) {
  shell::Runtime runtime(1, 2);
  auto value = runtime.run_blocking<int>([] { return 42; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 42);
  // The exception's own text is not passed on; the caller sees only the fixed error.
  auto thrown = runtime.run_blocking<int>([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "join failure");
  // A throwing task does not take its worker down.
  std::atomic<int> count{0};
  // The counter makes exactly one of the three tasks throw, whatever order they run in.
  for (int i = 0; i < 3; ++i) runtime.spawn([&] { if (++count == 1) throw std::runtime_error("x"); });
  auto after = runtime.run_blocking<int>([] { return 1; });
  EXPECT_TRUE(after.ok());
}

TEST(ShellRuntime, BlockingPoolIsApartFromTheWorkers) {
  shell::Runtime runtime(1, 4);
  std::promise<void> release;
  // A shared future can be copied, so the task holds its own handle to the signal.
  auto released = release.get_future().share();
  // The only worker blocks; blocking jobs still run.
  runtime.spawn([released] { released.wait(); });
  // This has to return before the release below. If blocking jobs needed the worker, the call
  // would wait here for good.
  auto value = runtime.run_blocking<int>([] { return 7; });
  EXPECT_TRUE(value.ok());
  release.set_value();
}

// Counts arrivals and lets everyone through once `expected` have arrived (or the time is up).
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  // Returns true if the count was reached within the limit, false if time ran out. With 2
  // expected, the first caller sleeps, the second raises the count to 2 and wakes it, and both get
  // true. The count never goes down, so a Meeting serves once and later arrivals pass straight
  // through.
  bool arrive_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= expected_; });
  }

 private:
  // Guards `arrived_`; waiting releases it, which lets the others arrive.
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  const int expected_;
};

TEST(ShellRuntime, BlockingJobsSubmittedTogetherEachGetAThread) {
  for (int together : {2, 3, 4}) {
    SCOPED_TRACE(std::to_string(together) + " jobs");
    shell::Runtime runtime(4, 8);
    // One thread exists and is idle; the jobs below arrive before it has taken the first.
    ASSERT_TRUE(runtime.run_blocking<int>([] { return 0; }).ok());
    auto meeting = std::make_shared<Meeting>(together);
    std::vector<std::future<bool>> met;
    for (int i = 0; i < together; ++i) {
      // std::promise cannot be copied, so the callback holds it through a shared pointer and stays
      // copyable itself.
      auto promise = std::make_shared<std::promise<bool>>();
      met.push_back(promise->get_future());
      // The 3 seconds here are shorter than the 5 below, so a missed meeting arrives as false and
      // not as a timeout. If two jobs ran one after the other, the first would give up after 3
      // seconds and report false.
      runtime.spawn_blocking<bool>([meeting] { return meeting->arrive_and_wait(std::chrono::seconds(3)); },
                                   [promise](shell::Result<bool> r) { promise->set_value(r.ok() && r.value()); });
    }
    for (auto& f : met) {
      ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
      EXPECT_TRUE(f.get()) << "a job waited in the queue while another ran";
    }
  }
}

TEST(ShellRuntime, SpawnBlockingHandsTheOutcomeOnWithoutHoldingAWorker) {
  shell::Runtime runtime(1, 4);
  std::promise<void> let_go;
  auto released = let_go.get_future().share();
  std::promise<shell::Result<int>> done;
  std::promise<shell::Result<int>> thrown;
  // The only worker starts a long blocking job and is free again at once.
  runtime.spawn([&] {
    runtime.spawn_blocking<int>([released] { released.wait(); return 5; },
                                [&done](shell::Result<int> r) { done.set_value(std::move(r)); });
  });
  std::promise<void> worker_free;
  // With one worker this task can run only once the one before it has returned. The blocking job
  // is still held at that point, so a ready future shows that starting it did not tie up the
  // worker.
  runtime.spawn([&] { worker_free.set_value(); });
  EXPECT_EQ(worker_free.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
  let_go.set_value();
  auto value = done.get_future().get();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 5);

  runtime.spawn_blocking<int>([]() -> int { throw std::runtime_error("boom"); },
                              [&thrown](shell::Result<int> r) { thrown.set_value(std::move(r)); });
  auto failure = thrown.get_future().get();
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error(), "join failure");
}

TEST(ShellRuntime, DestructorDoesNotWaitForStuckJobs) {
  auto start = std::chrono::steady_clock::now();
  {
    shell::Runtime runtime(1, 1);
    runtime.spawn([] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
    // Gives the task time to start, so the destructor meets a running job. Waiting for it would
    // take about 3 seconds, over the limit of 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ShellResponder, AnswersExactlyOnceFromAnyThread) {
  // Only the counter is atomic. The other two are plain because a single delivery writes them, and
  // they are read after the threads are joined.
  std::atomic<int> deliveries{0};
  shell::Json last;
  bool last_ok = false;
  shell::Responder responder([&](bool ok, shell::Json value) {
    ++deliveries;
    last_ok = ok;
    last = std::move(value);
  });
  EXPECT_FALSE(responder.answered());
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread has its own copy of the responder, and all copies share one answer. Odd numbers
    // resolve and even ones reject, so either kind may win.
    threads.emplace_back([responder, i] {
      if (i % 2) responder.resolve(i); else responder.reject("no");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(deliveries.load(), 1);
  EXPECT_TRUE(responder.answered());
  responder.resolve(99);
  EXPECT_EQ(deliveries.load(), 1);
  // A winning reject always carries "no"; a winning resolve could carry 1, 3, 5 or 7, so its value
  // is not checked.
  if (!last_ok) {
    EXPECT_EQ(last, "no");
  }
  shell::Responder empty;
  empty.resolve(1);  // no channel: nothing happens
  EXPECT_FALSE(empty.answered());
}

}  // namespace
