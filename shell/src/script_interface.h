// The page side of the invoke bridge: the global script interface and its per-window form.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The name of the reply-capable script message handler the interface posts to.
inline constexpr const char* INVOKE_HANDLER_NAME = "__shell_invoke__";

// The interface with its key bound through a call argument, so that no function body
// (which `toString` would show) holds the key.
std::string keyed_script_interface(std::string_view interface_source, const std::string& key);

// A fresh random key for one window (hex of 128 random bits).
std::string random_window_key();

// The page call that hands one event to its listeners in a page.
std::string event_delivery_script(std::string_view event, const std::string& payload_json,
                                  const std::string& handler_ids_json);

}  // namespace shell
