// Self-update: the page streams an installer in base64 chunks into the temporary
// directory, follows its progress event, and starts it; the application then exits.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <shell/app.h>

namespace velka {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "velka://update-progress";

// One installer download. No file is held open: every chunk opens, appends and closes.
struct PendingDownload {
  std::string path;
  std::uint64_t total = 0;  // 0: none announced
  std::uint64_t received = 0;
};

// A mutex around the current download. A holder that fails part-way through an update
// marks the slot poisoned, and every later command refuses to touch the record.
struct DownloadSlot {
  std::mutex mutex;
  bool poisoned = false;
  std::optional<PendingDownload> download;
};

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

// The file name to write the installer under, or "bad installer name" /
// "unsupported installer kind".
shell::Result<std::string> clean_installer_name(std::string_view filename);
// Bytes of a lenient base64 text, or "bad base64".
shell::Result<std::vector<std::uint8_t>> decode_base64_chunk(std::string_view data);
// 0..100 rounded half away from zero and capped, or -1 when no total was announced.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);
shell::Json progress_payload(const UpdateProgress& progress);
shell::Result<void> emit_update_progress(shell::App& app, const UpdateProgress& progress);

// "$TMPDIR/velka-update" (TMPDIR unset: "/tmp").
std::string update_directory();
// Creates the download directory owner-only, or checks an existing one: a symbolic link,
// another owner, or write access for group or others is refused.
shell::Result<void> ensure_safe_directory(const std::string& directory);

// Starts the installer by its kind without waiting for it.
shell::Result<void> start_installer(const std::string& path);
// Thread body: ends the application 900 ms after an installer started.
void delayed_exit(shell::App* app);

void velka_update_begin(shell::Invoke& call);
void velka_update_chunk(shell::Invoke& call);
void velka_update_install(shell::Invoke& call);

}  // namespace velka
