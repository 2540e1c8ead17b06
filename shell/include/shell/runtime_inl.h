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

}  // namespace shell
