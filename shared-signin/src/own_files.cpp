#include "own_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "shared_signin/signin_dir.h"

namespace shared_signin::detail {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r gives a pointer that may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

std::variant<Fd, std::string> open_own_dir(const std::filesystem::path& dir) {
  // The user's own setting is followed through links; only what it leads to must be theirs.
  const int follow = signin_dir_is_explicit(dir) ? 0 : O_NOFOLLOW;
  // A trailing "/" would make the kernel follow a final symbolic link despite O_NOFOLLOW.
  std::string name = dir.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  Fd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC));
  if (!fd.valid()) return os_error_text(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error_text(errno);
  if (st.st_uid != ::geteuid()) return std::string("the sign-in directory belongs to another user");
  return fd;
}

bool own_regular_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

}  // namespace shared_signin::detail
