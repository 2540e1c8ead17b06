// The shell's own URI scheme, serving the application's compiled-in pages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/context.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace shell {

inline constexpr std::string_view ASSET_SCHEME = "shell";

// "shell://localhost/" followed by the asset path ("index.html").
std::string asset_url(std::string_view asset_path);

// True for an address of the shell's own scheme.
bool is_asset_url(std::string_view url);

// The path of the scheme that takes page calls as request bodies rather than assets.
inline constexpr std::string_view INVOKE_ENDPOINT_PATH = "/__invoke";

// Takes a request for INVOKE_ENDPOINT_PATH and finishes it, now or later.
using InvokeEndpoint = std::function<void(WebKitURISchemeRequest* request)>;

// Registers the scheme on `context` (secure, so pages of it are a secure context, and
// CORS-enabled, so pages of other origins may call its invoke endpoint) answering from
// `assets`, which must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets, InvokeEndpoint invoke);

}  // namespace shell
