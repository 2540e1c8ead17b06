#pragma once

#include <future>
#include <optional>

namespace shell {

template <class T>
Result<T> Runtime::run_blocking(std::function<T()> job) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  submit_blocking([promise, job = std::move(job)]() mutable {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return future.get();
  } catch (...) {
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
    if (value) {
      then(Result<T>(std::move(*value)));
    } else {
      then(fail("join failure"));
    }
  });
}

}  // namespace shell
