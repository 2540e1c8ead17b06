// Images that pages make and refer to by number: 8-bit RGBA pixels, rows top to bottom.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "resource_table.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace shell {

// No image beyond this many pixels is made or decoded (64 MiB of RGBA), so that a page cannot
// make the shell allocate without bound; a decoder is stopped once the header gives the size.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 4096ull * 4096ull;
// A file read for an image stops at this many bytes.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 64ull * 1024 * 1024;

class Image final : public Resource {
 public:
  Image(int width, int height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}
  std::string_view kind() const override { return "an image"; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  // A new pixbuf with a copy of the pixels; the caller unrefs it.
  GdkPixbuf* to_pixbuf() const;

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgba_;
};

// Both sides at least 1, and no more than MAX_IMAGE_PIXELS in all.
Result<void> check_image_size(std::uint64_t width, std::uint64_t height);
// Raw pixels: exactly width x height x 4 bytes, both sides at least 1.
Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height);
// Any format the installed GdkPixbuf loaders decode (PNG, JPEG, GIF, BMP, ICO, TIFF, ...).
Result<Image> image_from_encoded(std::span<const std::uint8_t> bytes);
Result<Image> image_from_file(const std::string& path);
// The pixels of a decoded pixbuf as RGBA, whatever its row padding and alpha.
Result<Image> image_from_pixbuf(GdkPixbuf* pixbuf);

}  // namespace shell
