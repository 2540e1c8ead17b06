#include "main/update_commands.h"

#include "main/child_process.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>


namespace velka {
namespace {

constexpr std::size_t MAX_INSTALLER_NAME = 128;
// Also the answer to another window than the one that began the download: it has none.
constexpr const char* NO_DOWNLOAD_TEXT = "no download in progress";
constexpr auto EXIT_DELAY = std::chrono::milliseconds(900);

std::string unsafe_directory_text(const std::string& directory, std::string_view reason) {
  return "refusing unsafe download directory " + directory + ": " + std::string(reason) +
         " (os error " + std::to_string(EACCES) + ")";
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view last_component(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path as page text: bytes that are not UTF-8 become U+FFFD.
std::string page_text(const std::string& path) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())), &g_free);
  return valid ? std::string(valid.get()) : std::string();
}

std::string joined(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

shell::Result<void> write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = ::write(fd, bytes + done, size - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return shell::fail(os_error_text(errno));
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string unsafe_file_text(const std::string& path) {
  return "refusing unsafe installer file " + path + " (os error " + std::to_string(EACCES) + ")";
}

bool is_own_regular_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// A file that this user owns and that is not a link: the download directory is owner-only,
// so nothing else can have been put in its place.
shell::Result<void> check_installer_file(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return shell::fail(os_error_text(errno));
  if (!is_own_regular_file(info)) return shell::fail(unsafe_file_text(path));
  return {};
}

// Opens the installer file for writing, never waiting: something put in its place (a FIFO
// with no reader fails at once; one with a reader, a device or another user's file is
// refused once open) is not written to.
shell::Result<int> open_installer_file(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags, 0666);
  if (fd < 0) return shell::fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return shell::fail(os_error_text(error));
  }
  if (!is_own_regular_file(info)) {
    ::close(fd);
    return shell::fail(unsafe_file_text(path));
  }
  return fd;
}

// Output and errors go nowhere; input is inherited; the installer is not waited for.
shell::Result<void> spawn_detached(std::vector<std::string> argv, bool search_path) {
  auto started = start_child(argv, {.search_path = search_path, .discard_output = true});
  if (!started) return shell::fail(started.error());
  return {};
}

template <class T>
bool answer_failure(shell::Invoke& call, const shell::Result<T>& outcome) {
  if (outcome) return false;
  call.responder.reject(outcome.error());
  return true;
}

// No exception leaves a command: it is answered as the call's failure (the slot guard has
// already marked the slot poisoned if it was held).
template <class Body>
void answered_safely(shell::Invoke& call, Body body) {
  try {
    body();
  } catch (const std::exception& error) {
    call.responder.reject(error.what());
  } catch (...) {
    call.responder.reject("unexpected failure");
  }
}

}  // namespace

DownloadSlot::Guard::Guard(DownloadSlot& slot)
    : slot_(slot), lock_(slot.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

DownloadSlot::Guard::~Guard() {
  // Leaving by an exception may leave the record half-updated.
  if (std::uncaught_exceptions() > exceptions_at_entry_) slot_.poisoned_ = true;
}

shell::Result<std::string> clean_installer_name(std::string_view filename) {
  std::string kept;
  for (char c : last_component(filename)) {
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') kept.push_back(c);
  }
  auto first = kept.find_first_not_of('.');
  if (first == std::string::npos) {
    kept.clear();
  } else {
    kept = kept.substr(first, kept.find_last_not_of('.') - first + 1);
  }
  if (kept.empty() || kept.size() > MAX_INSTALLER_NAME) return shell::fail("bad installer name");
  std::string lower = ascii_lower(kept);
  if (!ends_with(lower, ".exe") && !ends_with(lower, ".msi") && !ends_with(lower, ".appimage") &&
      !ends_with(lower, ".deb")) {
    return shell::fail("unsupported installer kind");
  }
  return kept;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  if (percent > 100.0) return 100;
  return static_cast<std::int32_t>(percent);
}

shell::Json progress_payload(const UpdateProgress& progress) {
  shell::Json payload = shell::Json::object();
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  payload["percent"] = progress.percent;
  return payload;
}

shell::Result<void> emit_update_progress(shell::App& app, const UpdateProgress& progress) {
  return app.emit(UPDATE_PROGRESS_EVENT, progress_payload(progress));
}

std::string update_directory() {
  // An empty TMPDIR counts as unset, as for the sign-in directory: it would otherwise put the
  // installer under whatever the working directory happens to be.
  const char* tmpdir = std::getenv("TMPDIR");
  const bool usable = tmpdir != nullptr && *tmpdir != '\0';
  return joined(usable ? std::string_view(tmpdir) : std::string_view("/tmp"),
                UPDATE_DIRECTORY_NAME);
}

shell::Result<void> ensure_safe_directory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0) {
    if (errno == ENOENT) {
      std::filesystem::path parent = std::filesystem::path(directory).parent_path();
      std::error_code error;
      if (!parent.empty()) std::filesystem::create_directories(parent, error);
      if (error) return shell::fail(os_error_text(error.value()));
      if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return shell::fail(os_error_text(errno));
      }
    } else if (errno != EEXIST) {
      return shell::fail(os_error_text(errno));
    }
  }
  // Checked also right after creating it: the shared temporary directory may have raced us.
  // What is checked and tightened is what was opened, not whatever the name leads to later.
  FileDescriptor opened(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) {
    int error = errno;
    struct stat info {};
    if (::lstat(directory.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return shell::fail(unsafe_directory_text(directory, "a symbolic link"));
      if (!S_ISDIR(info.st_mode)) return shell::fail(unsafe_directory_text(directory, "not a directory"));
    }
    return shell::fail(os_error_text(error));
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return shell::fail(os_error_text(errno));
  if (info.st_uid != ::geteuid()) {
    return shell::fail(unsafe_directory_text(directory, "owned by another user"));
  }
  // A directory of ours made looser than owner-only (an earlier version, a peer, a umask of
  // 002) is ours to tighten.
  if ((info.st_mode & 07077) != 0 && ::fchmod(opened.get(), 0700) != 0) {
    return shell::fail(os_error_text(errno));
  }
  return {};
}

shell::Result<std::string> begin_download(DownloadSlot& slot, const std::string& directory,
                                          std::string_view filename,
                                          std::optional<std::uint64_t> total, std::string_view window) {
  auto name = clean_installer_name(filename);
  if (!name) return shell::fail(name.error());
  auto safe = ensure_safe_directory(directory);
  if (!safe) return shell::fail(safe.error());

  std::string path = joined(directory, name.value());
  {
    auto opened = open_installer_file(path, O_CREAT);
    if (!opened) return shell::fail(opened.error());
    FileDescriptor file(opened.value());
    // Truncated only once it is known to be the user's own regular file.
    if (::ftruncate(file.get(), 0) != 0) return shell::fail(os_error_text(errno));
  }

  auto guard = slot.lock();
  if (guard.poisoned()) return shell::fail("poisoned state");
  guard.download() = PendingDownload{path, total.value_or(0), 0, std::string(window)};
  return path;
}

shell::Result<UpdateProgress> append_chunk(DownloadSlot& slot, std::string_view data, std::string_view window) {
  auto decoder = slot.decoder();
  auto bytes = decoder.decode(data);
  if (!bytes) return shell::fail(bytes.error());

  auto guard = slot.lock();
  if (guard.poisoned()) return shell::fail("poisoned state");
  auto& download = guard.download();
  if (!download || download->window != window) return shell::fail(NO_DOWNLOAD_TEXT);

  auto opened = open_installer_file(download->path, O_APPEND);
  if (!opened) return shell::fail(opened.error());
  FileDescriptor file(opened.value());
  auto written = write_all(file.get(), bytes.value().data(), bytes.value().size());
  if (!written) return shell::fail(written.error());
  download->received += bytes.value().size();
  return UpdateProgress{download->received, download->total,
                        progress_percent(download->received, download->total)};
}

shell::Result<PendingDownload> complete_download(DownloadSlot& slot, std::string_view window) {
  PendingDownload download;
  {
    auto guard = slot.lock();
    if (guard.poisoned()) return shell::fail("poisoned state");
    if (!guard.download() || guard.download()->window != window) return shell::fail(NO_DOWNLOAD_TEXT);
    download = *guard.download();
  }
  struct stat info {};
  if (::stat(download.path.c_str(), &info) != 0 || info.st_size <= 0 ||
      static_cast<std::uint64_t>(info.st_size) != download.received) {
    return shell::fail("incomplete download");
  }
  if (download.total != 0 && download.total != download.received) return shell::fail("size mismatch");
  return download;
}

shell::Result<void> start_installer(const std::string& path) {
  auto checked = check_installer_file(path);
  if (!checked) return checked;

  std::string name = ascii_lower(last_component(path));
  if (ends_with(name, ".exe") || ends_with(name, ".msi")) {
    return spawn_detached({path, "/S", "/UPDATE", "/R"}, false);
  }
  if (ends_with(name, ".appimage")) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) (void)::chmod(path.c_str(), 0755);
    return spawn_detached({path}, false);
  }
  return spawn_detached({"xdg-open", path}, true);
}

void delayed_exit(shell::App* app) {
  std::this_thread::sleep_for(EXIT_DELAY);
  if (app->request_exit(0)) return;
  app->cleanup_before_exit();
  ::_exit(0);
}

void velka_update_begin(shell::Invoke& call) {
  answered_safely(call, [&] {
    auto slot = shell::args::state<DownloadSlot>(call, "slot");
    if (answer_failure(call, slot)) return;
    auto filename = shell::args::text(call, "filename");
    if (answer_failure(call, filename)) return;
    auto total = shell::args::optional_count(call, "total");
    if (answer_failure(call, total)) return;

    auto path = begin_download(*slot.value(), update_directory(), filename.value(), total.value(),
                               call.webview_label);
    if (answer_failure(call, path)) return;
    call.responder.resolve(page_text(path.value()));
  });
}

void velka_update_chunk(shell::Invoke& call) {
  answered_safely(call, [&] {
    auto slot = shell::args::state<DownloadSlot>(call, "slot");
    if (answer_failure(call, slot)) return;
    auto data = shell::args::text_view(call, "data");
    if (answer_failure(call, data)) return;

    auto progress = append_chunk(*slot.value(), data.value(), call.webview_label);
    if (answer_failure(call, progress)) return;
    // The chunk is on disk whether or not any page hears of it.
    (void)emit_update_progress(*call.app, progress.value());
    call.responder.resolve(progress.value().received);
  });
}

void velka_update_install(shell::Invoke& call) {
  answered_safely(call, [&] {
    auto slot = shell::args::state<DownloadSlot>(call, "slot");
    if (answer_failure(call, slot)) return;

    auto download = complete_download(*slot.value(), call.webview_label);
    if (answer_failure(call, download)) return;
    auto started = start_installer(download.value().path);
    if (!started) {
      call.responder.reject("Failed to start installer: " + started.error());
      return;
    }
    try {
      std::thread(delayed_exit, call.app).detach();
    } catch (const std::system_error& error) {
      // The installer is running and expects this process to go away.
      std::cerr << "cannot schedule the exit for the installer: " << error.what() << '\n';
      std::abort();
    }
    call.responder.resolve(page_text(download.value().path));
  });
}

}  // namespace velka
