#include "image.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>

namespace shell {

namespace {

constexpr std::size_t DECODE_CHUNK = 64 * 1024;

std::string over_limit_text(std::uint64_t width, std::uint64_t height) {
  return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is over the limit of " +
         std::to_string(MAX_IMAGE_PIXELS) + " pixels";
}

bool within_limit(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= MAX_IMAGE_PIXELS && height <= MAX_IMAGE_PIXELS / width;
}

std::string os_error_text(int number) {
  return std::string(g_strerror(number)) + " (os error " + std::to_string(number) + ")";
}

// Feeds a pixbuf loader chunk by chunk; refuses an image whose header is over the limit
// before the loader allocates its pixels.
class Decoder {
 public:
  Decoder() : loader_(gdk_pixbuf_loader_new()) {
    g_signal_connect(loader_, "size-prepared", G_CALLBACK(size_prepared_cb), this);
  }
  ~Decoder() {
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // False once decoding cannot go on; `finish` then tells why.
  bool write(std::span<const std::uint8_t> bytes) {
    if (failure_ || refused_) return false;
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader_, bytes.data(), bytes.size(), &error) && !refused_) {
      failure_ = error ? std::string(error->message) : std::string("unknown error");
    }
    if (error) g_error_free(error);
    return !failure_ && !refused_;
  }

  Result<Image> finish() {
    GError* error = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader_, &error);
    closed_ = true;
    if (!closed && !failure_ && !refused_) failure_ = error ? std::string(error->message) : "unknown error";
    if (error) g_error_free(error);
    if (refused_) return fail(over_limit_text(width_, height_));
    if (failure_) return fail("image could not be decoded: " + *failure_);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
    if (!pixbuf) return fail("image could not be decoded: no image data");
    return image_from_pixbuf(pixbuf);
  }

 private:
  static void size_prepared_cb(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* self = static_cast<Decoder*>(data);
    if (width > 0 && height > 0 && within_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
      return;
    }
    self->refused_ = true;
    self->width_ = width > 0 ? static_cast<std::uint64_t>(width) : 0;
    self->height_ = height > 0 ? static_cast<std::uint64_t>(height) : 0;
    // A zero size tells the decoder to allocate nothing more: it is about to be closed.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  GdkPixbufLoader* loader_;
  bool closed_ = false;
  bool refused_ = false;
  std::uint64_t width_ = 0, height_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace

GdkPixbuf* Image::to_pixbuf() const {
  GBytes* bytes = g_bytes_new(rgba_.data(), rgba_.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width_, height_, width_ * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("image width and height must be at least 1");
  if (!within_limit(width, height)) return fail(over_limit_text(width, height));
  return {};
}

Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height) {
  if (auto fits = check_image_size(width, height); !fits) return Error{fits.error()};
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected) {
    return fail("image data is " + std::to_string(rgba.size()) + " bytes, but a " + std::to_string(width) + " x " +
                std::to_string(height) + " RGBA image has " + std::to_string(expected));
  }
  return Image(static_cast<int>(width), static_cast<int>(height), std::move(rgba));
}

Result<Image> image_from_pixbuf(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return fail("image could not be decoded: unsupported pixel format");
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (width <= 0 || height <= 0) return fail("image could not be decoded: empty image");
  if (channels != (alpha ? 4 : 3)) return fail("image could not be decoded: unsupported pixel format");
  if (!within_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    return fail(over_limit_text(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::size_t out = 0;
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
      rgba[out++] = pixel[0];
      rgba[out++] = pixel[1];
      rgba[out++] = pixel[2];
      rgba[out++] = alpha ? pixel[3] : 255;
    }
  }
  return Image(width, height, std::move(rgba));
}

Result<Image> image_from_encoded(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("image could not be decoded: no bytes");
  Decoder decoder;
  for (std::size_t at = 0; at < bytes.size(); at += DECODE_CHUNK) {
    if (!decoder.write(bytes.subspan(at, std::min(DECODE_CHUNK, bytes.size() - at)))) break;
  }
  return decoder.finish();
}

Result<Image> image_from_file(const std::string& path) {
  if (path.empty()) return fail("image path is empty");
  // Non-blocking, so that a named pipe cannot hold the caller; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail("failed to read image file `" + path + "`: " + os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int number = errno;
    ::close(fd);
    return fail("failed to read image file `" + path + "`: " + os_error_text(number));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("failed to read image file `" + path + "`: " +
                (S_ISDIR(info.st_mode) ? os_error_text(EISDIR) : std::string("not a regular file")));
  }
  if (static_cast<std::uint64_t>(info.st_size) > MAX_IMAGE_FILE_BYTES) {
    ::close(fd);
    return fail("image file `" + path + "` is over the limit of " + std::to_string(MAX_IMAGE_FILE_BYTES) + " bytes");
  }
  Decoder decoder;
  std::vector<std::uint8_t> chunk(DECODE_CHUNK);
  std::uint64_t total = 0;
  bool any = false;
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int number = errno;
      ::close(fd);
      return fail("failed to read image file `" + path + "`: " + os_error_text(number));
    }
    if (got == 0) break;
    any = true;
    total += static_cast<std::uint64_t>(got);
    if (total > MAX_IMAGE_FILE_BYTES) {
      ::close(fd);
      return fail("image file `" + path + "` is over the limit of " + std::to_string(MAX_IMAGE_FILE_BYTES) + " bytes");
    }
    if (!decoder.write(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(got)))) break;
  }
  ::close(fd);
  if (!any) return fail("image could not be decoded: no bytes");
  return decoder.finish();
}

}  // namespace shell
