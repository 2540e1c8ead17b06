// The image group and the resources group: images are entries of the resource table, which
// `shell:resources.close` drops for every kind.
#include "builtin_commands.h"
#include "image.h"
#include "resource_args.h"

namespace shell {

namespace {

constexpr std::string_view IMAGE = "an image";

// Bytes as a raw payload, or as an array of integers from 0 to 255 under `key`.
Result<std::vector<std::uint8_t>> byte_arg(const Invoke& call, std::string_view key) {
  if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&call.payload)) return *raw;
  auto found = args::member(call, key);
  if (!found) return Error{found.error()};
  if (!found.value()) return args::missing_key(call, key);
  const Json& value = *found.value();
  constexpr std::string_view expected = "an array of integers from 0 to 255";
  if (!value.is_array()) return args::invalid_arg(call, key, expected, value);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return args::invalid_arg(call, key, expected, element);
    }
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return bytes;
}

void enter_image(Application& app, Invoke& call, Result<Image> made) {
  if (!made) return call.responder.reject(made.error());
  auto who = args::owner(call);
  if (!who) return call.responder.reject(who.error());
  call.responder.resolve(app.resources().add(who.value(), std::make_shared<Image>(std::move(made).value())));
}

void image_new(Application& app, Invoke& call) {
  if (auto who = args::owner(call); !who) return call.responder.reject(who.error());
  auto width = args::required_count(call, "width");
  if (!width) return call.responder.reject(width.error());
  auto height = args::required_count(call, "height");
  if (!height) return call.responder.reject(height.error());
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload)) {
    return call.responder.reject("invalid args for command `" + call.command + "`: expected a JSON object, got raw bytes");
  }
  // The sizes are checked before any pixel is copied.
  if (auto fits = check_image_size(width.value(), height.value()); !fits) return call.responder.reject(fits.error());
  auto rgba = byte_arg(call, "rgba");
  if (!rgba) return call.responder.reject(rgba.error());
  enter_image(app, call, image_from_rgba(std::move(rgba).value(), width.value(), height.value()));
}

void image_from_bytes(Application& app, Invoke& call) {
  auto bytes = byte_arg(call, "bytes");
  if (!bytes) return call.responder.reject(bytes.error());
  enter_image(app, call, image_from_encoded(bytes.value()));
}

void image_from_path(Application& app, Invoke& call) {
  auto path = args::text(call, "path");
  if (!path) return call.responder.reject(path.error());
  enter_image(app, call, image_from_file(path.value()));
}

void image_rgba(Application& app, Invoke& call) {
  auto image = args::resource<Image>(app, call, "rid", IMAGE);
  if (!image) return call.responder.reject(image.error());
  call.responder.resolve(Json(image.value()->rgba()));
}

void image_size(Application& app, Invoke& call) {
  auto image = args::resource<Image>(app, call, "rid", IMAGE);
  if (!image) return call.responder.reject(image.error());
  call.responder.resolve(Json{{"width", image.value()->width()}, {"height", image.value()->height()}});
}

void resources_close(Application& app, Invoke& call) {
  auto who = args::owner(call);
  if (!who) return call.responder.reject(who.error());
  auto rid = args::rid(call, "rid");
  if (!rid) return call.responder.reject(rid.error());
  auto closed = app.resources().close(who.value(), rid.value());
  if (!closed) return call.responder.reject(closed.error());
  call.responder.resolve(nullptr);
}

constexpr std::array<NamedBuiltin, 5> IMAGE_BUILTINS{{
    {"shell:image.new", image_new},
    {"shell:image.from_bytes", image_from_bytes},
    {"shell:image.from_path", image_from_path},
    {"shell:image.rgba", image_rgba},
    {"shell:image.size", image_size},
}};

constexpr std::array<NamedBuiltin, 1> RESOURCES_BUILTINS{{
    {"shell:resources.close", resources_close},
}};

}  // namespace

std::span<const NamedBuiltin> image_builtins() { return IMAGE_BUILTINS; }
std::span<const NamedBuiltin> resources_builtins() { return RESOURCES_BUILTINS; }

}  // namespace shell
