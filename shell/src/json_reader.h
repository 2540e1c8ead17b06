// Reading a call's JSON arguments. Page calls may carry megabytes of string data, which
// the general parser copies one character at a time; this reader copies plain runs whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "shell/json.h"
#include "shell/result.h"

namespace shell {

// The deepest nesting of arrays and objects that call arguments may have. The page's own
// JSON.stringify in this engine stops near 45,600 levels, so nothing a page serialises is
// refused; deeper texts are refused before any value is built.
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 50000;

inline constexpr std::string_view INVALID_JSON_TEXT = "arguments are not valid JSON";
std::string too_deep_text();

// Reads one JSON text to the value Json::parse gives, with two differences: a lone surrogate
// escape ("\ud83d" not followed by its low half, or a low half alone) reads as U+FFFD, as the
// engine writes such a code unit when it turns page text into UTF-8; and nesting deeper than
// MAX_ARGUMENT_DEPTH fails with too_deep_text(). Other failures give INVALID_JSON_TEXT.
// Nothing recurses, so any text is read on any thread's stack.
Result<Json> read_json_arguments(std::string_view text);

// The same, with the reason dropped.
std::optional<Json> read_json(std::string_view text);

}  // namespace shell
