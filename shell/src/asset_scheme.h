// The shell's own URI scheme, serving the application's compiled-in pages.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

inline constexpr std::string_view ASSET_SCHEME = "shell";

// "shell://localhost/" followed by the asset path ("index.html").
std::string asset_url(std::string_view asset_path);

// Registers the scheme on `context` (secure, so pages of it are a secure context) answering
// from `assets`, which must outlive the context. It never reads a request's body.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace shell
