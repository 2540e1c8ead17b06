// The page side of the invoke bridge: the global script interface and its per-window form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// The name of the reply-capable script message handler the interface posts to.
inline constexpr const char* INVOKE_HANDLER_NAME = "__shell_invoke__";

// Calls whose arguments are longer than this (UTF-16 units of JSON text, or bytes) are
// posted to the shell's scheme (its invoke endpoint) instead of the message handler.
inline constexpr std::size_t LARGE_CALL_BYTES = 64 * 1024;

// The interface with its key bound through a call argument, so that no function body
// (which `toString` would show) holds the key.
std::string keyed_script_interface(std::string_view interface_source, const std::string& key);

// A fresh random key for one window (hex of 128 random bits).
std::string random_window_key();

// The page call that hands one event to its listeners in a page.
std::string event_delivery_script(std::string_view event, const std::string& payload_json,
                                  const std::string& handler_ids_json);

}  // namespace shell
