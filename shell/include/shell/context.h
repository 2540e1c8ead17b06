// Everything the application hands to the shell once, at start-up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.h"
#include "shell/permissions.h"

namespace shell {

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> icons;
  bool global_script_interface = false;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageMetadata {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, in read-only data
};

struct Asset {
  std::string_view mime_type;
  std::string_view bytes;
};

// Request path ("/index.html") -> stored bytes.
using AssetTable = std::map<std::string, Asset, std::less<>>;

struct Context {
  AppSettings settings;
  PackageMetadata package;
  PermissionCatalogue permissions;
  Capability capability;
  Icon fallback_window_icon;
  AssetTable assets;
  // Present only when the global script interface is switched on.
  std::optional<std::vector<std::string>> global_scripts;
};

// The shell's global script interface: gives pages `window.__SHELL__.invoke(name, args)`.
std::string_view global_script_interface();

// The shell's own version text, as its application command reports it.
std::string_view shell_version();

}  // namespace shell
