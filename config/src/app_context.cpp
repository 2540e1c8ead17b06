// Builds the application context from the generated configuration data.
#include "velka/app_context.h"

#include <set>
#include <string>
#include <utility>

#include "velka_config/config_data.h"

namespace velka {
namespace {

namespace data = config_data;

shell::PermissionManifest own_manifest() {
  shell::PermissionManifest manifest;  // no default list: own commands are granted one by one
  for (const data::OwnPermission& own : data::OWN_PERMISSIONS) {
    shell::PermissionEntry entry;
    entry.identifier = std::string(own.identifier);
    if (!own.allowed.empty()) entry.commands_allowed.emplace_back(own.allowed);
    if (!own.denied.empty()) entry.commands_denied.emplace_back(own.denied);
    manifest.permissions.emplace(entry.identifier, std::move(entry));
  }
  return manifest;
}

shell::Result<std::vector<shell::Glob>> compile_globs(std::span<const std::string_view> sources) {
  std::vector<shell::Glob> globs;
  for (const std::string_view source : sources) {
    auto glob = shell::Glob::compile(std::string(source));
    if (!glob) return shell::fail(glob.error());
    globs.push_back(std::move(glob).value());
  }
  return globs;
}

}  // namespace

shell::PermissionCatalogue build_permission_catalogue() {
  shell::PermissionCatalogue catalogue = shell::core_permission_manifests();
  catalogue.emplace(std::string(data::OWN_MANIFEST_KEY), own_manifest());
  return catalogue;
}

shell::Result<shell::Capability> build_capability(const shell::PermissionCatalogue& catalogue) {
  auto windows = compile_globs(data::CAPABILITY_WINDOWS);
  if (!windows) return shell::fail(windows.error());
  auto webviews = compile_globs(data::CAPABILITY_WEBVIEWS);
  if (!webviews) return shell::fail(webviews.error());

  // Grant order: the local origin first, then each remote pattern as listed.
  std::vector<shell::GrantOrigin> origins;
  if (data::CAPABILITY_LOCAL) origins.push_back(shell::GrantOrigin{true, std::nullopt});
  for (const std::string_view source : data::CAPABILITY_REMOTE_URLS) {
    auto pattern = shell::UrlPattern::compile(std::string(source));
    if (!pattern) return shell::fail(pattern.error());
    origins.push_back(shell::GrantOrigin{false, std::move(pattern).value()});
  }
  std::vector<shell::CommandGrant> grants;
  for (shell::GrantOrigin& origin : origins) {
    grants.push_back(shell::CommandGrant{std::nullopt, windows.value(), webviews.value(),
                                         std::move(origin)});
  }

  const std::string own_key(data::OWN_MANIFEST_KEY);
  std::set<std::string> allowed, denied;
  for (const std::string_view reference : data::CAPABILITY_PERMISSIONS) {
    const shell::ExpandedPermissions expanded =
        shell::expand_permission(catalogue, std::string(reference), own_key);
    if (expanded.allowed.empty() && expanded.denied.empty()) {
      return shell::fail("capability names unknown permission " + std::string(reference));
    }
    allowed.insert(expanded.allowed.begin(), expanded.allowed.end());
    denied.insert(expanded.denied.begin(), expanded.denied.end());
  }

  shell::Capability capability;
  for (const std::string& command : allowed) capability.allowed.emplace(command, grants);
  for (const std::string& command : denied) capability.denied.emplace(command, grants);
  capability.own_manifest = true;
  return capability;
}

shell::Result<shell::Context> generated_context() {
  shell::Context context;

  context.settings.product_name = std::string(data::PRODUCT_NAME);
  context.settings.version = std::string(data::VERSION);
  context.settings.identifier = std::string(data::IDENTIFIER);
  context.settings.frontend_dist = std::string(data::FRONTEND_DIST);
  for (const std::string_view icon : data::ICON_PATHS) context.settings.icons.emplace_back(icon);
  context.settings.global_script_interface = data::GLOBAL_SCRIPT_INTERFACE;

  auto version = parse_semantic_version(data::VERSION);
  if (!version) return shell::fail(version.error());
  context.package.name = std::string(data::PRODUCT_NAME);
  context.package.version = std::move(version).value();
  context.package.authors = std::string(data::AUTHORS);
  context.package.description = std::string(data::DESCRIPTION);
  context.package.package_name = std::string(data::PACKAGE_NAME);

  context.permissions = build_permission_catalogue();

  auto capability = build_capability(context.permissions);
  if (!capability) return shell::fail(capability.error());
  context.capability = std::move(capability).value();

  context.fallback_window_icon =
      shell::Icon{data::ICON_WIDTH, data::ICON_HEIGHT, std::span<const std::uint8_t>(data::ICON_RGBA)};
  for (const data::AssetData& asset : data::ASSETS) {
    context.assets.emplace(std::string(asset.path), shell::Asset{asset.mime_type, asset.bytes});
  }
  if (context.settings.global_script_interface) {
    context.global_scripts = std::vector<std::string>{std::string(shell::global_script_interface())};
  }
  return context;
}

}  // namespace velka
