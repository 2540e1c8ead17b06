// A URL parser and serialiser following the WHATWG URL Standard.
//
// parse() runs the basic URL parser (no state override) on UTF-8 input and gives
// std::nullopt on failure; nothing here throws. The getters return what the
// standard's URL API getters return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weburl {

enum class HostKind {
  none,    // no host (e.g. "mailto:x", "sc:/p")
  empty,   // the empty host (e.g. "file:///p", "sc:///p")
  domain,  // an ASCII domain, lower-cased, IDN labels in their "xn--" form
  ipv4,    // dotted decimal
  ipv6,    // serialised compressed, in square brackets
  opaque,  // a non-special URL's host, percent-encoded
};

class Url {
 public:
  // User-provided, so that making a record does not first zero all of it.
  Url() noexcept {}

  // The standard's getters.
  std::string href() const;
  std::string origin() const;  // "null" for an opaque origin
  std::string protocol() const;  // scheme followed by ":"
  std::string username() const { return username_; }
  std::string password() const { return password_; }
  std::string host() const;  // hostname plus ":" and the port when there is one
  std::string hostname() const { return host_.value_or(std::string()); }
  std::string port() const;
  std::string pathname() const { return path_; }
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  std::string scheme() const { return scheme_; }
  bool has_host() const { return host_.has_value(); }

  // The record's fields, for callers that need more than the getters.
  HostKind host_kind() const { return host_kind_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_; }
  // The path's segments; empty for an opaque path (see pathname()).
  std::vector<std::string> path_segments() const;
  bool is_special() const;
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  // Two URLs are equal when their serialisations are.
  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  HostKind host_kind_ = HostKind::none;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  // The serialised path: each segment led by a '/', or the opaque path as it stands.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8) against the optional `base`. Invalid UTF-8 fails.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// True for "ftp", "file", "http", "https", "ws" and "wss".
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme; nullopt for "file" and other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace weburl
