/*
 * Checks images made from raw RGBA, pixbufs, encoded bytes and files, and the refusals each way
 * gives. Sources are made on the spot: `pattern` paints pixels that follow from their coordinates,
 * `encode` writes them in a file format, and `expected_rgba` lists the same pixels separately for
 * the comparison. `png_claiming` rewrites a header, so the size limit can be tried without an
 * image of that size. Refusals are compared by their full text, except where the reason comes from
 * the decoder.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../../shell/src/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr));
  // Copied out so that the GLib buffer can be freed here and callers own plain bytes.
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

// A pixbuf whose pixel (x, y) is (x, y, x + y, alpha) so that rows and columns are told apart.
GdkPixbuf* pattern(int width, int height, bool alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows must be stepped by the stride, not by width times channels. Three RGB pixels take 9
      // bytes but the row is padded to 12, so pixel (2, 1) starts at 12 + 6 = 18, not at 15.
      guint8* p = pixels + y * stride + x * channels;
      p[0] = static_cast<guint8>(x);
      p[1] = static_cast<guint8>(y);
      p[2] = static_cast<guint8>(x + y);
      if (alpha) p[3] = static_cast<guint8>(100 + x);
    }
  }
  // The caller receives the only reference and must release it with g_object_unref.
  return pixbuf;
}

// Same formula as `pattern`, but packed with no padding and with four bytes for each pixel. Pixel
// (2, 1) gives 2, 1, 3, 102 with alpha and 2, 1, 3, 255 without.
Bytes expected_rgba(int width, int height, bool alpha) {
  Bytes rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(alpha ? 100 + x : 255)});
    }
  }
  return rgba;
}

// The checksum PNG chunks carry, worked out bit by bit. `0u - (crc & 1u)` is all ones when the
// lowest bit is set and zero otherwise, so the polynomial is mixed in only in the first case.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A real PNG whose header claims another size (the data stays that of a 1 x 1 image).
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  GdkPixbuf* one = pattern(1, 1, true);
  Bytes png = encode(one, "png");
  g_object_unref(one);
  // PNG stores integers with the highest byte first: 100000 becomes 0, 1, 134, 160.
  auto put = [&](std::size_t at, std::uint32_t v) {
    png[at] = static_cast<std::uint8_t>(v >> 24);
    png[at + 1] = static_cast<std::uint8_t>(v >> 16);
    png[at + 2] = static_cast<std::uint8_t>(v >> 8);
    png[at + 3] = static_cast<std::uint8_t>(v);
  };
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
  put(16, width);
  put(20, height);
  // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
  // right after them at 29. It has to be computed after both sizes are written; otherwise the
  // decoder could refuse the file for its checksum and the size limit would not be reached.
  put(29, crc32(png.data() + 12, 17));
  return png;
}

TEST(ShellImage, DecodedImagesGiveTheirPixelsAsRgba) {
  struct Case {
    const char* type;
    int width, height;
    bool alpha;
    bool exact;  // lossless
  };
  const Case cases[] = {
      {"png", 3, 2, true, true},   // rows of 12 bytes
      {"png", 3, 5, false, true},  // RGB rows padded to 12 bytes, alpha filled in
      {"bmp", 7, 3, false, true},
      {"tiff", 2, 2, false, true},
      {"jpeg", 16, 8, false, false},
      {"ico", 16, 16, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    GdkPixbuf* source = pattern(c.width, c.height, c.alpha);
    Bytes bytes = encode(source, c.type);
    g_object_unref(source);
    auto image = shell::image_from_encoded(bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image.value().width(), c.width);
    EXPECT_EQ(image.value().height(), c.height);
    Bytes expected = expected_rgba(c.width, c.height, c.alpha);
    ASSERT_EQ(image.value().rgba().size(), expected.size());
    if (c.exact) {
      EXPECT_EQ(image.value().rgba(), expected);
    } else {
      // JPEG changes colours slightly, so only the size and the filled-in alpha, every fourth byte
      // from index 3, are compared.
      for (std::size_t i = 3; i < expected.size(); i += 4) EXPECT_EQ(image.value().rgba()[i], 255);
    }
  }
}

TEST(ShellImage, RgbaRoundTripsThroughAPixbuf) {
  Bytes rgba = expected_rgba(5, 3, true);
  auto image = shell::image_from_rgba(rgba, 5, 3);
  ASSERT_TRUE(image) << image.error();
  GdkPixbuf* pixbuf = image.value().to_pixbuf();
  auto back = shell::image_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value().rgba(), rgba);
}

TEST(ShellImage, RefusalsNameTheFault) {
  // 16777216 is 4096 x 4096.
  const std::string limit = "is over the limit of 16777216 pixels";
  struct Case {
    std::string what;
    // Filled while the table is built, so the calls have all run before the first row is checked.
    shell::Result<shell::Image> got;
    std::string text;
  };
  // 4097 x 4096 is 4096 pixels over the limit and 5000 x 3356 is 2784 over. 2^33 squared is 2^66,
  // which wraps to 0 in 64 bits, so a check on the plain product would let it through. The
  // oversized raw rows pass no bytes, yet the size is what must be reported, not the length.
  Case cases[] = {
      {"short", shell::image_from_rgba(Bytes(23), 3, 2), "image data is 23 bytes, but a 3 x 2 RGBA image has 24"},
      {"long", shell::image_from_rgba(Bytes(25), 3, 2), "image data is 25 bytes, but a 3 x 2 RGBA image has 24"},
      {"zero width", shell::image_from_rgba({}, 0, 2), "image width and height must be at least 1"},
      {"zero height", shell::image_from_rgba({}, 2, 0), "image width and height must be at least 1"},
      {"too many", shell::image_from_rgba({}, 4097, 4096), "image of 4097 x 4096 pixels " + limit},
      {"product overflows", shell::image_from_rgba({}, 1ull << 33, 1ull << 33),
       "image of 8589934592 x 8589934592 pixels " + limit},
      {"huge png header", shell::image_from_encoded(png_claiming(100000, 100000)),
       "image of 100000 x 100000 pixels " + limit},
      {"just over", shell::image_from_encoded(png_claiming(5000, 3356)), "image of 5000 x 3356 pixels " + limit},
      {"empty", shell::image_from_encoded({}), "image could not be decoded: no bytes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error(), c.text);
  }
  auto garbage = shell::image_from_encoded(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  ASSERT_FALSE(garbage);
  // Only the start is fixed, since the rest is the decoder library's own wording.
  EXPECT_EQ(garbage.error().rfind("image could not be decoded: ", 0), 0u) << garbage.error();
  // The largest image allowed is still made.
  EXPECT_TRUE(shell::image_from_rgba(Bytes(4096ull * 4096 * 4), 4096, 4096));
}

TEST(ShellImage, FilesAreReadOnlyWhenRegular) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir_template[] = "/tmp/shell-image-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  GdkPixbuf* source = pattern(4, 4, true);
  ASSERT_TRUE(gdk_pixbuf_save(source, (dir + "/ok.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(source);
  // Opening a pipe for reading normally waits for a writer, so a reader that opened it without
  // looking at its type would hang here.
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  Bytes huge = png_claiming(60000, 60000);
  FILE* file = std::fopen((dir + "/huge.png").c_str(), "wb");
  std::fwrite(huge.data(), 1, huge.size(), file);
  std::fclose(file);

  auto ok = shell::image_from_file(dir + "/ok.png");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok.value().rgba(), expected_rgba(4, 4, true));

  const std::vector<std::pair<std::string, std::string>> refusals = {
      {dir + "/missing.png", "failed to read image file `" + dir + "/missing.png`: No such file or directory (os error 2)"},
      {dir, "failed to read image file `" + dir + "`: Is a directory (os error 21)"},
      {dir + "/pipe", "failed to read image file `" + dir + "/pipe`: not a regular file"},
      {dir + "/huge.png", "image of 60000 x 60000 pixels is over the limit of 16777216 pixels"},
      {"", "image path is empty"},
  };
  for (const auto& [path, text] : refusals) {
    auto got = shell::image_from_file(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), text);
  }
  // rmdir removes only an empty directory, so the files go first.
  for (const char* name : {"/ok.png", "/pipe", "/huge.png"}) std::remove((dir + name).c_str());
  rmdir(dir.c_str());
}

}  // namespace
