/*
 * Turns the host text of a URL into its serialised form and a kind, or fails. Bracketed text is
 * read as IPv6 and opaque hosts are checked and encoded. Other text is percent-decoded if it holds
 * a '%', brought to ASCII and, when its last label looks numeric, read as IPv4. Addresses pass
 * through integers, so different spellings of one address give the same text. The domain steps
 * share the caller's `out`, which holds the ASCII domain until the IPv4 text replaces it.
 */
#include "host.h"

#include <unicode/uidna.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "encoding.h"

namespace weburl::detail {
namespace {

constexpr bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Includes '%', so a percent sign that is still there after decoding fails a domain, while an
// opaque host may carry one.
constexpr bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr auto kForbiddenDomainBytes = [] {
  std::array<bool, 256> set{};
  for (int b = 0; b < 256; ++b) set[static_cast<std::size_t>(b)] = is_forbidden_domain_byte(static_cast<unsigned char>(b));
  return set;
}();

// --- IPv6 -----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // Pieces are filled from the left. `piece` is the next slot to write, and `compress` is the slot
  // where the pieces after "::" begin; those are moved to the right end once the text is used up.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four digits are taken, so the value fits 16 bits. A fifth digit is left for the
    // checks below, which reject it.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a decimal number, so they are read again. The IPv4
      // tail fills two pieces and cannot start after slot 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // "1:" fails here, while in "1::" the second ':' is left for the next turn, which records
      // the compression.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, and swaps zeros into the gap. For
    // "1::2:3", `compress` is 2 and `piece` is 4, so slot 3 goes to 7 and slot 2 to 6.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The piece before the run has already written its own ':', so one more makes "::"; at index
      // 0 there is no such piece.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- IPv4 -----------------------------------------------------------------

// Values above 2^32 are clamped: every caller rejects them anyway.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 33;

// Reads one part of an IPv4 address as hex, octal or decimal by its prefix. "0x10" gives 16 and
// "010" gives 8; "0x" alone gives 0, as no digits remain; "08" and an empty part give nullopt.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    // Clamping after each digit keeps the product far below 2^64, so a long digit string cannot
    // wrap round into a small number.
    value = value * radix + digit;
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

// Decides by the last label, after dropping one trailing dot, whether a domain has to be an IPv4
// address. A true result is binding: if parse_ipv4 then fails, parse_domain fails too and does not
// keep the name.
bool ends_in_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;  // the single part was empty
  }
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Digits and "0x" numbers alike begin with a digit; names almost never do.
  if (last.empty() || !is_ascii_digit(last.front())) return false;
  // Digits alone are enough, even if they form no valid number: "a.09" counts as numeric although
  // 09 is bad octal.
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

// Takes one to four parts, the last of which fills the bytes that remain. "127.1" has two parts,
// so the last must be below 2^24, and the result is (127 << 24) + 1, which is 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // A single part may reach 2^32 - 1, while the last of four may reach 255. The first limit needs
  // the 64-bit type.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// --- Domains --------------------------------------------------------------

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// The common case: ASCII without "xn--" labels is only lower-cased. False, with `out` left
// to be overwritten, when the domain needs UTS #46 processing; `forbidden` tells of a
// forbidden domain byte, which fails the host whatever UTS #46 would make of the rest.
bool lower_plain_ascii(std::string_view domain, std::string& out, bool& forbidden) {
  out.assign(domain);
  bool label_start = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return false;
    // `forbidden` is set only if such a byte comes before the first non-ASCII byte or "xn--"
    // label, where the scan stops. Later bytes are left to the check in domain_to_ascii.
    if (kForbiddenDomainBytes[byte]) {
      forbidden = true;
      return false;
    }
    if (label_start && starts_with_ace_prefix(domain.substr(i))) return false;
    label_start = c == '.';
    c = ascii_lower(c);
  }
  return true;
}

// UTS #46 with the URL Standard's options: non-transitional, CheckBidi and CheckJoiners on,
// UseSTD3ASCIIRules off (the forbidden code point check after it takes that part).
// ICU's object is immutable once open and safe to share between threads.
const UIDNA* url_uts46() {
  // Opened once, on first use. A failed opening is kept as nullptr, and from then on domains that
  // need ICU fail.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// ICU always checks hyphens and DNS lengths; the URL Standard runs with CheckHyphens and
// VerifyDnsLength off, so those findings do not fail a host.
constexpr std::uint32_t kErrorsTheStandardIgnores =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// UTF-16 in and out, in buffers on the stack for hosts of usual length: ICU's UTF-8 entry
// point converts to UTF-16 on the heap and back, which costs more than the mapping itself.
bool uts46_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = url_uts46();
  constexpr std::size_t kStack = 256;
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return false;
  std::array<UChar, kStack> stack_in, stack_out;
  std::vector<UChar> heap_in, heap_out;
  UChar* in = stack_in.data();
  if (domain.size() > kStack) {
    heap_in.resize(domain.size());  // UTF-16 never needs more units than UTF-8 has bytes
    in = heap_in.data();
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t in_length = 0;
  u_strFromUTF8(in, static_cast<int32_t>(std::max(domain.size(), kStack)), &in_length, domain.data(),
                static_cast<int32_t>(domain.size()), &status);
  if (U_FAILURE(status)) return false;

  UChar* dest = stack_out.data();
  int32_t capacity = static_cast<int32_t>(kStack);
  // The first try uses the stack buffer. On overflow ICU reports the length it needs, and the
  // second try gets exactly that much; the missing terminator is then a warning, which U_FAILURE
  // does not count.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // ICU does nothing when handed a failed status, so the first try's overflow must be cleared.
    status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII(idna, in, in_length, dest, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap_out.resize(static_cast<std::size_t>(length));
      dest = heap_out.data();
      capacity = length;
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kErrorsTheStandardIgnores) != 0) return false;
    out.resize(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
      // Without a reported error every label came out as ASCII.
      if (dest[i] >= 0x80) return false;
      out[static_cast<std::size_t>(i)] = static_cast<char>(dest[i]);
    }
    return true;
  }
  return false;
}

bool domain_to_ascii(std::string_view domain, std::string& out) {
  bool forbidden = false;
  if (lower_plain_ascii(domain, out, forbidden)) return !out.empty();
  if (forbidden || !uts46_to_ascii(domain, out) || out.empty()) return false;
  // UTS #46 can produce forbidden bytes that the input did not show, such as '%' from a full-width
  // percent sign, and the early scan may have stopped before others.
  for (char c : out) {
    if (kForbiddenDomainBytes[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// Numbers are not read as IPv4 here. `out` is appended to, so it must come in empty.
bool parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return false;
  }
  append_encoded(out, input, kC0ControlSet);
  return true;
}

// Domain to ASCII, then the forbidden domain code point check, then the IPv4 test.
std::optional<HostKind> parse_domain(std::string_view domain, std::string& out) {
  if (!domain_to_ascii(domain, out)) return std::nullopt;
  if (ends_in_number(out)) {
    auto address = parse_ipv4(out);
    if (!address) return std::nullopt;
    out = serialize_ipv4(*address);
    return HostKind::ipv4;
  }
  return HostKind::domain;
}

}  // namespace

std::optional<HostKind> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // Tested before `is_opaque`, so bracketed addresses are read alike for both sorts of URL.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    out = serialize_ipv6(*address);
    return HostKind::ipv6;
  }
  if (is_opaque) {
    if (!parse_opaque_host(input, out)) return std::nullopt;
    return out.empty() ? HostKind::empty : HostKind::opaque;
  }

  if (input.find('%') == std::string_view::npos) return parse_domain(input, out);  // valid UTF-8 already
  const std::string decoded = percent_decode(input);
  // Decoding would turn invalid UTF-8 into U+FFFD, which UTS #46 disallows.
  if (!is_valid_utf8(decoded)) return std::nullopt;
  return parse_domain(decoded, out);
}

}  // namespace weburl::detail
