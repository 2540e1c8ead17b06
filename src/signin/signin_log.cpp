#include "signin/signin_log.h"

#include <unistd.h>

#include <cerrno>

namespace velka {

std::string signin_line(std::string_view text) {
  std::string line;
  line.reserve(SIGNIN_LOG_PREFIX.size() + text.size() + 1);
  line.append(SIGNIN_LOG_PREFIX).append(text).push_back('\n');
  return line;
}

void write_signin_line(std::string_view text) {
  const std::string line = signin_line(text);
  std::string_view rest = line;
  // One write() for the line; only a short write (rare on a pipe this small) continues.
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace velka
