// Window-label globs, remote-origin URL patterns and the per-call capability check.
#include "shell/capability.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "weburl/url.h"

namespace shell {

// ---------------------------------------------------------------------------------------------
// Glob

struct Glob::Token {
  enum class Kind { literal, any_one, any_run, set } kind = Kind::literal;
  char32_t literal = 0;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive, for sets
  bool negated = false;
};

namespace {

// Code points of a UTF-8 text; a byte that starts no valid sequence stands for itself, so
// matching never fails on odd input.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t value = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07u;
    }
    bool valid = length > 1 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) {
        valid = false;
      } else {
        value = (value << 6) | (next & 0x3Fu);
      }
    }
    if (!valid) {
      length = 1;
      value = lead;
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

// Matches a pattern whose star elements stand for any run against the whole text: greedy,
// with one backtrack point (the latest star absorbs one more element).
template <class Pattern, class Text, class IsStar, class MatchesOne>
bool star_match(const Pattern& pattern, const Text& text, IsStar is_star, MatchesOne matches_one) {
  std::size_t p = 0, t = 0;
  std::size_t star = pattern.size(), star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && is_star(pattern[p])) {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && matches_one(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != pattern.size()) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && is_star(pattern[p])) ++p;
  return p == pattern.size();
}

}  // namespace

Result<Glob> Glob::compile(std::string source) {
  using Kind = Token::Kind;
  const std::u32string pattern = code_points(source);
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char32_t c = pattern[i];
    Token token;
    if (c == U'*') {
      token.kind = Kind::any_run;
      ++i;
      // Consecutive stars mean the same as one.
      if (!tokens.empty() && tokens.back().kind == Kind::any_run) continue;
    } else if (c == U'?') {
      token.kind = Kind::any_one;
      ++i;
    } else if (c == U'[') {
      token.kind = Kind::set;
      std::size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == U'!' || pattern[j] == U'^')) {
        token.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < pattern.size()) {
        // A "]" right after the opening (or its negation) is a member, not the end.
        if (pattern[j] == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        char32_t low = pattern[j];
        char32_t high = low;
        if (j + 2 < pattern.size() && pattern[j + 1] == U'-' && pattern[j + 2] != U']') {
          high = pattern[j + 2];
          j += 3;
        } else {
          ++j;
        }
        if (high < low) return fail("invalid glob " + source + ": descending range in set");
        token.ranges.emplace_back(low, high);
      }
      if (!closed) return fail("invalid glob " + source + ": unclosed [");
      i = j;
    } else {
      token.literal = c;
      ++i;
    }
    tokens.push_back(std::move(token));
  }
  Glob glob;
  glob.source_ = std::move(source);
  glob.tokens_ = std::make_shared<const std::vector<Token>>(std::move(tokens));
  return glob;
}

namespace {

// A template so that it can see the class's private token type through its argument.
template <class Token>
bool token_matches_one(const Token& token, char32_t c) {
  using Kind = typename Token::Kind;
  switch (token.kind) {
    case Kind::literal:
      return token.literal == c;
    case Kind::any_one:
      return true;
    case Kind::set: {
      const bool in_set =
          std::any_of(token.ranges.begin(), token.ranges.end(),
                      [c](const auto& range) { return range.first <= c && c <= range.second; });
      return in_set != token.negated;
    }
    case Kind::any_run:
      return false;
  }
  return false;
}

}  // namespace

bool Glob::matches(std::string_view label) const {
  if (!tokens_) return false;
  return star_match(
      *tokens_, code_points(label),
      [](const Token& token) { return token.kind == Token::Kind::any_run; },
      [](const Token& token, char32_t c) { return token_matches_one(token, c); });
}

// ---------------------------------------------------------------------------------------------
// UrlPattern
//
// Supported: a literal scheme; a host pattern in which "*" stands for any run of characters
// ("*.example.org" admits every sub-domain at any depth, not the bare domain); an optional
// literal port; path, query and fragment patterns with "*" as the only wildcard.
// Decisions where a page address carries more than the pattern names:
//  - a pattern without a port admits only the scheme's default port (the parser writes that
//    back as no port), so "https://app.example.org" refuses "https://app.example.org:8443";
//  - a pattern without credentials admits only addresses without user name and password.

namespace {

// "*" is the only special character of a component pattern.
struct Wildcard {
  std::string text;  // source, "*" meaning any run
  bool matches(std::string_view value) const {
    return star_match(
        text, value, [](char c) { return c == '*'; }, [](char p, char c) { return p == c; });
  }
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view strip_prefix(std::string_view text, char prefix) {
  if (!text.empty() && text.front() == prefix) text.remove_prefix(1);
  return text;
}

std::string_view strip_suffix(std::string_view text, char suffix) {
  if (!text.empty() && text.back() == suffix) text.remove_suffix(1);
  return text;
}

// Group and regular-expression syntax of the full standard is not supported; refusing it
// keeps a pattern from silently meaning something else.
bool has_unsupported_syntax(std::string_view component) {
  return component.find_first_of("(){}\\") != std::string_view::npos;
}

}  // namespace

struct UrlPattern::Compiled {
  std::string scheme;                    // lower case, without ":"
  Wildcard host;                         // lower case
  std::string port;                      // empty: the scheme's default port only
  std::optional<Wildcard> path;          // absent: any path
  std::optional<Wildcard> query;         // absent: any query
  std::optional<Wildcard> fragment;      // absent: any fragment
};

Result<UrlPattern> UrlPattern::compile(std::string source) {
  const auto bad = [&source](const std::string& why) {
    return fail("invalid URL pattern " + source + ": " + why);
  };
  std::string_view rest = source;
  const auto scheme_end = rest.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return bad("no scheme");
  Compiled compiled;
  compiled.scheme = lower_ascii(rest.substr(0, scheme_end));
  if (compiled.scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") !=
          std::string::npos ||
      compiled.scheme.front() < 'a' || compiled.scheme.front() > 'z') {
    return bad("unsupported scheme");
  }
  rest.remove_prefix(scheme_end + 3);

  std::string_view fragment_text, query_text, path_text;
  bool has_fragment = false, has_query = false;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment_text = rest.substr(hash + 1);
    has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query_text = rest.substr(question + 1);
    has_query = true;
    rest = rest.substr(0, question);
  }
  std::string_view authority = rest;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    path_text = rest.substr(slash);
  }
  if (authority.find('@') != std::string_view::npos) return bad("credentials are not supported");
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(port)) > 65535) {
      return bad("invalid port");
    }
    // The default port is written back as none.
    const bool is_default = (compiled.scheme == "https" && std::stoul(std::string(port)) == 443) ||
                            (compiled.scheme == "http" && std::stoul(std::string(port)) == 80);
    compiled.port = is_default ? "" : std::to_string(std::stoul(std::string(port)));
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return bad("no host");
  if (authority.find_first_of(" []") != std::string_view::npos ||
      has_unsupported_syntax(authority) || authority.find(':') != std::string_view::npos) {
    return bad("unsupported host pattern");
  }
  compiled.host.text = lower_ascii(authority);

  for (const std::string_view component : {path_text, query_text, fragment_text}) {
    if (has_unsupported_syntax(component)) return bad("unsupported pattern syntax");
  }
  if (!path_text.empty() && path_text != "/") compiled.path = Wildcard{std::string(path_text)};
  if (has_query && !query_text.empty()) compiled.query = Wildcard{std::string(query_text)};
  if (has_fragment && !fragment_text.empty()) {
    compiled.fragment = Wildcard{std::string(fragment_text)};
  }

  UrlPattern pattern;
  pattern.source_ = std::move(source);
  pattern.compiled_ = std::make_shared<const Compiled>(std::move(compiled));
  return pattern;
}

bool UrlPattern::matches(std::string_view url) const {
  if (!compiled_) return false;
  const std::optional<weburl::Url> parsed = weburl::parse(url);
  if (!parsed) return false;
  const Compiled& c = *compiled_;
  if (strip_suffix(parsed->scheme(), ':') != c.scheme) return false;
  if (!parsed->username().empty() || !parsed->password().empty()) return false;
  if (!c.host.matches(parsed->hostname())) return false;
  if (parsed->port() != c.port) return false;
  if (c.path && !c.path->matches(parsed->pathname())) return false;
  if (c.query && !c.query->matches(strip_prefix(parsed->search(), '?'))) return false;
  if (c.fragment && !c.fragment->matches(strip_prefix(parsed->hash(), '#'))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The check

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

namespace {

bool grant_applies(const CommandGrant& grant, std::string_view window_label,
                   std::string_view webview_label, const PageOrigin& origin) {
  if (grant.origin.local) {
    if (!origin.local) return false;
  } else {
    if (origin.local || !grant.origin.remote || !grant.origin.remote->matches(origin.url)) {
      return false;
    }
  }
  const auto label_matches = [](const std::vector<Glob>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(),
                       [label](const Glob& glob) { return glob.matches(label); });
  };
  return label_matches(grant.webviews, webview_label) ||
         label_matches(grant.windows, window_label);
}

}  // namespace

Result<std::vector<const CommandGrant*>> capability_check(const Capability& capability,
                                                          std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const PageOrigin& origin) {
  const std::string name(command);
  // A denial that applies to this call outweighs every grant.
  if (const auto denied = capability.denied.find(name); denied != capability.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (grant_applies(grant, window_label, webview_label, origin)) {
        return fail(not_allowed_text(command));
      }
    }
  }
  const auto allowed = capability.allowed.find(name);
  if (allowed == capability.allowed.end()) return fail(not_allowed_text(command));
  std::vector<const CommandGrant*> kept;
  for (const CommandGrant& grant : allowed->second) {
    if (grant_applies(grant, window_label, webview_label, origin)) kept.push_back(&grant);
  }
  if (kept.empty()) return fail(not_allowed_text(command));
  return kept;
}

}  // namespace shell
