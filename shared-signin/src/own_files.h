// Opening the sign-in directory and its files without following symbolic links, and only when
// they belong to this user: under a shared temporary directory their names are predictable.
#pragma once

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <variant>

namespace shared_signin::detail {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The system's description of an error number.
std::string os_error_text(int err);

// Opens `dir` as a directory owned by the effective user: through symbolic links when it is the
// explicit VELKA_SIGNIN_DIR setting, otherwise only when it is not a link itself.
std::variant<Fd, std::string> open_own_dir(const std::filesystem::path& dir);

// True when `st` describes a regular file owned by the effective user.
bool own_regular_file(const struct stat& st);

}  // namespace shared_signin::detail
