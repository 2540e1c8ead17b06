#include "shared_signin/device_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "own_files.h"

// The lock is the exclusive creation of "device.lock", as every application of the platform
// takes it. Two things close the gaps that creation alone leaves between processes of this
// library, without changing what a peer sees (same file, same contents):
// - a holder keeps its lock file open with an flock on it, so a file that is older than the
//   stale age but whose holder is alive is not stale;
// - judging a file stale and removing it, and a holder's release, run under an flock on the
//   directory and compare the file's identity, so neither can remove a file that another
//   process has just created.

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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool older_than_stale_age(const struct stat& st) {
  const auto modified = since_epoch(st.st_mtim);
  const auto now = wall_now();
  return modified < now && now - modified > kStaleAge;
}

// Holds the directory's flock for a scope. Where flock is not supported the steps run unguarded,
// as a peer's do.
class DirectoryGuard {
 public:
  explicit DirectoryGuard(int dir_fd) : fd_(dir_fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~DirectoryGuard() { ::flock(fd_, LOCK_UN); }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;

 private:
  int fd_;
};

enum class Existing { Live, Gone, Removed, Refused };

// Judges the existing lock file and removes it when it is stale and nobody holds it.
Existing take_over_if_stale(int dir_fd) {
  DirectoryGuard guard(dir_fd);
  struct stat at_path {};
  if (::fstatat(dir_fd, kLockName, &at_path, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Existing::Gone : Existing::Live;
  }
  if (!detail::own_regular_file(at_path)) return Existing::Refused;
  if (!older_than_stale_age(at_path)) return Existing::Live;

  // A holder of this library that is alive keeps its flock on the file, whatever its age.
  detail::Fd file(::openat(dir_fd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.valid()) {
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !same_file(opened, at_path)) return Existing::Live;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return Existing::Live;
  } else if (errno == ENOENT) {
    return Existing::Gone;
  }
  // A peer may have replaced the file since it was judged; its fresh file stays.
  struct stat again {};
  if (::fstatat(dir_fd, kLockName, &again, AT_SYMLINK_NOFOLLOW) != 0) return Existing::Gone;
  if (!same_file(again, at_path)) return Existing::Live;
  if (::unlinkat(dir_fd, kLockName, 0) == 0 || errno == ENOENT) return Existing::Removed;
  // A stale file that cannot be removed counts as live, so the wait still bounds the loop.
  return Existing::Live;
}

}  // namespace

DeviceLock::DeviceLock(std::filesystem::path path, int dir_fd, int file_fd)
    : path_(std::move(path)), held_(true), dir_fd_(dir_fd), file_fd_(file_fd) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), held_(other.held_), dir_fd_(other.dir_fd_), file_fd_(other.file_fd_) {
  other.held_ = false;
  other.dir_fd_ = -1;
  other.file_fd_ = -1;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = other.held_;
    dir_fd_ = other.dir_fd_;
    file_fd_ = other.file_fd_;
    other.held_ = false;
    other.dir_fd_ = -1;
    other.file_fd_ = -1;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::close_files() {
  if (file_fd_ >= 0) ::close(file_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  file_fd_ = -1;
  dir_fd_ = -1;
}

void DeviceLock::release() {
  if (held_ && dir_fd_ >= 0 && file_fd_ >= 0) {
    DirectoryGuard guard(dir_fd_);
    // Only the file this guard created: after a stale takeover the path names another holder's.
    struct stat ours {};
    struct stat at_path {};
    if (::fstat(file_fd_, &ours) == 0 && ::fstatat(dir_fd_, kLockName, &at_path, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(ours, at_path)) {
      ::unlinkat(dir_fd_, kLockName, 0);
    }
  }
  close_files();
  held_ = false;
}

std::variant<DeviceLock, LockError> DeviceLock::acquire(const std::filesystem::path& dir,
                                                       std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return io_error(detail::os_error_text(ec.value()));

  auto opened = detail::open_own_dir(dir);
  if (auto* text = std::get_if<std::string>(&opened)) return io_error(std::move(*text));
  detail::Fd& dir_fd = std::get<detail::Fd>(opened);
  ::fchmod(dir_fd.get(), 0700);

  const std::filesystem::path lock_path = dir / kLockName;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::openat(dir_fd.get(), kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      detail::Fd file(fd);
      // Nobody else can hold the flock of a file that did not exist a moment ago.
      ::flock(file.get(), LOCK_EX | LOCK_NB);
      const std::string content = std::to_string(::getpid()) + "\n";
      [[maybe_unused]] const ssize_t written = ::write(file.get(), content.data(), content.size());
      return DeviceLock(lock_path, dir_fd.release(), file.release());
    }
    if (errno != EEXIST) return io_error(detail::os_error_text(errno));

    switch (take_over_if_stale(dir_fd.get())) {
      case Existing::Refused:
        return io_error("the lock file is not a regular file of this user");
      case Existing::Gone:
      case Existing::Removed:
        continue;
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
