/*
 * Picks the per-user directory that processes sharing a sign-in use, and keeps the time of the
 * last sign-out there. The directory comes from an explicit setting, or from a runtime or
 * temporary base plus a name hashed from HOME. The time is decimal text in one small file: the
 * reader turns a missing, rejected or malformed file into 0, and the writer reads the old value
 * first so that the new one normally exceeds it. That read and write are two steps without a lock
 * here, so a caller that may race with another must hold one.
 */
#include "shared_signin/signin_dir.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <unistd.h>

#include "own_files.h"
#include "shared_signin/record.h"
#include "shared_signin/text.h"

namespace shared_signin {
namespace {

constexpr const char* kStampName = "signed-out-at";

const char* env_non_empty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

// Arithmetic wraps at 32 bits, and bytes are taken as unsigned so that those above 0x7F do not
// sign-extend into the upper bits. An empty home returns the start value, which gives the name
// velka-signin-84222325.
std::uint32_t home_hash(std::string_view home) {
  std::uint32_t hash = 0x84222325u;
  for (char c : home) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x1b3u;
  }
  return hash;
}

std::filesystem::path signin_dir() {
  if (const char* dir = env_non_empty("VELKA_SIGNIN_DIR")) return std::filesystem::path(dir);

  // An empty TMPDIR counts as unset: it would put the directory under the working directory,
  // so processes started in different places would not share it.
  std::filesystem::path base;
  if (const char* runtime = env_non_empty("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else if (const char* tmp = env_non_empty("TMPDIR")) {
    base = tmp;
  } else {
    base = "/tmp";
  }

  // An unset, empty or non-UTF-8 HOME hashes as empty text, so these cases share one name under a
  // given base.
  const char* home = std::getenv("HOME");
  std::string_view home_bytes = home ? home : "";
  if (!valid_utf8(home_bytes)) home_bytes = {};

  char name[32];
  std::snprintf(name, sizeof name, "velka-signin-%08x", static_cast<unsigned>(home_hash(home_bytes)));
  return base / name;
}

// Compares the text, not the resolved path: with the setting /a/b, the path /a/b/ does not match.
bool signin_dir_is_explicit(const std::filesystem::path& dir) {
  const char* setting = env_non_empty("VELKA_SIGNIN_DIR");
  return setting != nullptr && dir.native() == setting;
}

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!valid_utf8(text)) return 0;
  text = trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate as a negative number so that the smallest value fits too.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    const int digit = c - '0';
    // The first test keeps value * 10 from overflowing, the second the subtraction. At
    // -922337203685477580 a next digit 8 still fits and gives the minimum, while 9 returns 0.
    if (value < min / 10 || value * 10 < min + digit) return 0;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is out of
  // range.
  if (value == min) return 0;
  return -value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto opened = detail::open_own_dir(dir);
  auto* dir_fd = std::get_if<detail::Fd>(&opened);
  if (!dir_fd) return 0;
  // O_NONBLOCK so that a planted FIFO cannot hang the reader.
  detail::Fd fd(::openat(dir_fd->get(), kStampName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !detail::own_regular_file(st)) return 0;

  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A failed read discards what was collected, because a cut-off run of digits would parse as a
    // different number.
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return parse_signed_out_at(text);
}

void write_signed_out_at(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);

  auto opened = detail::open_own_dir(dir);
  auto* dir_fd = std::get_if<detail::Fd>(&opened);
  if (!dir_fd) return;

  const std::int64_t previous = read_signed_out_at(dir);
  // The successor of the largest value would overflow, so the smallest stands in and the clock
  // wins below. Otherwise the stamp rises even if the clock went back: with 1000 stored and a
  // clock at 900, it becomes 1001.
  const std::int64_t next = previous == std::numeric_limits<std::int64_t>::max()
                                ? std::numeric_limits<std::int64_t>::min()
                                : previous + 1;
  const std::int64_t stamp = std::max(now_millis(), next);

  // Truncate only after checking what was opened.
  detail::Fd fd(::openat(dir_fd->get(), kStampName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd.valid()) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !detail::own_regular_file(st)) return;
  if (::ftruncate(fd.get(), 0) != 0) return;

  const std::string text = std::to_string(stamp) + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace shared_signin
