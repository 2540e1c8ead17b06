// The UI side of the invoke bridge: page calls arrive as messages from the shell's web
// extension, with the engine's facts about the calling page, frame and document.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "application.h"
#include "call_message.h"
#include "invoke_protocol.h"
#include "pending_answer.h"

namespace shell {

namespace {

// Texts a reply carries must be valid UTF-8; an answer never fails for that.
GVariant* reply_parameters(bool ok, const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return g_variant_new(protocol::REPLY_MESSAGE_TYPE, ok, text.c_str());
  }
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GVariant* parameters = g_variant_new("(b@s)", ok, g_variant_new_take_string(valid));
  return parameters;
}

void send_reply(WebKitUserMessage* message, bool ok, const std::string& text) {
  WebKitUserMessage* reply =
      webkit_user_message_new(protocol::REPLY_MESSAGE_NAME, reply_parameters(ok, text));
  webkit_user_message_send_reply(message, reply);
}

}  // namespace

bool Application::receive_call(WebViewWindow& window, WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != protocol::CALL_MESSAGE_NAME) return false;
  auto call_message = read_call_message(webkit_user_message_get_parameters(message));
  // Only a main frame has the function, and a page speaks only for itself.
  if (!call_message || !window.web_view() || !call_message->main_frame ||
      call_message->page_id != webkit_web_view_get_page_id(window.web_view()) ||
      !window.first_delivery(call_message->instance, call_message->sequence)) {
    send_reply(message, false, INVALID_CALL_TEXT);
    return true;
  }
  std::string command(call_message->command);
  auto origin = caller_origin(call_message->document_address);
  if (!origin) {
    send_reply(message, false, not_allowed_text(command));
    return true;
  }
  auto payload = read_payload(call_message->payload.get());
  if (!payload) {
    send_reply(message, false, "invalid args for command `" + command + "`: " + payload.error());
    return true;
  }
  auto* held = WEBKIT_USER_MESSAGE(g_object_ref(message));
  auto pending = std::make_shared<PendingAnswer>(main_, command, [held](bool ok, std::string text) {
    send_reply(held, ok, text);
    g_object_unref(held);
  });
  Invoke call;
  call.command = std::move(command);
  call.payload = std::move(payload).value();
  call.window = window.shared_from_this();
  call.webview_label = window.label();
  call.responder = PendingAnswer::responder(std::move(pending));
  call.app = this;
  call.caller_origin = origin.value().url.substr(0, origin.value().url.size() - 1);
  dispatch(window, std::move(call), origin.value());
  return true;
}

}  // namespace shell
