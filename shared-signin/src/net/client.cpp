#include "shared_signin/net/client.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "json_text.h"
#include "shared_signin/settings.h"
#include "shared_signin/text.h"

namespace shared_signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "VelkaDesktop-Signin/0.1.0";
constexpr long kConnectTimeoutMs = 4000;
constexpr std::chrono::milliseconds kFallbackTimeout{30000};
// Far above any reply the calls expect; past it the reply is bad without reading on.
constexpr std::size_t kMaxReplyBody = 1024 * 1024;

CURL* easy(HttpClient& http) { return static_cast<CURL*>(http.handle()); }

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// What one exchange has seen so far; filled by libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  bool head_done = false;
  long status = 0;
  Clock::time_point head_time;
  std::string body;
  bool too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &code);
    // Interim 1xx replies are followed by the real head.
    if (code >= 200) {
      ex->head_done = true;
      ex->status = code;
      ex->head_time = Clock::now();
    }
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (length > kMaxReplyBody - ex->body.size()) {
    // A short count makes libcurl end the transfer with a write error.
    ex->too_large = true;
    return 0;
  }
  ex->body.append(data, length);
  return length;
}

struct Reply {
  long status = 0;
  std::string body;
  bool body_complete = false;
};

// Visible ASCII and tab only, as an HTTP header value must be.
bool header_value_ok(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b < 0x7F);
  });
}

// POSTs `body` to the origin + `path`. Gives the reply once the head is in; when the status is 2xx
// and `want_body` is set, also the body read within the body time-out.
std::optional<Reply> post(HttpClient& http, std::string_view path, const std::string& body,
                          std::optional<std::string_view> bearer_token, bool want_body) {
  CURL* handle = easy(http);
  if (!handle) return std::nullopt;

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    static_cast<void>(headers.release());
    headers.reset(next);
    return true;
  };
  if (!add_header("Content-Type: application/json") || !add_header("Expect:")) return std::nullopt;
  if (bearer_token) {
    if (!header_value_ok(*bearer_token)) return std::nullopt;
    std::string line = "Authorization: Bearer ";
    line.append(*bearer_token);
    const bool added = add_header(line);
    std::fill(line.begin(), line.end(), '\0');
    if (!added) return std::nullopt;
  }

  const std::string url = std::string(PLATFORM_ORIGIN) + std::string(path);
  Exchange ex;
  ex.handle = handle;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ex);

  // The client's multi handle keeps the connection for the next call; without one, a private one.
  std::unique_ptr<CURLM, MultiFree> own_multi;
  CURLM* multi = static_cast<CURLM*>(http.connections());
  if (multi == nullptr) {
    own_multi.reset(curl_multi_init());
    multi = own_multi.get();
  }
  if (multi == nullptr) return std::nullopt;
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) return std::nullopt;
  // Detached on every way out, so that the client's next call can attach it again.
  struct Attached {
    CURLM* multi;
    CURL* handle;
    ~Attached() { curl_multi_remove_handle(multi, handle); }
  } attached{multi, handle};

  const auto head_deadline = Clock::now() + http.head_timeout;
  bool finished = false;
  CURLcode outcome = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        outcome = msg->data.result;
      }
    }
    if (finished || running == 0) break;
    // Past the head, stop unless a 2xx body is wanted: refusals are judged without the body.
    if (ex.head_done && (!want_body || ex.status < 200 || ex.status > 299)) break;
    const auto deadline = ex.head_done ? ex.head_time + http.body_timeout : head_deadline;
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)), nullptr);
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);

  if (!ex.head_done) return std::nullopt;
  Reply reply;
  reply.status = ex.status;
  reply.body = std::move(ex.body);
  reply.body_complete = finished && outcome == CURLE_OK && !ex.too_large;
  return reply;
}

// Builds only what the calls read, so that a reply's size and shape cannot make the tree large: the
// members of the top-level object that some call takes, and the `id` inside them. Everything else is
// still checked for JSON syntax, then dropped. A top-level value that is not an object is dropped
// whole, which the calls take as a bad reply.
bool keep_read_members(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
  using Event = nlohmann::json::parse_event_t;
  switch (event) {
    case Event::object_start:
      return depth <= 1;
    case Event::array_start:
      return false;
    case Event::key: {
      const auto& name = parsed.get_ref<const std::string&>();
      if (depth == 1) return name == "token" || name == "refreshToken" || name == "ticket" || name == "user";
      return depth == 2 && name == "id";
    }
    default:
      return true;
  }
}

NetResult<nlohmann::json> read_json_response(const std::optional<Reply>& reply) {
  if (!reply) return NetError::Unavailable;
  if (reply->status == 401 || reply->status == 403) return NetError::Rejected;
  if (reply->status < 200 || reply->status > 299) return NetError::Unavailable;
  if (!reply->body_complete || detail::begins_with_byte_order_mark(reply->body)) return NetError::BadReply;
  auto value = nlohmann::json::parse(reply->body, keep_read_members, false);
  if (value.is_discarded()) return NetError::BadReply;
  return value;
}

// Calls `path` with a body of string members (already in byte order of their names).
NetResult<nlohmann::json> call(HttpClient& http, std::string_view path,
                               std::initializer_list<std::pair<const char*, std::string_view>> members,
                               std::optional<std::string_view> bearer_token = std::nullopt) {
  // Running out of memory fails the call like any other fault of the exchange.
  std::optional<Reply> reply;
  try {
    std::string body = "{";
    for (const auto& [name, value] : members) {
      if (!valid_utf8(value)) return NetError::Unavailable;
      if (body.size() > 1) body += ',';
      detail::append_json_string(body, name);
      body += ':';
      detail::append_json_string(body, value);
    }
    body += '}';
    reply = post(http, path, body, bearer_token, true);
  } catch (...) {
    return NetError::Unavailable;
  }
  try {
    return read_json_response(reply);
  } catch (...) {
    return NetError::BadReply;
  }
}

const std::string* string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Calls `path` and reads its reply object with `read`; any other reply is bad, and so is running
// out of memory while reading it.
template <class T, class Read>
NetResult<T> object_call(HttpClient& http, std::string_view path,
                         std::initializer_list<std::pair<const char*, std::string_view>> members,
                         std::optional<std::string_view> bearer_token, Read read) {
  try {
    auto reply = call(http, path, members, bearer_token);
    if (auto* e = std::get_if<NetError>(&reply)) return *e;
    const auto& json = std::get<nlohmann::json>(reply);
    if (!json.is_object()) return NetError::BadReply;
    return read(json);
  } catch (...) {
    return NetError::BadReply;
  }
}

}  // namespace

std::string_view net_error_text(NetError e) {
  switch (e) {
    case NetError::Rejected: return "refused";
    case NetError::Unavailable: return "unavailable";
    case NetError::BadReply: return "bad-reply";
  }
  return "unavailable";
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : head_timeout(other.head_timeout), body_timeout(other.body_timeout), handle_(other.handle_),
      multi_(other.multi_) {
  other.handle_ = nullptr;
  other.multi_ = nullptr;
}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    multi_ = other.multi_;
    head_timeout = other.head_timeout;
    body_timeout = other.body_timeout;
    other.handle_ = nullptr;
    other.multi_ = nullptr;
  }
  return *this;
}

void HttpClient::close() {
  // The multi handle first: it owns the connection the easy handle last used.
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
  multi_ = nullptr;
  handle_ = nullptr;
}

HttpClient::~HttpClient() { close(); }

HttpClient signin_http_client() {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* handle = curl_easy_init();
  HttpClient client(handle, handle ? curl_multi_init() : nullptr);
  if (!handle) return client;

  const bool configured = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                          curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
                          curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
                          // A proxy's CONNECT reply must not pass for the platform's head.
                          curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
                          curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                          curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!configured) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    client.head_timeout = kFallbackTimeout;
    client.body_timeout = kFallbackTimeout;
  }
  return client;
}

NetResult<SessionTokens> refresh_session(HttpClient& http, std::string_view refresh_token) {
  return object_call<SessionTokens>(
      http, "/api/auth/refresh", {{"refreshToken", refresh_token}}, std::nullopt,
      [](const nlohmann::json& json) -> NetResult<SessionTokens> {
        const auto* token = string_member(json, "token");
        const auto* refresh = string_member(json, "refreshToken");
        if (!token || !refresh) return NetError::BadReply;
        return SessionTokens{*token, *refresh};
      });
}

NetResult<std::string> request_ticket(HttpClient& http, std::string_view access_token) {
  return object_call<std::string>(
      http, "/api/sso/ticket", {{"panel", "tavo-desktop"}}, access_token,
      [](const nlohmann::json& json) -> NetResult<std::string> {
        const auto* ticket = string_member(json, "ticket");
        if (!ticket || ticket->size() < 16) return NetError::BadReply;
        return *ticket;
      });
}

NetResult<ClientSession> client_session(HttpClient& http, std::string_view ticket) {
  return object_call<ClientSession>(
      http, "/api/sso/client-session", {{"ticket", ticket}}, std::nullopt,
      [](const nlohmann::json& json) -> NetResult<ClientSession> {
        auto user = json.find("user");
        if (user == json.end() || !user->is_object()) return NetError::BadReply;
        const auto* id = string_member(*user, "id");
        const auto* token = string_member(json, "token");
        const auto* refresh = string_member(json, "refreshToken");
        if (!id || id->empty() || !token || !refresh) return NetError::BadReply;
        return ClientSession{*id, *token, *refresh};
      });
}

void logout_everywhere(HttpClient& http, std::string_view refresh_token) {
  try {
    if (!valid_utf8(refresh_token)) return;
    std::string body = "{\"everywhere\":true,\"refreshToken\":";
    detail::append_json_string(body, refresh_token);
    body += '}';
    // Only the head is awaited; status and body do not matter.
    static_cast<void>(post(http, "/api/auth/logout", body, std::nullopt, false));
  } catch (...) {
    // The outcome is ignored anyway.
  }
}

}  // namespace shared_signin
