// The lenient base64 of self-update chunks: white space skipped anywhere, "=" ends the text
// whatever follows, no padding required, leftover bits dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <shell/result.h>

namespace velka {

// At most this many bytes for `data`.
std::size_t decoded_capacity(std::string_view data);

// Decodes into `out` (room for decoded_capacity(data) bytes): the count, or "bad base64".
shell::Result<std::size_t> decode_base64_into(std::string_view data, std::uint8_t* out);

// A fresh vector of the bytes, or "bad base64".
shell::Result<std::vector<std::uint8_t>> decode_base64_chunk(std::string_view data);

// Decodes into storage kept from one chunk to the next: a stream of same-sized chunks then
// allocates (and faults in) its buffer once instead of once per chunk.
class ChunkDecoder {
 public:
  // The bytes, valid until the next call; or "bad base64".
  shell::Result<std::span<const std::uint8_t>> decode(std::string_view data);

  std::size_t kept_bytes() const { return capacity_; }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t capacity_ = 0;
  std::unique_ptr<std::uint8_t[]> oversized_;  // the last result, when too big to keep
};

}  // namespace velka
