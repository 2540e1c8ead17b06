// The sign-in record that every desktop application of one user shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;

  // Validating constructor: nothing when a value breaks its rule; stamps now_millis().
  static std::optional<SharedRecord> make(std::string_view user_id, std::string_view refresh_token);

  // Compact JSON, members v, user_id, refresh_token, updated_at; no trailing line feed.
  std::string to_json() const;

  // Object or array form; re-validated after reading. Nothing on any problem.
  static std::optional<SharedRecord> from_json(std::string_view text);

  bool operator==(const SharedRecord&) const = default;
};

// Rule checks used by make() and from_json().
bool user_id_ok(std::string_view text);
bool refresh_token_ok(std::string_view text);  // length 16..4096 and token alphabet

// True when every byte is in A-Z a-z 0-9 + - . / = _ ~ (true for an empty text).
bool token_charset_ok(std::string_view text);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_millis();

}  // namespace shared_signin
