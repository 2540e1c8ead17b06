/*
 * Both templates reduce a typed job to the untyped submit_blocking: spawn_blocking wraps the job
 * and its continuation in one closure, and run_blocking adds a promise for its caller to wait on.
 */
#pragma once

#include <future>
#include <optional>

namespace shell {

template <class T>
Result<T> Runtime::run_blocking(std::function<T()> job) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  spawn_blocking<T>(std::move(job), [promise](Result<T> outcome) { promise->set_value(std::move(outcome)); });
  try {
    return future.get();
  } catch (...) {
    // The pool dropped the job at shut-down: its promise went unkept.
    return fail("join failure");
  }
}

template <class T>
void Runtime::spawn_blocking(std::function<T()> job, std::function<void(Result<T>)> then) {
  submit_blocking([job = std::move(job), then = std::move(then)]() mutable {
    std::optional<T> value;
    try {
      value.emplace(job());
    } catch (...) {
    }
    // The continuation runs outside the try, so an exception of its own does not call it again
    // with a failure.
    if (value) {
      then(Result<T>(std::move(*value)));
    } else {
      then(fail("join failure"));
    }
  });
}

}  // namespace shell
