// The page side of the invoke bridge: the global script interface and event delivery.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The page call that hands one event to its listeners in a page.
std::string event_delivery_script(std::string_view event, const std::string& payload_json,
                                  const std::string& handler_ids_json);

}  // namespace shell
