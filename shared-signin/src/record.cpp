#include "shared_signin/record.h"

#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "json_text.h"

namespace shared_signin {
namespace {

constexpr std::size_t kUserIdMax = 64;
constexpr std::size_t kTokenMin = 16;
constexpr std::size_t kTokenMax = 4096;

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Reads the record's object or array form through nlohmann's SAX interface, so that duplicate
// field names and the exact number kinds can be judged (the DOM would hide both).
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum class Field { V, UserId, Token, UpdatedAt, Skip };

  bool null() override { return scalar_of_wrong_type(); }
  bool boolean(bool) override { return scalar_of_wrong_type(); }
  bool number_integer(number_integer_t val) override {
    // nlohmann reports only numbers written with a minus sign here ("-0" included).
    auto f = take_field();
    if (!f) return false;
    switch (*f) {
      case Field::V:
        if (val < 0 || val > 255) return false;
        record_.v = static_cast<std::uint8_t>(val);
        return true;
      case Field::UpdatedAt:
        record_.updated_at = val;
        return true;
      case Field::Skip: return true;
      default: return false;
    }
  }
  bool number_unsigned(number_unsigned_t val) override {
    auto f = take_field();
    if (!f) return false;
    switch (*f) {
      case Field::V:
        if (val > 255) return false;
        record_.v = static_cast<std::uint8_t>(val);
        return true;
      case Field::UpdatedAt:
        if (val > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return false;
        record_.updated_at = static_cast<std::int64_t>(val);
        return true;
      case Field::Skip: return true;
      default: return false;
    }
  }
  bool number_float(number_float_t, const string_t&) override { return scalar_of_wrong_type(); }
  bool string(string_t& val) override {
    auto f = take_field();
    if (!f) return false;
    switch (*f) {
      case Field::UserId: record_.user_id = std::move(val); return true;
      case Field::Token: record_.refresh_token = std::move(val); return true;
      case Field::Skip: return true;
      default: return false;
    }
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return start_container(Form::Object); }
  bool key(string_t& val) override {
    if (depth_ != 1) return true;
    const Field f = val == "v" ? Field::V
                    : val == "user_id" ? Field::UserId
                    : val == "refresh_token" ? Field::Token
                    : val == "updated_at" ? Field::UpdatedAt
                                          : Field::Skip;
    if (f != Field::Skip) {
      auto& s = seen_[static_cast<int>(f)];
      if (s) return false;
      s = true;
    }
    key_field_ = f;
    return true;
  }
  bool end_object() override { --depth_; return true; }
  bool start_array(std::size_t) override { return start_container(Form::Array); }
  bool end_array() override { --depth_; return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<SharedRecord> result() const {
    if (form_ == Form::Object) {
      if (!seen_[0] || !seen_[1] || !seen_[2]) return std::nullopt;
    } else if (form_ == Form::Array) {
      if (index_ < 3) return std::nullopt;
    } else {
      return std::nullopt;
    }
    return record_;
  }

 private:
  enum class Form { None, Object, Array };

  // The field that a value at the current position fills; nothing when the value is not allowed here.
  std::optional<Field> take_field() {
    if (depth_ == 0) return std::nullopt;
    if (depth_ > 1) return Field::Skip;
    if (form_ == Form::Object) return key_field_;
    if (index_ >= 4) return std::nullopt;
    return static_cast<Field>(index_++);
  }
  bool scalar_of_wrong_type() {
    auto f = take_field();
    return f && *f == Field::Skip;
  }
  bool start_container(Form form) {
    if (depth_ == 0) {
      form_ = form;
    } else if (depth_ == 1) {
      auto f = take_field();
      if (!f || *f != Field::Skip) return false;
    }
    ++depth_;
    return true;
  }

  SharedRecord record_{0, {}, {}, 0};
  Form form_ = Form::None;
  int depth_ = 0;
  int index_ = 0;
  Field key_field_ = Field::Skip;
  bool seen_[4] = {false, false, false, false};
};

}  // namespace

bool token_charset_ok(std::string_view text) {
  for (char c : text) {
    if (is_ascii_alnum(c)) continue;
    switch (c) {
      case '+': case '-': case '.': case '/': case '=': case '_': case '~': continue;
      default: return false;
    }
  }
  return true;
}

bool user_id_ok(std::string_view text) {
  if (text.empty() || text.size() > kUserIdMax) return false;
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool refresh_token_ok(std::string_view text) {
  return text.size() >= kTokenMin && text.size() <= kTokenMax && token_charset_ok(text);
}

std::int64_t now_millis() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::optional<SharedRecord> SharedRecord::make(std::string_view user_id, std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_millis()};
}

std::string SharedRecord::to_json() const {
  std::string out = "{\"v\":";
  out += std::to_string(v);
  out += ",\"user_id\":";
  detail::append_json_string(out, user_id);
  out += ",\"refresh_token\":";
  detail::append_json_string(out, refresh_token);
  out += ",\"updated_at\":";
  out += std::to_string(updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> SharedRecord::from_json(std::string_view text) {
  if (detail::begins_with_byte_order_mark(text)) return std::nullopt;
  RecordReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  auto record = reader.result();
  if (!record || record->v != 1 || !user_id_ok(record->user_id) || !refresh_token_ok(record->refresh_token)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace shared_signin
