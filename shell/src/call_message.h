// One page call as the shell's web extension sends it to the UI process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/capability.h"

typedef struct _GVariant GVariant;

namespace shell {

// What the engine says about one call. The views point into the message's parameters.
struct CallMessage {
  std::uint64_t page_id = 0;
  std::uint64_t frame_id = 0;
  bool main_frame = false;
  std::string_view document_address;
  std::uint64_t instance = 0;  // the sending web process's call ids
  std::uint64_t sequence = 0;
  std::string_view command;
  // "s" (JSON text) or "ay" (bytes).
  std::unique_ptr<GVariant, void (*)(GVariant*)> payload{nullptr, nullptr};
};

// Null when the parameters are not a call message.
std::optional<CallMessage> read_call_message(GVariant* parameters);

// The call's arguments: the JSON text read, or the bytes as they came.
Result<Payload> read_payload(GVariant* payload);

// Whose document made the call: the shell's own scheme is local; any other address counts
// by its scheme, host and port alone (a page can rewrite its own path and query). An empty
// address, about: pages and addresses without a host (data:, blob:, ...) belong to no origin
// and fail.
Result<PageOrigin> caller_origin(std::string_view document_address);

// The refusal for a call that is not its frame's, or was seen before.
inline constexpr const char* INVALID_CALL_TEXT = "invalid invoke message";

// Call ids of one window: each (instance, sequence) is delivered once, in growing order
// within an instance; a handful of instances (web processes) are remembered.
class CallLedger {
 public:
  bool first_delivery(std::uint64_t instance, std::uint64_t sequence);

 private:
  static constexpr std::size_t KEPT_INSTANCES = 8;
  struct Seen {
    std::uint64_t instance = 0;
    std::uint64_t last_sequence = 0;
  };
  Seen seen_[KEPT_INSTANCES]{};
  std::size_t next_slot_ = 0;
};

}  // namespace shell
