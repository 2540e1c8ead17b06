// Named permissions: each allows or denies commands; manifests group them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.h"

namespace shell {

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<Json>> scope_allowed;
  std::optional<std::vector<Json>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionList {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionList> default_list;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionList> named_lists;
  std::optional<Json> global_scope_schema;
};

// Manifest key -> manifest, in byte order of the keys.
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

// The shell's own permission groups (ten manifests, one per built-in command group plus
// the umbrella group whose default list is the shell's default permission set).
PermissionCatalogue core_permission_manifests();

// The key of the umbrella group and the reference to its default list.
inline constexpr const char* CORE_UMBRELLA_KEY = "core";
inline constexpr const char* CORE_DEFAULT_SET = "core:default";

// Expands a permission reference ("manifest:permission", "manifest:default", or a bare
// identifier of `own_key`) into the commands it allows and denies, following default lists
// recursively. Unknown references expand to nothing.
struct ExpandedPermissions {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};
ExpandedPermissions expand_permission(const PermissionCatalogue& catalogue,
                                      const std::string& reference,
                                      const std::string& own_key);

}  // namespace shell
