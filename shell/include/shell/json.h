#pragma once

#include <nlohmann/json.hpp>

namespace shell {
// Member order matters to peers (event payloads, request bodies), so keep insertion order.
using Json = nlohmann::ordered_json;
}  // namespace shell
