// Page calls carried as request bodies to the shell's own scheme: large arguments cross
// to this process far faster as a body than as a script message. The checks are the
// message handler's: the window's key, then the same dispatch.
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application.h"
#include "call_message.h"
#include "pending_answer.h"

namespace shell {

namespace {

constexpr guint STATUS_OK = 200;
constexpr guint STATUS_FAILED = 500;
constexpr guint STATUS_REFUSED = 403;
constexpr const char* INVALID_TEXT = "invalid invoke message";
constexpr const char* KEY_HEADER = "Content-Language";

// The page's origin may read the answer; nothing else is said to any origin.
std::string request_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin ? origin : "";
}

// Finishes the request with `status` and `text` as its body. Main thread only.
void finish_request(WebKitURISchemeRequest* request, const std::string& origin, guint status,
                    std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The whole body. Only the window's own interface gets here (the key was checked), and it
// sends strings and byte arrays, which the stream holds in memory: reading does not wait.
struct Body {
  std::unique_ptr<char[]> storage;  // not zero-filled: the read writes every byte kept
  std::size_t size = 0;
};

std::optional<Body> read_body(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return std::nullopt;
  goffset declared = headers ? soup_message_headers_get_content_length(headers) : 0;
  Body body;
  std::size_t capacity = declared > 0 ? static_cast<std::size_t>(declared) : std::size_t{1} << 16;
  body.storage.reset(new char[capacity]);
  bool failed = false;
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, body.storage.get() + body.size, capacity - body.size, &got, nullptr,
                                 nullptr)) {
      failed = true;
      break;
    }
    body.size += got;
    if (body.size < capacity) break;
    // Longer than declared (or no length given): grow and go on.
    std::unique_ptr<char[]> larger(new char[capacity * 2]);
    std::memcpy(larger.get(), body.storage.get(), body.size);
    body.storage = std::move(larger);
    capacity *= 2;
  }
  g_object_unref(stream);
  if (failed) return std::nullopt;
  return body;
}

}  // namespace

void Application::serve_invoke_request(WebKitURISchemeRequest* request) {
  std::string origin = request_origin(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  auto window = web_view ? find_window_of(web_view) : nullptr;
  // Only the top frame's interface knows the key. It comes in a header too, so that no
  // body is read for anyone else (reading a blob's body crashes this WebKit).
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, KEY_HEADER) : nullptr;
  if (!window || !method || std::strcmp(method, "POST") != 0 || !key || !same_key(key, window->key())) {
    finish_request(request, origin, STATUS_REFUSED, INVALID_TEXT);
    return;
  }
  auto body = read_body(request, headers);
  if (!body) {
    finish_request(request, origin, STATUS_REFUSED, INVALID_TEXT);
    return;
  }
  run_carried_call(request, *window, std::string_view(body->storage.get(), body->size), std::move(origin));
}

void Application::run_carried_call(WebKitURISchemeRequest* request, WebViewWindow& window,
                                   std::string_view body, std::string origin) {
  auto message = split_message(body, window.key().size());
  // Only the top frame's interface knows the window's key; nothing runs without it.
  if (!message || !same_key(message->key, window.key())) {
    finish_request(request, origin, STATUS_REFUSED, INVALID_TEXT);
    return;
  }
  std::string command(message->command);
  auto payload = read_payload(*message, RawBytes::Verbatim);
  if (!payload) {
    finish_request(request, origin, STATUS_FAILED,
                   "invalid args for command `" + command + "`: " + payload.error());
    return;
  }
  auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  auto pending = std::make_shared<PendingAnswer>(
      main_, command, [held, origin = std::move(origin)](bool ok, std::string text) {
        finish_request(held, origin, ok ? STATUS_OK : STATUS_FAILED, std::move(text));
        g_object_unref(held);
      });
  Invoke call;
  call.command = std::move(command);
  call.payload = std::move(payload).value();
  call.window = window.shared_from_this();
  call.webview_label = window.label();
  call.responder = PendingAnswer::responder(std::move(pending));
  call.app = this;
  dispatch(window, std::move(call));
}

}  // namespace shell
