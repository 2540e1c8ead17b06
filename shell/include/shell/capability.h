// The capability: which page commands a page may call, by window label and page origin.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"
#include "shell/result.h"

namespace shell {

// Shell-style glob matched against a whole label: "*", "?", "[set]", literal otherwise.
class Glob {
 public:
  static Result<Glob> compile(std::string source);
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  struct Token;
  std::string source_;
  std::shared_ptr<const std::vector<Token>> tokens_;
};

// A URL pattern in constructor-string form (scheme://host-pattern[/path...]); a missing or
// empty query or fragment, and a missing, empty or "/" path, match anything.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string source);
  bool matches(std::string_view url) const;
  const std::string& source() const { return source_; }

 private:
  struct Compiled;
  std::string source_;
  std::shared_ptr<const Compiled> compiled_;
};

struct GrantOrigin {
  bool local = false;                 // the shell's own asset scheme
  std::optional<UrlPattern> remote;   // set when not local
};

struct CommandGrant {
  std::optional<std::uint64_t> scope;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  GrantOrigin origin;
};

struct Capability {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, Json> command_scopes;
  std::map<std::string, Json> global_scopes;
  bool own_manifest = false;
};

// Where the calling page was loaded from.
struct PageOrigin {
  bool local = false;
  std::string url;  // the page's current address when remote
};

// The refusal text a page receives for a call the capability does not admit.
std::string not_allowed_text(std::string_view command);

// Checks one call; gives the admitting grants or the refusal text.
Result<std::vector<const CommandGrant*>> capability_check(const Capability& capability,
                                                          std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const PageOrigin& origin);

}  // namespace shell
