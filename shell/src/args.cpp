/*
 * Reads named arguments out of a call's JSON payload and turns a wrong shape into an error that
 * names the command and the key. Lookups go through member, and the typed readers add their own
 * kind check. Required readers fail on an absent key and treat null as a wrong kind, while the
 * optional ones take both as empty. Nothing here answers the call: the error is returned and the
 * caller rejects with it.
 */
#include "quoting.h"
#include "shell/app.h"

namespace shell::args {

namespace {

std::string json_kind(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  // Tested before is_number, which is true for integers as well.
  if (value.is_number_integer() || value.is_number_unsigned()) return "an integer";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

Error missing(const Invoke& call, std::string_view key) {
  return fail("command " + call.command + " missing required key " + backticked(key));
}

// The array under `key`, each element read by `read` (empty optional: not of the kind).
template <class T, class Read>
Result<std::vector<T>> list_of(const Invoke& call, std::string_view key, std::string_view expected, Read read) {
  auto found = member(call, key);
  if (!found) return Error{found.error()};
  if (!found.value()) return missing(call, key);
  const Json& value = *found.value();
  if (!value.is_array()) return invalid_arg(call, key, expected, value);
  std::vector<T> list;
  for (const auto& element : value) {
    std::optional<T> read_one = read(element);
    // The first bad element fails the whole list, and the message names that element's kind: ["a",
    // 3] read as strings reports "got an integer". An empty array gives an empty list.
    if (!read_one) return invalid_arg(call, key, expected, element);
    list.push_back(std::move(*read_one));
  }
  return list;
}

}  // namespace

Error invalid_arg(const Invoke& call, std::string_view key, std::string_view expected, const Json& got) {
  return fail("invalid args " + backticked(key) + " for command " + backticked(call.command) +
              ": expected " + std::string(expected) + ", got " + json_kind(got));
}

// The value under `key`, or null when absent; fails for a raw payload or a non-object.
Result<const Json*> member(const Invoke& call, std::string_view key) {
  // The payload holds either JSON or raw bytes; for bytes get_if gives null.
  const Json* object = std::get_if<Json>(&call.payload);
  if (!object) {
    return fail("invalid args for command " + backticked(call.command) +
                ": expected a JSON object, got raw bytes");
  }
  if (!object->is_object()) {
    return fail("invalid args for command " + backticked(call.command) +
                ": expected a JSON object, got " + json_kind(*object));
  }
  auto it = object->find(key);
  // Absence is a success holding a null pointer, so the caller decides whether the key was
  // required. A non-null pointer refers into call.payload and is valid only while that is
  // unchanged.
  if (it == object->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<std::vector<std::string>> text_list(const Invoke& call, std::string_view key) {
  return list_of<std::string>(call, key, "an array of strings", [](const Json& element) {
    return element.is_string() ? std::optional<std::string>(element.get<std::string>()) : std::nullopt;
  });
}

Result<std::vector<std::uint64_t>> count_list(const Invoke& call, std::string_view key) {
  return list_of<std::uint64_t>(call, key, "an array of integers from 0 to 18446744073709551615",
                                [](const Json& element) {
                                  // The parser stores non-negative integers as unsigned, so 7
                                  // passes while -1 and 7.0 are refused.
                                  if (element.is_number_unsigned()) return std::optional(element.get<std::uint64_t>());
                                  return std::optional<std::uint64_t>();
                                });
}

// The view borrows the string inside call.payload, so it must not outlive the call; text returns a
// copy for callers that keep it.
Result<std::string_view> text_view(const Invoke& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return Error{found.error()};
  if (!found.value()) return missing(call, key);
  const Json& value = *found.value();
  if (!value.is_string()) return invalid_arg(call, key, "a string", value);
  return std::string_view(value.get_ref<const std::string&>());
}

Result<std::string> text(const Invoke& call, std::string_view key) {
  auto view = text_view(call, key);
  if (!view) return Error{view.error()};
  return std::string(view.value());
}

Result<std::optional<std::string>> optional_text(const Invoke& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return Error{found.error()};
  // Null counts as absent, but an empty string is a value and is returned as one.
  if (!found.value() || found.value()->is_null()) return std::optional<std::string>();
  const Json& value = *found.value();
  if (!value.is_string()) return invalid_arg(call, key, "a string", value);
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<double>> optional_number(const Invoke& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return Error{found.error()};
  if (!found.value() || found.value()->is_null()) return std::optional<double>();
  const Json& value = *found.value();
  // Integers pass too and are converted: 3 becomes 3.0, and magnitudes above 2^53 may be rounded.
  if (!value.is_number()) return invalid_arg(call, key, "a number", value);
  return std::optional<double>(value.get<double>());
}

Result<std::optional<std::uint64_t>> optional_count(const Invoke& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return Error{found.error()};
  if (!found.value() || found.value()->is_null()) return std::optional<std::uint64_t>();
  const Json& value = *found.value();
  if (value.is_number_unsigned()) return std::optional<std::uint64_t>(value.get<std::uint64_t>());
  // Floating-point storage is not an integer kind, so 2.0 skips this branch and is refused below,
  // as -1 is inside it.
  if (value.is_number_integer()) {
    // Signed storage holds only negative values here: the parser keeps non-negative integers unsigned.
    if (value.get<std::int64_t>() >= 0) {
      return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    }
    return invalid_arg(call, key, "an integer from 0 to 18446744073709551615", value);
  }
  return invalid_arg(call, key, "an integer from 0 to 18446744073709551615", value);
}

Result<std::shared_ptr<Window>> window(const Invoke& call) {
  // Callers may use the returned pointer without a null check because this case fails here.
  if (!call.window) {
    return fail("command " + backticked(call.command) + ": the calling web view is not a window's");
  }
  return call.window;
}

}  // namespace shell::args
