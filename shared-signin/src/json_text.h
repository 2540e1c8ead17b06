// Writing JSON strings the way the record and the request bodies need them.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin::detail {

// Appends `text` as a JSON string: only what RFC 8259 requires is escaped.
void append_json_string(std::string& out, std::string_view text);

// The parser skips a leading UTF-8 byte order mark, but JSON allows only white space before a
// value, so callers refuse such a text first.
inline bool begins_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace shared_signin::detail
