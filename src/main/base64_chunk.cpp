#include "main/base64_chunk.h"

#include <array>

namespace velka {
namespace {

// No more than this stays allocated between chunks: one unusually large chunk should not pin
// its buffer for the rest of the run.
constexpr std::size_t MAX_KEPT_BYTES = 8u << 20;

// A byte outside the alphabet (white space and "=" included) in a four-character group
// sends the group to the one-character-at-a-time path, which knows what each means.
constexpr std::uint32_t NOT_A_DIGIT = 0xFF000000u;

constexpr int digit_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The 24-bit group's bits of a digit at each of the four places.
constexpr std::array<std::array<std::uint32_t, 256>, 4> placed_digits() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      int value = digit_value(static_cast<unsigned char>(c));
      tables[place][c] = value < 0 ? NOT_A_DIGIT
                                   : static_cast<std::uint32_t>(value) << (6 * (3 - place));
    }
  }
  return tables;
}

constexpr auto PLACED = placed_digits();

}  // namespace

std::size_t decoded_capacity(std::string_view data) { return data.size() / 4 * 3 + 3; }

shell::Result<std::size_t> decode_base64_into(std::string_view data, std::uint8_t* out) {
  const auto* at = reinterpret_cast<const unsigned char*>(data.data());
  const auto* end = at + data.size();
  std::size_t length = 0;
  // The bits read but not yet written: a 16-bit accumulator and how many of its low bits
  // are pending. Whole groups of four digits leave none pending.
  std::uint16_t accumulator = 0;
  unsigned pending = 0;
  for (;;) {
    if (pending == 0) {
      while (end - at >= 4) {
        std::uint32_t group = PLACED[0][at[0]] | PLACED[1][at[1]] | PLACED[2][at[2]] | PLACED[3][at[3]];
        if ((group & NOT_A_DIGIT) != 0) break;
        out[length] = static_cast<std::uint8_t>(group >> 16);
        out[length + 1] = static_cast<std::uint8_t>(group >> 8);
        out[length + 2] = static_cast<std::uint8_t>(group);
        length += 3;
        at += 4;
      }
    }
    if (at == end) break;
    unsigned char c = *at++;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    int value = digit_value(c);
    if (value < 0) return shell::fail("bad base64");
    accumulator = static_cast<std::uint16_t>((accumulator << 6) | static_cast<unsigned>(value));
    if (pending < 2) {
      pending += 6;
    } else {
      pending -= 2;
      out[length++] = static_cast<std::uint8_t>(accumulator >> pending);
    }
  }
  return length;
}

shell::Result<std::vector<std::uint8_t>> decode_base64_chunk(std::string_view data) {
  std::vector<std::uint8_t> bytes(decoded_capacity(data));
  auto length = decode_base64_into(data, bytes.data());
  if (!length) return shell::fail(length.error());
  bytes.resize(length.value());
  return bytes;
}

shell::Result<std::span<const std::uint8_t>> ChunkDecoder::decode(std::string_view data) {
  oversized_.reset();
  std::size_t needed = decoded_capacity(data);
  if (needed > capacity_) {
    // Left uninitialised: the decoder writes every byte that is kept.
    storage_.reset(new std::uint8_t[needed]);
    capacity_ = needed;
  }
  auto length = decode_base64_into(data, storage_.get());
  std::span<const std::uint8_t> bytes(storage_.get(), length ? length.value() : 0);
  if (capacity_ > MAX_KEPT_BYTES) {
    // Kept only until the next call.
    oversized_ = std::move(storage_);
    capacity_ = 0;
  }
  if (!length) return shell::fail(length.error());
  return bytes;
}

}  // namespace velka
