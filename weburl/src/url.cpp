/*
 * Parses a URL string into a Url record and writes the record back out. parse checks the UTF-8,
 * trims and cleans the text, then runs a Parser that writes straight into the new record; a
 * failure discards it. The parser's states share the position `p`, the flags derived from the
 * scheme, and the base URL, from which relative input takes its parts. Hosts go through
 * detail::parse_host, most other text through append_encoded. The accessors work on the stored
 * parts, and href joins these in order.
 */
#include "weburl/url.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "encoding.h"
#include "host.h"

namespace weburl {

using detail::append_encoded;
using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2: return scheme == "ws";
    case 3: return scheme == "wss" || scheme == "ftp";
    case 4: return scheme == "http" || scheme == "file";
    case 5: return scheme == "https";
    default: return false;
  }
}

// Gives nullopt for "file" and for schemes that are not special, so set_port keeps whatever port
// such a URL names.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

namespace {

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `a` is lower-cased, so `b` must be passed in lower case.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Bytes that end a bulk run in a state; a backslash also ends one in special URLs.
using StopSet = std::array<bool, 256>;
constexpr StopSet make_stops(std::string_view stops) {
  StopSet set{};
  for (char c : stops) set[static_cast<unsigned char>(c)] = true;
  return set;
}
// End a path segment, and the authority too.
constexpr StopSet kSegmentEnds = make_stops("/?#");
constexpr StopSet kSpecialSegmentEnds = make_stops("/?#\\");
// The authority's end, and the '@' that ends the user information.
constexpr StopSet kAuthorityStops = make_stops("@/?#");
constexpr StopSet kSpecialAuthorityStops = make_stops("@/?#\\");
// The host's end, and the brackets around an IPv6 address, inside which ':' is no end.
constexpr StopSet kHostStops = make_stops(":/?#[]");
constexpr StopSet kSpecialHostStops = make_stops(":/?#[]\\");
constexpr StopSet kOpaquePathStops = make_stops("?# ");

constexpr bool is_scheme_byte(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The first segment of a serialised path ("/C:/x" gives "C:").
std::string_view first_segment(std::string_view path) {
  // The early return is needed because substr(1) throws on an empty string. Without a second '/',
  // find gives npos and the huge count takes the rest, so "/C:" gives "C:".
  if (path.empty()) return path;
  return path.substr(1, path.find('/', 1) - 1);
}

bool is_file_host_end(char c) { return c == '/' || c == '\\' || c == '?' || c == '#'; }

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The basic URL parser's state machine, one pass over the input.
class Parser {
 public:
  // Fills `url`, which starts out empty; false on failure.
  Parser(std::string_view input, const Url* base, Url& url) : in_(input), base_(base), url_(url) {}

  bool run();

 private:
  enum class State {
    scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative,
    relative_slash, special_authority_slashes, special_authority_ignore_slashes, authority, host,
    port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
  };

  // Gives kEof outside the input, so a state may look ahead without a length check. Bytes go
  // through unsigned char, so 0xFF is 255 and not kEof.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
  }
  std::string_view rest_from(std::ptrdiff_t i) const { return in_.substr(static_cast<std::size_t>(i)); }

  // The end of the run from `i` holding none of `stops`, so that ordinary bytes are taken in bulk.
  std::ptrdiff_t run_end(std::ptrdiff_t i, const StopSet& stops) const {
    const auto* data = reinterpret_cast<const unsigned char*>(in_.data());
    const auto n = static_cast<std::ptrdiff_t>(in_.size());
    while (i < n && !stops[data[i]]) ++i;
    return i;
  }
  // A backslash is a slash in special URLs.
  const StopSet& segment_ends() const { return special_ ? kSpecialSegmentEnds : kSegmentEnds; }
  const StopSet& authority_stops() const { return special_ ? kSpecialAuthorityStops : kAuthorityStops; }
  const StopSet& host_stops() const { return special_ ? kSpecialHostStops : kHostStops; }
  std::string_view slice(std::ptrdiff_t from, std::ptrdiff_t to) const {
    return in_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }
  bool special() const { return special_; }

  // `lower`: the scheme as written, to be lower-cased.
  void set_scheme(std::string_view scheme, bool lower = false) {
    url_.scheme_.assign(scheme);
    if (lower) {
      for (char& b : url_.scheme_) b = ascii_lower(b);
    }
    // Both flags are derived from the scheme and steer later states, so the scheme must be changed
    // through this method.
    special_ = is_special_scheme(url_.scheme_);
    file_ = url_.scheme_ == "file";
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.host_kind_ = base_->host_kind_;
    url_.port_ = base_->port_;
  }

  // Parses `text` straight into the record's host.
  bool set_host(std::string_view text) {
    // A fresh empty string, as parse_host requires. On failure it may hold partial text, which is
    // dropped with the whole record.
    auto& host = url_.host_.emplace();
    const auto kind = detail::parse_host(text, !special(), host);
    if (!kind) return false;
    url_.host_kind_ = *kind;
    return true;
  }

  // '?' starts an empty query, '#' an empty fragment.
  void enter_query_or_fragment(int c, State& state) {
    if (c == '?') {
      url_.query_ = std::string();
      state = State::query;
    } else {
      url_.fragment_ = std::string();
      state = State::fragment;
    }
  }

  void set_empty_host() {
    url_.host_kind_ = HostKind::empty;
    url_.host_ = std::string();
  }

  // Drops the last segment, but keeps a file URL's lone drive letter.
  void shorten_path() {
    auto& path = url_.path_;
    // Three bytes are just "/C:", so ".." cannot climb above the drive. Otherwise "/a/b" becomes
    // "/a", "/a" becomes empty, and an empty path stays as it is.
    if (file_ && path.size() == 3 && is_normalized_windows_drive_letter(first_segment(path))) {
      return;
    }
    if (auto last = path.rfind('/'); last != std::string::npos) path.resize(last);
  }

  // User name and password, split at the first ':'; any earlier '@' is encoded as "%40".
  void set_userinfo(std::string_view info) {
    // In "a:b:c" the user name is "a" and the password text is "b:c". Without a colon, substr with
    // npos takes the whole text as the user name.
    const auto colon = info.find(':');
    append_encoded(url_.username_, info.substr(0, colon), detail::kUserinfoSet);
    if (colon != std::string_view::npos) {
      append_encoded(url_.password_, info.substr(colon + 1), detail::kUserinfoSet);
    }
  }

  // Expects one or more digits and nothing else, which the port state sees to. Once leading zeros
  // are gone, at most five digits remain, so the value cannot overflow. "00443" on https is 443,
  // the default, and is stored as no port.
  bool set_port(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);  // leading zeros are fine
    if (digits.size() > 5) return false;
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value > 65535) return false;
    const auto port = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme_) == port) {
      url_.port_.reset();
    } else {
      url_.port_ = port;
    }
    return true;
  }

  std::string_view in_;
  // May be null. The scheme and no_scheme states test it before they lead to the relative states,
  // which use it without a check; the file states test it themselves.
  const Url* base_;
  Url& url_;
  bool special_ = false;
  bool file_ = false;
};

bool Parser::run() {
  State state = State::scheme_start;
  const auto n = static_cast<std::ptrdiff_t>(in_.size());
  const auto* data = reinterpret_cast<const unsigned char*>(in_.data());

  // The loop adds 1 to `p` between states, so a state that wants the next one to see the same byte
  // subtracts 1 first, and several that take a run leave `p` on its last byte. The end of input is
  // a step of its own: at p == n the states see kEof, and the loop stops once a state leaves `p`
  // there.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        state = is_ascii_alpha(c) ? State::scheme : State::no_scheme;
        --p;
        break;

      case State::scheme: {
        // A scheme is the run of scheme bytes up to a ':'; without that ':' there is none.
        std::ptrdiff_t colon = p;
        while (colon < n && is_scheme_byte(data[colon])) ++colon;
        if (at(colon) != ':') {
          state = State::no_scheme;
          // Becomes 0 on the next turn, so "a/b" is read again from its start as relative input.
          p = -1;
          break;
        }
        set_scheme(slice(p, colon), true);
        p = colon;
        if (file_) {
          state = State::file;
        } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
          // With an http base "http:x" is a relative path; without one the same text makes x the
          // host.
          state = State::special_relative_or_authority;
        } else if (special()) {
          state = State::special_authority_slashes;
        } else if (at(p + 1) == '/') {
          state = State::path_or_authority;
          ++p;
        } else {
          url_.opaque_path_ = true;
          state = State::opaque_path;
        }
        break;
      }

      case State::no_scheme:
        // Without a scheme a base is required. If that base has an opaque path, there are no
        // segments to resolve against, so "#f" works while "x" and empty input fail.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::fragment;
        } else if (base_->scheme_ != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?' || c == '#') {
            enter_query_or_fragment(c, state);
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "x" against "/a/b?q" leaves
            // "/a", to which the path state adds "/x". Empty input keeps both path and query.
            url_.query_.reset();
            shorten_path();
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_authority_from_base();
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority: {
        // The last '@' of the authority ends its user information.
        std::ptrdiff_t end = p - 1, at_sign = -1;
        // The search goes on from end + 1 after each '@'. In "u@v@h" it passes both, so "u@v" is
        // the user information and h is the host.
        do {
          end = run_end(end + 1, authority_stops());
          if (at(end) == '@') at_sign = end;
        } while (at(end) == '@');
        if (at_sign >= 0) {
          if (at_sign + 1 == end) return false;
          set_userinfo(slice(p, at_sign));
          p = at_sign + 1;
        }
        state = State::host;
        --p;
        break;
      }

      case State::host: {
        // The host runs to a ':' outside brackets or to the authority's end.
        std::ptrdiff_t end = p;
        bool inside_brackets = false;
        // For "[::1]:80" the colons between the brackets are passed over and the loop stops at the
        // one after ']'. A '/', '?' or '#' ends the host even inside brackets, and set_host then
        // rejects the unclosed text.
        for (;; ++end) {
          end = run_end(end, host_stops());
          const int b = at(end);
          if (b == '[' || b == ']') {
            inside_brackets = b == '[';
          } else if (b != ':' || !inside_brackets) {
            break;
          }
        }
        const auto text = slice(p, end);
        const bool port_follows = at(end) == ':';
        if (text.empty() && (port_follows || special())) return false;
        if (!set_host(text)) return false;
        state = port_follows ? State::port : State::path_start;
        // With a port, `p` stays on the ':' and the next turn starts at the digits. Otherwise
        // path_start must see the byte that ended the host.
        p = port_follows ? end : end - 1;
        break;
      }

      case State::port: {
        std::ptrdiff_t end = p;
        while (is_ascii_digit(at(end))) ++end;
        const int next = at(end);
        if (next != kEof && next != '/' && next != '?' && next != '#' && !(special() && next == '\\')) {
          return false;
        }
        if (end > p && !set_port(slice(p, end))) return false;
        state = State::path_start;
        p = end - 1;
        break;
      }

      case State::file:
        // Needed when relative input comes here from no_scheme, where the scheme and its flags are
        // not set yet.
        set_scheme("file");
        set_empty_host();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.host_kind_ = base_->host_kind_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?' || c == '#') {
            enter_query_or_fragment(c, state);
          } else if (c != kEof) {
            url_.query_.reset();
            // Input with its own drive letter, such as "C|/x", takes nothing from the base's path;
            // other input replaces only the last segment.
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.host_kind_ = base_->host_kind_;
            const auto base_drive = first_segment(base_->path_);
            // Keeps the drive of the base: "/x" against "/C:/a" gives "/C:/x". Input that names a
            // drive itself, such as "/D:/x", does not take over the base's.
            if (!starts_with_windows_drive_letter(rest_from(p)) && is_normalized_windows_drive_letter(base_drive)) {
              url_.path_ += '/';
              url_.path_ += base_drive;
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host: {
        std::ptrdiff_t end = p;
        while (end < n && !is_file_host_end(in_[static_cast<std::size_t>(end)])) ++end;
        const auto text = slice(p, end);
        if (is_windows_drive_letter(text)) {
          // Not a host: the path state reads the drive letter as the first segment.
          state = State::path;
          --p;
        } else if (text.empty()) {
          set_empty_host();
          state = State::path_start;
          --p;
        } else {
          if (!set_host(text)) return false;
          if (*url_.host_ == "localhost") set_empty_host();
          state = State::path_start;
          p = end - 1;
        }
        break;
      }

      case State::path_start:
        if (special()) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?' || c == '#') {
          enter_query_or_fragment(c, state);
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        // A whole segment at a time. The standard's buffer is its encoded text, but the
        // dot-segment and drive-letter tests give the same answer on the text as written.
        const auto end = run_end(p, segment_ends());
        const auto segment = slice(p, end);
        const int next = at(end);
        const bool slash = next == '/' || (special() && next == '\\');
        // The segment before ".." is removed. If no slash follows, one is added so that the path
        // ends in an empty segment: "/a/b/.." gives "/a/".
        if (is_double_dot(segment)) {
          shorten_path();
          if (!slash) url_.path_ += '/';
        } else if (is_single_dot(segment)) {
          if (!slash) url_.path_ += '/';
        } else {
          const bool drive_letter =
              file_ && url_.path_.empty() && is_windows_drive_letter(segment);
          url_.path_ += '/';
          const std::size_t start = url_.path_.size();
          append_encoded(url_.path_, segment, detail::kPathSet);
          // The letter is at `start` and its separator right behind it, so "C|" is stored as
          // "/C:".
          if (drive_letter) url_.path_[start + 1] = ':';
        }
        // This is the delimiter, so the next turn starts behind it. "a/" thus gets one more turn
        // at the end of input, which adds the empty last segment.
        p = end;
        if (next == '?' || next == '#') enter_query_or_fragment(next, state);
        break;
      }

      case State::opaque_path:
        if (c == '?' || c == '#') {
          enter_query_or_fragment(c, state);
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it survives
          // a later removal of them.
          const int next = at(p + 1);
          url_.path_ += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
          const auto end = run_end(p + 1, kOpaquePathStops);
          append_encoded(url_.path_, slice(p, end), detail::kC0ControlSet);
          p = end - 1;
        }
        break;

      case State::query:
        if (c == '#') {
          url_.fragment_ = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          // Takes the query up to the fragment in one piece. `query_` was already set by
          // enter_query_or_fragment, so it can be dereferenced.
          auto hash = in_.find('#', static_cast<std::size_t>(p));
          const auto end = hash == std::string_view::npos ? n : static_cast<std::ptrdiff_t>(hash);
          url_.query_->reserve(url_.query_->size() + static_cast<std::size_t>(end - p));
          append_encoded(*url_.query_, slice(p, end),
                         special() ? detail::kSpecialQuerySet : detail::kQuerySet);
          p = end - 1;
        }
        break;

      case State::fragment:
        if (c != kEof) {
          append_encoded(*url_.fragment_, slice(p, n), detail::kFragmentSet);
          p = n - 1;
        }
        break;
    }
    if (p >= n) break;
  }
  return true;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  // One record, built where the caller receives it.
  std::optional<Url> url(std::in_place);
  bool has_tab_or_newline = false;
  if (!detail::is_valid_utf8(input, &has_tab_or_newline)) {
    url.reset();
    return url;
  }
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);

  // Must outlive the Parser, because `input` becomes a view of it. The copy is made only if the
  // UTF-8 check reported a tab or newline; one in the middle of a word is dropped and the halves
  // join.
  std::string cleaned;
  if (has_tab_or_newline) {
    cleaned.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) cleaned += c;
    }
    input = cleaned;
  }
  if (!Parser(input, base, *url).run()) url.reset();
  return url;
}

// --- Record and serialiser ---------------------------------------------------

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::vector<std::string> Url::path_segments() const {
  std::vector<std::string> segments;
  if (opaque_path_) return segments;
  // Each turn starts at a '/' and takes the text up to the next one. "/a//b" gives "a", "" and
  // "b"; "/" gives one empty segment, and an empty path gives none.
  for (std::size_t start = 0; start < path_.size();) {
    const std::size_t end = std::min(path_.find('/', start + 1), path_.size());
    segments.emplace_back(path_, start + 1, end - start - 1);
    start = end;
  }
  return segments;
}

// An absent and an empty query both give an empty string; href tells them apart and writes a lone
// '?' for the latter.
std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + username_.size() + password_.size() + 64);
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Keeps "sc:/.//p" from reading back as a URL with host "p".
    out += "/.";
  }
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace weburl
