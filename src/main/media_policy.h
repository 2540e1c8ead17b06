// The main web view's real-time media settings and its fixed permission policy:
// location and camera/microphone only on the start address's host, nothing else, no prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace velka {

// The host of `start_address` in the URL parser's form; absent when it does not parse
// or has no host.
std::optional<std::string> allowed_host_from(std::string_view start_address);

// True when `address` is at least 4 bytes and begins with "http" (case-sensitive).
bool begins_with_http(std::string_view address);

// Switches WebRTC and then media streams on.
void enable_web_media(WebKitWebView* web_view);

// Connects on_permission_request with its own copy of `allowed_host`.
void connect_permission_policy(WebKitWebView* web_view, std::optional<std::string> allowed_host);

// Decides every permission request at once; always answers TRUE (handled).
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer allowed_host);

}  // namespace velka
