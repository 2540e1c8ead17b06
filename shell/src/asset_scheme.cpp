/*
 * Answers page requests from a table of assets held in memory. Registration hands WebKit a pointer
 * to the table, the callback looks each requested path up in it, and asset_url builds the
 * addresses that lead back to the same entries.
 */
#include "asset_scheme.h"

#include <webkit2/webkit2.h>

namespace shell {

namespace {

void serve_asset_cb(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Lookup keys begin with a slash. A null or empty path is treated as "/", and "/" is served as
  // "/index.html".
  std::string_view wanted = (path && *path) ? path : "/";
  if (wanted == "/") wanted = "/index.html";
  auto found = assets.find(wanted);
  if (found == assets.end()) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const Asset& asset = found->second;
  // The bytes live in read-only data for the whole run: the stream refers to them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset.bytes.data(), static_cast<gssize>(asset.bytes.size()), nullptr);
  std::string mime(asset.mime_type.empty() ? "application/octet-stream" : asset.mime_type);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps the references it needs, so the local ones are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::string asset_url(std::string_view asset_path) {
  while (!asset_path.empty() && asset_path.front() == '/') asset_path.remove_prefix(1);
  return std::string(ASSET_SCHEME) + "://localhost/" + std::string(asset_path);
}

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
  // The cast only fits the table into WebKit's untyped pointer; the callback reads it as const
  // again. With no destroy function, the table stays the caller's to free.
  webkit_web_context_register_uri_scheme(context, std::string(ASSET_SCHEME).c_str(), serve_asset_cb,
                                         const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(ASSET_SCHEME).c_str());
}

}  // namespace shell
