// The lock file "device.lock" that serialises shared sign-in work across processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

namespace shared_signin {

struct LockError {
  enum class Kind { Timeout, Io } kind;
  std::string text;
};

class DeviceLock {
 public:
  // Creates the directory (0700), then takes the lock, retrying every 40 ms until `wait` has passed.
  // A lock file older than 20 s is stale and removed. Not re-entrant.
  static std::variant<DeviceLock, LockError> acquire(const std::filesystem::path& dir,
                                                      std::chrono::milliseconds wait);

  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  // Removes the lock file if held; later calls do nothing.
  void release();
  bool held() const { return held_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit DeviceLock(std::filesystem::path path);

  std::filesystem::path path_;
  bool held_ = false;
};

}  // namespace shared_signin
