#include "shared_signin/device_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "own_files.h"

namespace shared_signin {
namespace {

constexpr const char* kLockName = "device.lock";
constexpr std::chrono::seconds kStaleAge{20};
constexpr std::chrono::milliseconds kRetryPause{40};

LockError io_error(std::string text) { return LockError{LockError::Kind::Io, std::move(text)}; }

std::chrono::nanoseconds since_epoch(const timespec& ts) {
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::chrono::nanoseconds wall_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return since_epoch(ts);
}

enum class Existing { Live, Stale, Refused };

// Judges an existing lock file by its modification time; one that is not ours is refused.
Existing judge_existing(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, kLockName, &st, AT_SYMLINK_NOFOLLOW) != 0) return Existing::Live;
  if (!detail::own_regular_file(st)) return Existing::Refused;
  const auto modified = since_epoch(st.st_mtim);
  const auto now = wall_now();
  if (modified < now && now - modified > kStaleAge) return Existing::Stale;
  return Existing::Live;
}

}  // namespace

DeviceLock::DeviceLock(std::filesystem::path path) : path_(std::move(path)), held_(true) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept : path_(std::move(other.path_)), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (held_) ::unlink(path_.c_str());
  held_ = false;
}

std::variant<DeviceLock, LockError> DeviceLock::acquire(const std::filesystem::path& dir,
                                                       std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return io_error(detail::os_error_text(ec.value()));

  auto opened = detail::open_own_dir(dir);
  if (auto* text = std::get_if<std::string>(&opened)) return io_error(std::move(*text));
  const detail::Fd& dir_fd = std::get<detail::Fd>(opened);
  ::fchmod(dir_fd.get(), 0700);

  const std::filesystem::path lock_path = dir / kLockName;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::openat(dir_fd.get(), kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      detail::Fd file(fd);
      const std::string content = std::to_string(::getpid()) + "\n";
      [[maybe_unused]] const ssize_t written = ::write(file.get(), content.data(), content.size());
      return DeviceLock(lock_path);
    }
    if (errno != EEXIST) return io_error(detail::os_error_text(errno));

    switch (judge_existing(dir_fd.get())) {
      case Existing::Refused:
        return io_error("the lock file is not a regular file of this user");
      case Existing::Stale:
        // A stale file that cannot be removed counts as live, so the wait still bounds the loop.
        if (::unlinkat(dir_fd.get(), kLockName, 0) == 0 || errno == ENOENT) continue;
        break;
      case Existing::Live:
        break;
    }
    if (std::chrono::steady_clock::now() - start >= wait) {
      return LockError{LockError::Kind::Timeout, "timed out waiting for the device lock"};
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace shared_signin
