// The single-sign-on HTTP client: four POST calls to the platform origin.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace shared_signin {

enum class NetError { Rejected, Unavailable, BadReply };

// Rejected -> "refused", Unavailable -> "unavailable", BadReply -> "bad-reply".
std::string_view net_error_text(NetError e);

// Owns one libcurl easy handle with the sign-in client's settings, and the multi handle that keeps
// its connection, so that calls in a row to the platform share one connection. Movable, not
// copyable. Used by one thread at a time.
class HttpClient {
 public:
  HttpClient() = default;  // no handle: every call gives Unavailable
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  bool valid() const { return handle_ != nullptr; }
  // The CURL* easy handle and the CURLM* multi handle (opaque here so this header needs no curl
  // include); the multi handle may be null.
  void* handle() const { return handle_; }
  void* connections() const { return multi_; }

  // Time until the reply head, and then again for the body.
  std::chrono::milliseconds head_timeout{8000};
  std::chrono::milliseconds body_timeout{8000};

 private:
  friend HttpClient signin_http_client();
  HttpClient(void* handle, void* multi) : handle_(handle), multi_(multi) {}
  void close();
  void* handle_ = nullptr;
  void* multi_ = nullptr;
};

// User agent "VelkaDesktop-Signin/0.1.0", connect time-out 4 s, 8 s to the head, 8 s more for the body,
// certificate verification against the system store. Never fails.
HttpClient signin_http_client();

template <class T>
using NetResult = std::variant<T, NetError>;

struct SessionTokens {
  std::string access_token;
  std::string refresh_token;
};

struct ClientSession {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
};

NetResult<SessionTokens> refresh_session(HttpClient& http, std::string_view refresh_token);
NetResult<std::string> request_ticket(HttpClient& http, std::string_view access_token);
NetResult<ClientSession> client_session(HttpClient& http, std::string_view ticket);
// Sends {"everywhere":true,"refreshToken":...} and ignores the outcome.
void logout_everywhere(HttpClient& http, std::string_view refresh_token);

}  // namespace shared_signin
