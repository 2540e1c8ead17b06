// Copying and writing JSON values without recursion. A page may send arguments nested tens
// of thousands of levels deep; the library's own copy and dump recurse once per level, which
// would run off the end of a thread's stack.
#pragma once

#include <string>

#include "shell/json.h"

namespace shell {

// A deep copy, equal to the library's copy constructor.
Json copy_json(const Json& value);

// Compact JSON text, the same as value.dump(-1, ' ', false, Json::error_handler_t::replace).
std::string dump_json(const Json& value);

}  // namespace shell
