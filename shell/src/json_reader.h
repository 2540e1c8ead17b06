// Reading a call's JSON arguments. Page calls may carry megabytes of string data, which
// the general parser copies one character at a time; this reader copies plain runs whole.
#pragma once

#include <optional>
#include <string_view>

#include "shell/json.h"

namespace shell {

// Parses one JSON text to the same value Json::parse gives, and fails (nullopt) exactly
// where it fails. Texts the fast path does not take (very deep nesting, numbers out of
// range, a byte order mark, ...) go to Json::parse.
std::optional<Json> read_json(std::string_view text);

// The fast path alone: nullopt for invalid texts and for those it leaves to Json::parse.
std::optional<Json> read_json_fast(std::string_view text);

}  // namespace shell
