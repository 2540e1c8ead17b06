// The standard's host parser: domains, IPv4, IPv6 and opaque hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weburl/url.h"

namespace weburl::detail {

struct ParsedHost {
  HostKind kind;
  std::string serialized;  // as the host serialiser writes it
};

// `is_opaque` is true for non-special URLs. Gives nullopt on host failure.
std::optional<ParsedHost> parse_host(std::string_view input, bool is_opaque);

}  // namespace weburl::detail
