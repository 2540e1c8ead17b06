// Building the single-sign-on hand-off address.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin {

// Copies A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case hex).
std::string percent_encode_component(std::string_view text);

// The path, query and fragment of an address, always starting with exactly one "/".
std::string normalize_next_path(std::string_view text);

// PLATFORM_ORIGIN + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(next).
std::string handoff_url(std::string_view ticket, std::string_view next);

}  // namespace shared_signin
