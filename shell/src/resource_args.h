// Reading the resource numbers that pages pass: the entry must be the calling window's.
#pragma once

#include <memory>
#include <string_view>

#include "application.h"
#include "resource_table.h"

namespace shell::args {

// The calling window's label, which owns what its pages make.
Result<std::string> owner(const Invoke& call);
// The shell's error for a required key that is absent.
Error missing_key(const Invoke& call, std::string_view key);
// The count under `key`; a missing key or one that is not a count is an argument error.
Result<std::uint64_t> required_count(const Invoke& call, std::string_view key);
inline Result<ResourceId> rid(const Invoke& call, std::string_view key) { return required_count(call, key); }

template <class T>
Result<std::shared_ptr<T>> resource(Application& app, const Invoke& call, std::string_view key,
                                    std::string_view kind) {
  auto who = owner(call);
  if (!who) return Error{who.error()};
  auto number = rid(call, key);
  if (!number) return Error{number.error()};
  return app.resources().find_as<T>(who.value(), number.value(), kind);
}

}  // namespace shell::args
