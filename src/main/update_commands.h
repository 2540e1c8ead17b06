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

#include "main/base64_chunk.h"

namespace velka {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "velka://update-progress";
inline constexpr std::string_view UPDATE_DIRECTORY_NAME = "velka-update";

// One installer download. No file is held open: every chunk opens, appends and closes.
struct PendingDownload {
  std::string path;
  std::uint64_t total = 0;  // 0: none announced
  std::uint64_t received = 0;
  // The label of the window that began it: only that window's chunks and install reach it,
  // so two windows streaming at once never mix their bytes into one installer.
  std::string window;
};

// A mutex around the current download. A holder that leaves by an exception part-way
// through an update marks the slot poisoned, and every later command refuses the record.
class DownloadSlot {
 public:
  class Guard {
   public:
    explicit Guard(DownloadSlot& slot);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool poisoned() const { return slot_.poisoned_; }
    std::optional<PendingDownload>& download() { return slot_.download_; }

   private:
    DownloadSlot& slot_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Guard lock() { return Guard(*this); }

  // The chunk decoder and its buffer, apart from the record's lock: chunks are decoded
  // before the record is looked at.
  class DecoderGuard {
   public:
    explicit DecoderGuard(DownloadSlot& slot) : slot_(slot), lock_(slot.decoder_mutex_) {}
    shell::Result<std::span<const std::uint8_t>> decode(std::string_view data) { return slot_.decoder_.decode(data); }

   private:
    DownloadSlot& slot_;
    std::lock_guard<std::mutex> lock_;
  };

  DecoderGuard decoder() { return DecoderGuard(*this); }

 private:
  std::mutex decoder_mutex_;
  ChunkDecoder decoder_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<PendingDownload> download_;
};

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

// The file name to write the installer under, or "bad installer name" /
// "unsupported installer kind".
shell::Result<std::string> clean_installer_name(std::string_view filename);
// 0..100 rounded half away from zero and capped, or -1 when no total was announced.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);
// {"received":..,"total":..,"percent":..} in that order.
shell::Json progress_payload(const UpdateProgress& progress);
shell::Result<void> emit_update_progress(shell::App& app, const UpdateProgress& progress);

// "$TMPDIR/velka-update" ("/tmp" when TMPDIR is unset).
std::string update_directory();
// Creates the download directory owner-only (with missing parents), or accepts an existing
// one only when it is a real directory of this user, tightened to owner-only if looser.
shell::Result<void> ensure_safe_directory(const std::string& directory);

// The steps of the three commands on their slot, apart from answering and the event;
// `window` is the calling window's label.
shell::Result<std::string> begin_download(DownloadSlot& slot, const std::string& directory,
                                          std::string_view filename,
                                          std::optional<std::uint64_t> total, std::string_view window);
shell::Result<UpdateProgress> append_chunk(DownloadSlot& slot, std::string_view data, std::string_view window);
// The record, once its file is complete and of the announced size.
shell::Result<PendingDownload> complete_download(DownloadSlot& slot, std::string_view window);

// Starts the installer by its kind, without waiting for it.
shell::Result<void> start_installer(const std::string& path);
// Thread body: ends the application 900 ms after an installer started.
void delayed_exit(shell::App* app);

void velka_update_begin(shell::Invoke& call);
void velka_update_chunk(shell::Invoke& call);
void velka_update_install(shell::Invoke& call);

}  // namespace velka
