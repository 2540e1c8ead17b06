// Writing JSON strings the way the record and the request bodies need them.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin::detail {

// Appends `text` as a JSON string: only what RFC 8259 requires is escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace shared_signin::detail
