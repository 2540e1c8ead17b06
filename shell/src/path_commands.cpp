// The path group: base directories of the desktop and of this application, and POSIX path
// texts (path_text.h).
#include <glib.h>

#include <array>
#include <cstdlib>

#include "application.h"
#include "builtin_commands.h"
#include "path_text.h"
#include "quoting.h"

namespace shell {

namespace {

// Answers with a path, which must reach the page as text: a name that is not UTF-8 is an
// error, never a changed name.
void answer_path(Invoke& call, std::string path) {
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return call.responder.reject("command " + backticked(call.command) + ": the path is not valid UTF-8");
  }
  call.responder.resolve(std::move(path));
}

// ----- base directories

const char* temp_dir() {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string home_below(const char* rest) { return std::string(g_get_home_dir()) + "/" + rest; }

std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> xdg_or(const char* variable, const char* below_home) {
  const char* value = std::getenv(variable);
  // The base-directory rules ignore relative values.
  if (value && value[0] == '/') return std::string(value);
  return home_below(below_home);
}

std::optional<std::string> runtime_dir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value && value[0] == '/') return std::string(value);
  return std::nullopt;
}

struct BaseDirectory {
  std::string_view name;
  std::optional<std::string> (*locate)();
  bool per_application;  // below the application's identifier
  const char* below = nullptr;  // a further part under that
};

constexpr std::array<BaseDirectory, 22> BASE_DIRECTORIES{{
    {"audio", [] { return special(G_USER_DIRECTORY_MUSIC); }, false},
    {"cache", [] { return std::optional<std::string>(g_get_user_cache_dir()); }, false},
    {"config", [] { return std::optional<std::string>(g_get_user_config_dir()); }, false},
    {"data", [] { return std::optional<std::string>(g_get_user_data_dir()); }, false},
    {"localData", [] { return std::optional<std::string>(g_get_user_data_dir()); }, false},
    {"desktop", [] { return special(G_USER_DIRECTORY_DESKTOP); }, false},
    {"document", [] { return special(G_USER_DIRECTORY_DOCUMENTS); }, false},
    {"download", [] { return special(G_USER_DIRECTORY_DOWNLOAD); }, false},
    {"executable", [] { return xdg_or("XDG_BIN_HOME", ".local/bin"); }, false},
    {"font", [] { return std::optional<std::string>(std::string(g_get_user_data_dir()) + "/fonts"); }, false},
    {"home", [] { return std::optional<std::string>(g_get_home_dir()); }, false},
    {"picture", [] { return special(G_USER_DIRECTORY_PICTURES); }, false},
    {"public", [] { return special(G_USER_DIRECTORY_PUBLIC_SHARE); }, false},
    {"runtime", runtime_dir, false},
    {"template", [] { return special(G_USER_DIRECTORY_TEMPLATES); }, false},
    {"video", [] { return special(G_USER_DIRECTORY_VIDEOS); }, false},
    {"temp", [] { return std::optional<std::string>(temp_dir()); }, false},
    {"appConfig", [] { return std::optional<std::string>(g_get_user_config_dir()); }, true},
    {"appData", [] { return std::optional<std::string>(g_get_user_data_dir()); }, true},
    {"appLocalData", [] { return std::optional<std::string>(g_get_user_data_dir()); }, true},
    {"appCache", [] { return std::optional<std::string>(g_get_user_cache_dir()); }, true},
    {"appLog", [] { return std::optional<std::string>(g_get_user_state_dir()); }, true, "logs"},
}};

std::string directory_names() {
  std::string names;
  for (const auto& base : BASE_DIRECTORIES) {
    if (!names.empty()) names += ", ";
    names += base.name;
  }
  return names;
}

void path_resolve_directory(Application& app, Invoke& call) {
  auto name = args::text(call, "directory");
  if (!name) return call.responder.reject(name.error());
  const BaseDirectory* base = nullptr;
  for (const auto& entry : BASE_DIRECTORIES) {
    if (entry.name == name.value()) base = &entry;
  }
  if (!base) {
    return call.responder.reject("unknown directory " + backticked(name.value()) + ": expected one of " +
                                 directory_names());
  }
  auto dir = base->locate();
  if (!dir) return call.responder.reject("no " + backticked(name.value()) + " directory is set on this system");
  std::string path = *dir;
  if (base->per_application) {
    const std::string& identifier = app.context().settings.identifier;
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..") {
      return call.responder.reject("the application identifier cannot name a directory");
    }
    path += "/" + identifier;
    if (base->below) path += std::string("/") + base->below;
  }
  answer_path(call, path_text::normalize(path));
}

// ----- path texts

template <std::string (*Apply)(std::string_view)>
void one_path(Application&, Invoke& call) {
  auto path = args::text_view(call, "path");
  if (!path) return call.responder.reject(path.error());
  answer_path(call, Apply(path.value()));
}

std::string normalize_text(std::string_view path) { return path_text::normalize(path); }
std::string dirname_text(std::string_view path) { return path_text::dirname(path); }
std::string extname_text(std::string_view path) { return path_text::extname(path); }

void path_basename(Application&, Invoke& call) {
  auto path = args::text_view(call, "path");
  if (!path) return call.responder.reject(path.error());
  auto ext = args::optional_text(call, "ext");
  if (!ext) return call.responder.reject(ext.error());
  answer_path(call, path_text::basename(path.value(), ext.value().value_or("")));
}

void path_is_absolute(Application&, Invoke& call) {
  auto path = args::text_view(call, "path");
  if (!path) return call.responder.reject(path.error());
  call.responder.resolve(path_text::is_absolute(path.value()));
}

void path_join(Application&, Invoke& call) {
  auto parts = args::text_list(call, "paths");
  if (!parts) return call.responder.reject(parts.error());
  answer_path(call, path_text::join(parts.value()));
}

void path_resolve(Application&, Invoke& call) {
  auto parts = args::text_list(call, "paths");
  if (!parts) return call.responder.reject(parts.error());
  gchar* cwd = g_get_current_dir();
  std::string base = cwd;
  g_free(cwd);
  answer_path(call, path_text::resolve(parts.value(), base));
}

constexpr std::array<NamedBuiltin, 8> PATH_BUILTINS{{
    {"shell:path.resolve_directory", path_resolve_directory},
    {"shell:path.resolve", path_resolve},
    {"shell:path.normalize", one_path<normalize_text>},
    {"shell:path.join", path_join},
    {"shell:path.dirname", one_path<dirname_text>},
    {"shell:path.extname", one_path<extname_text>},
    {"shell:path.basename", path_basename},
    {"shell:path.is_absolute", path_is_absolute},
}};

}  // namespace

std::span<const NamedBuiltin> path_builtins() { return PATH_BUILTINS; }

}  // namespace shell
