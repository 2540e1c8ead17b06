// The shell's permission groups, built from the core command table, and the expansion of a
// permission reference into commands.
#include "shell/permissions.h"

#include <string_view>

#include "shell/core_commands.h"

namespace shell {
namespace {

constexpr std::string_view DEFAULT_LIST = "default";

// "shell:window.inner_size" -> "inner-size"
std::string permission_stem(std::string_view command) {
  std::string stem(core::command_suffix(command));
  for (char& c : stem) {
    if (c == '_') c = '-';
  }
  return stem;
}

PermissionManifest group_manifest(const core::CoreGroup& group) {
  PermissionManifest manifest;
  PermissionList defaults{std::string(DEFAULT_LIST), "", {}};
  for (const core::CoreCommand& command : group.commands) {
    const std::string stem = permission_stem(command.name);
    PermissionEntry allow;
    allow.identifier = "allow-" + stem;
    allow.commands_allowed.emplace_back(command.name);
    PermissionEntry deny;
    deny.identifier = "deny-" + stem;
    deny.commands_denied.emplace_back(command.name);
    if (command.in_default) defaults.permissions.push_back(allow.identifier);
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  manifest.default_list = std::move(defaults);
  return manifest;
}

// Splits "manifest:permission" at its last colon; manifest keys themselves hold colons
// ("core:window:default").
std::pair<std::string, std::string> split_reference(const std::string& reference,
                                                    const std::string& own_key) {
  const auto colon = reference.rfind(':');
  if (colon == std::string::npos) return {own_key, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

void expand_into(const PermissionCatalogue& catalogue, const std::string& reference,
                 const std::string& own_key, ExpandedPermissions& out, int depth) {
  // Default lists only nest one level here; the bound stops a cyclic catalogue.
  if (depth > 16) return;
  const auto [manifest_key, name] = split_reference(reference, own_key);
  const auto manifest = catalogue.find(manifest_key);
  if (manifest == catalogue.end()) return;

  const PermissionList* list = nullptr;
  if (name == DEFAULT_LIST && manifest->second.default_list) {
    list = &*manifest->second.default_list;
  } else if (const auto named = manifest->second.named_lists.find(name);
             named != manifest->second.named_lists.end()) {
    list = &named->second;
  }
  if (list != nullptr) {
    for (const std::string& entry : list->permissions) {
      // A list entry is a permission of the same manifest, or a reference to another list.
      expand_into(catalogue, entry, manifest_key, out, depth + 1);
    }
    return;
  }

  const auto entry = manifest->second.permissions.find(name);
  if (entry == manifest->second.permissions.end()) return;
  out.allowed.insert(out.allowed.end(), entry->second.commands_allowed.begin(),
                     entry->second.commands_allowed.end());
  out.denied.insert(out.denied.end(), entry->second.commands_denied.begin(),
                    entry->second.commands_denied.end());
}

}  // namespace

PermissionCatalogue core_permission_manifests() {
  PermissionCatalogue catalogue;
  PermissionManifest umbrella;
  umbrella.default_list = PermissionList{std::string(DEFAULT_LIST), "", {}};
  for (const core::CoreGroup& group : core::CORE_GROUPS) {
    catalogue.emplace(std::string(group.manifest_key), group_manifest(group));
    umbrella.default_list->permissions.push_back(std::string(group.manifest_key) + ":" +
                                                 std::string(DEFAULT_LIST));
  }
  catalogue.emplace(CORE_UMBRELLA_KEY, std::move(umbrella));
  return catalogue;
}

ExpandedPermissions expand_permission(const PermissionCatalogue& catalogue,
                                      const std::string& reference, const std::string& own_key) {
  ExpandedPermissions out;
  expand_into(catalogue, reference, own_key, out, 0);
  return out;
}

}  // namespace shell
