#include "resource_args.h"

#include "quoting.h"

namespace shell::args {

Result<std::string> owner(const Invoke& call) {
  if (!call.window || call.webview_label.empty()) {
    return fail("command " + backticked(call.command) + ": the calling web view is not a window's");
  }
  return call.webview_label;
}

Error missing_key(const Invoke& call, std::string_view key) {
  return fail("command " + call.command + " missing required key " + backticked(key));
}

Result<std::uint64_t> required_count(const Invoke& call, std::string_view key) {
  auto number = optional_count(call, key);
  if (!number) return Error{number.error()};
  if (!number.value()) return missing_key(call, key);
  return *number.value();
}

}  // namespace shell::args
