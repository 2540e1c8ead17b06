// One page call as the script interface writes it, for both of its carriers.
#pragma once

#include <optional>
#include <string_view>

#include "shell/app.h"

namespace shell {

// The key, "j" (JSON arguments) or "b" (raw bytes), the command's length in UTF-16 code
// units, ":", the command and the arguments.
struct CallMessage {
  std::string_view key;
  char kind = 0;
  std::string_view command;
  std::string_view arguments;
};

std::optional<CallMessage> split_message(std::string_view text, std::size_t key_size);

// Compares without an early exit, so timing says nothing about the key.
bool same_key(std::string_view given, std::string_view expected);

// How raw bytes are written: as code points 0 to 255 in UTF-8 (the message channel, where
// typed arrays do not survive), or as they are (a request body).
enum class RawBytes { ByteString, Verbatim };

Result<Payload> read_payload(const CallMessage& message, RawBytes raw);

}  // namespace shell
