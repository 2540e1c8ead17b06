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
  // A lock file older than 20 s is stale and removed, unless a live holder of this library still
  // holds it. Not re-entrant.
  static std::variant<DeviceLock, LockError> acquire(const std::filesystem::path& dir,
                                                      std::chrono::milliseconds wait);

  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  // Removes the lock file if held and still the one this guard created; later calls do nothing.
  void release();
  bool held() const { return held_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  DeviceLock(std::filesystem::path path, int dir_fd, int file_fd);
  void close_files();

  std::filesystem::path path_;
  bool held_ = false;
  // The open sign-in directory and lock file: the file carries this holder's flock, and its
  // identity tells a release whether the file at the path is still ours.
  int dir_fd_ = -1;
  int file_fd_ = -1;
};

}  // namespace shared_signin
