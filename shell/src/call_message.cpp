#include "call_message.h"

#include "json_reader.h"

namespace shell {

namespace {

// Code points 0 to 255 in UTF-8 are one byte, or two with the lead byte 0xC2 or 0xC3.
Result<std::vector<std::uint8_t>> bytes_from_byte_string(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      bytes.push_back(lead);
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[++i]);
      bytes.push_back(static_cast<std::uint8_t>(((lead & 0x03u) << 6) | (next & 0x3Fu)));
    } else {
      return fail("raw payload is not a byte string");
    }
  }
  return bytes;
}

}  // namespace

bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

std::optional<CallMessage> split_message(std::string_view text, std::size_t key_size) {
  if (text.size() < key_size + 3) return std::nullopt;
  CallMessage message;
  message.key = text.substr(0, key_size);
  message.kind = text[key_size];
  if (message.kind != 'j' && message.kind != 'b') return std::nullopt;
  std::size_t at = key_size + 1;
  std::size_t length = 0;
  std::size_t digits = 0;
  // The length counts UTF-16 code units; commands are ASCII in practice, so a length that
  // does not land on the ":" is checked against the text below.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
    length = length * 10 + static_cast<std::size_t>(text[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0 || at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  // Walk `length` UTF-16 code units of UTF-8 text.
  std::size_t end = at;
  for (std::size_t units = 0; units < length; ++units) {
    if (end >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[end]);
    std::size_t step = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (step == 4) ++units;  // a surrogate pair
    end += step;
  }
  if (end > text.size()) return std::nullopt;
  message.command = text.substr(at, end - at);
  message.arguments = text.substr(end);
  return message;
}

Result<Payload> read_payload(const CallMessage& message, RawBytes raw) {
  if (message.kind == 'b') {
    if (raw == RawBytes::Verbatim) {
      const auto* first = reinterpret_cast<const std::uint8_t*>(message.arguments.data());
      return Payload(std::vector<std::uint8_t>(first, first + message.arguments.size()));
    }
    auto bytes = bytes_from_byte_string(message.arguments);
    if (!bytes) return Error{bytes.error()};
    return Payload(std::move(bytes).value());
  }
  auto parsed = read_json(message.arguments);
  if (!parsed) return fail("arguments are not valid JSON");
  return Payload(std::move(*parsed));
}

}  // namespace shell
