#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  auto thrown = runtime.run_blocking<int>([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "join failure");
  // A throwing task does not take its worker down.
  std::atomic<int> count{0};
  for (int i = 0; i < 3; ++i) runtime.spawn([&] { if (++count == 1) throw std::runtime_error("x"); });
  auto after = runtime.run_blocking<int>([] { return 1; });
  EXPECT_TRUE(after.ok());
}

TEST(ShellRuntime, BlockingPoolIsApartFromTheWorkers) {
  shell::Runtime runtime(1, 4);
  std::promise<void> release;
  auto released = release.get_future().share();
  // The only worker blocks; blocking jobs still run.
  runtime.spawn([released] { released.wait(); });
  auto value = runtime.run_blocking<int>([] { return 7; });
  EXPECT_TRUE(value.ok());
  release.set_value();
}

TEST(ShellRuntime, DestructorDoesNotWaitForStuckJobs) {
  auto start = std::chrono::steady_clock::now();
  {
    shell::Runtime runtime(1, 1);
    runtime.spawn([] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ShellResponder, AnswersExactlyOnceFromAnyThread) {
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
    threads.emplace_back([responder, i] {
      if (i % 2) responder.resolve(i); else responder.reject("no");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(deliveries.load(), 1);
  EXPECT_TRUE(responder.answered());
  responder.resolve(99);
  EXPECT_EQ(deliveries.load(), 1);
  if (!last_ok) {
    EXPECT_EQ(last, "no");
  }
  shell::Responder empty;
  empty.resolve(1);  // no channel: nothing happens
  EXPECT_FALSE(empty.answered());
}

}  // namespace
