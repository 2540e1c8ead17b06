/*
 * Switches on real-time media for a web view and answers its permission requests without asking
 * the user. connect_permission_policy stores a heap copy of the allowed host with the signal. For
 * each request, on_permission_request compares that copy with the host of the page shown at that
 * moment; both hosts come from allowed_host_from, so they have the same form.
 */
#include "main/media_policy.h"

#include <weburl/url.h>

namespace velka {
namespace {

using AllowedHost = std::optional<std::string>;

// GLib calls this when it drops the signal's closure; it pairs with the `new` in
// connect_permission_policy.
void release_allowed_host(gpointer data, GClosure*) { delete static_cast<AllowedHost*>(data); }

// The host of the page that the web view shows right now, if any.
std::optional<std::string> current_host(WebKitWebView* web_view) {
  const gchar* uri = webkit_web_view_get_uri(web_view);
  if (uri == nullptr) return std::nullopt;
  // The same rule that derives the allowed host: the parsed host, when there is one.
  return allowed_host_from(uri);
}

bool is_media_or_location_request(WebKitPermissionRequest* request) {
  GType type = reinterpret_cast<GTypeInstance*>(request)->g_class->g_type;
  // g_type_is_a also accepts subclasses of the two request types.
  return g_type_is_a(type, webkit_geolocation_permission_request_get_type()) ||
         g_type_is_a(type, webkit_user_media_permission_request_get_type());
}

}  // namespace

bool begins_with_http(std::string_view address) { return address.starts_with("http"); }

std::optional<std::string> allowed_host_from(std::string_view start_address) {
  auto parsed = weburl::parse(start_address);
  if (!parsed || !parsed->has_host()) return std::nullopt;
  return parsed->hostname();
}

void enable_web_media(WebKitWebView* web_view) {
  // The extra reference keeps the view alive until the last call here is done.
  g_object_ref(web_view);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  if (settings != nullptr) {
    g_object_ref(settings);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    g_object_unref(settings);
  }
  g_object_unref(web_view);
}

void connect_permission_policy(WebKitWebView* web_view, std::optional<std::string> allowed_host) {
  g_object_ref(web_view);
  g_signal_connect_data(web_view, "permission-request", reinterpret_cast<GCallback>(&on_permission_request),
                        new AllowedHost(std::move(allowed_host)), release_allowed_host,
                        static_cast<GConnectFlags>(0));
  g_object_unref(web_view);
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer data) {
  const auto& allowed = *static_cast<const AllowedHost*>(data);
  auto host = current_host(web_view);
  // Both hosts must be present. Comparing the optionals directly would make two absent hosts
  // equal.
  bool same_host = host && allowed && *host == *allowed;
  if (same_host && is_media_or_location_request(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE ends the signal's emission, so no later handler decides again.
  return TRUE;
}

}  // namespace velka
