// The shell's web extension, loaded into every web process of the shell's web context.
//
// It gives each main-frame document a native invoke function before any page script runs,
// and sends every call to the UI process together with what the engine knows about the
// caller: the page, the frame and the frame's current address. Nothing here is a secret, so
// nothing a page can read lets another page pass for it. It also makes `document.domain`
// unsettable in every frame, since relaxing the same-origin rule would let a frame of a
// sibling host reach the main frame's function.
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "call_buffers.h"
#include "invoke_protocol.h"

namespace {

namespace protocol = shell::protocol;

// The one extension of this web process and what the UI process handed it.
struct ExtensionState {
  WebKitWebExtension* extension = nullptr;
  std::string function_name;
  std::string message_name;
  // Call ids: a random instance per web process and a sequence that only grows.
  std::uint64_t instance = 0;
  std::uint64_t next_sequence = 1;
};

ExtensionState& state() {
  static ExtensionState the_state;
  return the_state;
}

// A call waiting for its answer; it holds the promise's settling functions.
struct PendingCall {
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;

  ~PendingCall() {
    if (resolve) g_object_unref(resolve);
    if (reject) g_object_unref(reject);
  }
};

constexpr const char* DOMAIN_LOCK_SCRIPT = R"JS((function () {
  var proto = Document.prototype;
  var held = Object.getOwnPropertyDescriptor(proto, 'domain');
  if (!held || !held.get) return;
  Object.defineProperty(proto, 'domain', {
    get: held.get,
    set: function domain() { throw new DOMException('document.domain cannot be set', 'SecurityError'); },
    enumerable: held.enumerable,
    configurable: false
  });
})();)JS";

void settle(JSCValue* function, JSCValue* argument) {
  JSCValue* outcome = jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  if (outcome) g_object_unref(outcome);
  jsc_context_clear_exception(jsc_value_get_context(function));
}

void reply_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  JSCContext* context = jsc_value_get_context(pending->resolve);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::REPLY_MESSAGE_TYPE))) {
    std::string text = error ? std::string("invoke: ") + error->message : "invoke: no answer";
    JSCValue* reason = jsc_value_new_string(context, text.c_str());
    settle(pending->reject, reason);
    g_object_unref(reason);
  } else {
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(params, "(b&s)", &ok, &text);
    JSCValue* value = ok ? jsc_value_new_from_json(context, text) : jsc_value_new_string(context, text);
    if (ok && jsc_context_get_exception(context)) {
      jsc_context_clear_exception(context);
      if (value) g_object_unref(value);
      value = jsc_value_new_string(context, "invoke: the answer is not JSON");
      ok = FALSE;
    }
    settle(ok ? pending->resolve : pending->reject, value);
    g_object_unref(value);
  }
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
}

void hold_settlers(JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  pending->resolve = JSC_VALUE(g_object_ref(resolve));
  pending->reject = JSC_VALUE(g_object_ref(reject));
}

// The document's own TextEncoder, taken before any page script ran and kept on the native
// function: it turns page text into UTF-8 with lone surrogates as U+FFFD, where the string
// conversion of the GLib API stops at the first one.
constexpr const char* ENCODER_SCRIPT = "(function () { var e = new TextEncoder(); return e.encode.bind(e); })()";
constexpr const char* ENCODER_PROPERTY = "encode";

// Page text as a NUL-terminated UTF-8 copy (g_free it), or null.
char* utf8_of(JSCContext* context, JSCValue* text, gsize* size) {
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* function = jsc_value_object_get_property(global, state().function_name.c_str());
  JSCValue* encode = function && jsc_value_is_object(function)
                         ? jsc_value_object_get_property(function, ENCODER_PROPERTY)
                         : nullptr;
  JSCValue* bytes = encode && jsc_value_is_function(encode)
                        ? jsc_value_function_call(encode, JSC_TYPE_VALUE, text, G_TYPE_NONE)
                        : nullptr;
  char* copy = nullptr;
  if (bytes && jsc_value_is_typed_array(bytes) && jsc_value_typed_array_get_type(bytes) == JSC_TYPED_ARRAY_UINT8) {
    gsize length = 0;
    const void* data = jsc_value_typed_array_get_data(bytes, &length);
    copy = static_cast<char*>(g_malloc(length + 1));
    if (data && length > 0) std::memcpy(copy, data, length);
    copy[data ? length : 0] = '\0';
    *size = data ? length : 0;
  }
  jsc_context_clear_exception(context);
  for (JSCValue* held : {bytes, encode, function, global}) {
    if (held) g_object_unref(held);
  }
  return copy;
}

// A NUL-terminated UTF-8 text, taken into the message without another copy. It is not marked
// as checked: the UI process reads it as untrusted input, with a reader that checks the UTF-8
// as it goes.
GVariant* text_variant(char* text, gsize size) {
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, text, size + 1, FALSE, g_free, text);
}

GVariant* text_payload(JSCContext* context, JSCValue* value) {
  gsize size = 0;
  char* text = utf8_of(context, value, &size);
  return text ? text_variant(text, size) : nullptr;
}

// Bytes are copied once, now: the page may change its array while the call travels.
GVariant* bytes_payload(const void* data, gsize size) {
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* payload = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return payload;
}

// Text the page already wrote as UTF-8 (TextEncoder, far faster for megabytes than the string
// conversion here), copied once with the NUL a text variant ends in. Unchecked, as above.
GVariant* encoded_text_payload(const void* data, gsize size) {
  auto* text = static_cast<char*>(g_malloc(size + 1));
  if (size > 0) std::memcpy(text, data, size);
  text[size] = '\0';
  return text_variant(text, size);
}

bool is_uint8_array(JSCValue* value) {
  return jsc_value_is_typed_array(value) && jsc_value_typed_array_get_type(value) == JSC_TYPED_ARRAY_UINT8;
}

// The call's payload: a JSON text, a Uint8Array or an ArrayBuffer, or with `encoded_text` a
// Uint8Array holding a JSON text in UTF-8. Null for anything else.
GVariant* payload_of(JSCContext* context, JSCValue* value, bool encoded_text) {
  if (encoded_text) {
    if (!is_uint8_array(value)) return nullptr;
    gsize size = 0;
    const void* data = jsc_value_typed_array_get_data(value, &size);
    return encoded_text_payload(data, data ? size : 0);
  }
  if (jsc_value_is_string(value)) return text_payload(context, value);
  if (is_uint8_array(value)) {
    gsize size = 0;
    const void* data = jsc_value_typed_array_get_data(value, &size);
    return bytes_payload(data, data ? size : 0);
  }
  if (jsc_value_is_array_buffer(value)) {
    gsize size = 0;
    const void* data = jsc_value_array_buffer_get_data(value, &size);
    return bytes_payload(data, data ? size : 0);
  }
  return nullptr;
}

JSCValue* thrown(JSCContext* context, const char* name, const char* message) {
  jsc_context_throw_with_name(context, name, message);
  return jsc_value_new_undefined(context);
}

// Whose function it is: the page and its main frame, which outlives each of its documents.
struct FunctionOwner {
  std::uint64_t page_id = 0;
  GWeakRef frame;

  FunctionOwner(std::uint64_t page, WebKitFrame* main_frame) : page_id(page) { g_weak_ref_init(&frame, main_frame); }
  ~FunctionOwner() { g_weak_ref_clear(&frame); }
  FunctionOwner(const FunctionOwner&) = delete;
  FunctionOwner& operator=(const FunctionOwner&) = delete;
};

// The frame's document context in the page's own script world; null when it is gone.
JSCContext* document_context(WebKitFrame* frame) {
  return frame ? webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default()) : nullptr;
}

// invoke(command, payload[, encoded_text]): runs on the calling document's thread, with no page code in between.
JSCValue* invoke_cb(GPtrArray* args, gpointer data) {
  const auto& owner = *static_cast<FunctionOwner*>(data);
  JSCContext* current = jsc_context_get_current();
  WebKitWebPage* page = webkit_web_extension_get_page(state().extension, owner.page_id);
  std::unique_ptr<WebKitFrame, decltype(&g_object_unref)> held(
      static_cast<WebKitFrame*>(g_weak_ref_get(const_cast<GWeakRef*>(&owner.frame))), &g_object_unref);
  WebKitFrame* frame = held.get();
  JSCContext* own = page && frame && webkit_frame_is_main_frame(frame) ? document_context(frame) : nullptr;
  const bool same_document = own && own == current;
  if (own) g_object_unref(own);
  // A reference kept from an earlier document would otherwise speak with the current
  // document's address.
  if (!same_document) return thrown(current, "SecurityError", "invoke: not the frame's current document");
  if (args->len < 2 || !jsc_value_is_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0)))) {
    return thrown(current, "TypeError", "invoke: a command name and a payload are needed");
  }
  gsize command_size = 0;
  char* command = utf8_of(current, static_cast<JSCValue*>(g_ptr_array_index(args, 0)), &command_size);
  if (!command || !g_utf8_validate_len(command, command_size, nullptr) || std::strlen(command) != command_size) {
    g_free(command);
    return thrown(current, "TypeError", "invoke: the command name is not valid text");
  }
  auto* flag = args->len > 2 ? static_cast<JSCValue*>(g_ptr_array_index(args, 2)) : nullptr;
  const bool encoded_text = flag && jsc_value_is_boolean(flag) && jsc_value_to_boolean(flag);
  GVariant* payload = payload_of(current, static_cast<JSCValue*>(g_ptr_array_index(args, 1)), encoded_text);
  if (!payload) {
    g_free(command);
    return thrown(current, "TypeError", "invoke: the payload must be a JSON text, a Uint8Array or an ArrayBuffer");
  }
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* params = g_variant_new(protocol::CALL_MESSAGE_TYPE, static_cast<guint64>(owner.page_id),
                                   static_cast<guint64>(webkit_frame_get_id(frame)),
                                   static_cast<gboolean>(webkit_frame_is_main_frame(frame)), uri ? uri : "",
                                   static_cast<guint64>(state().instance),
                                   static_cast<guint64>(state().next_sequence++), command, payload);
  g_free(command);
  auto* pending = new PendingCall;
  JSCValue* promise = jsc_value_new_promise(current, hold_settlers, pending);
  WebKitUserMessage* message = webkit_user_message_new(state().message_name.c_str(), params);
  webkit_web_page_send_message_to_view(page, message, nullptr, reply_cb, pending);
  return promise;
}

void define_invoke(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  auto* owner = new FunctionOwner(webkit_web_page_get_id(page), frame);
  JSCValue* function = jsc_value_new_function_variadic(
      context, state().function_name.c_str(), G_CALLBACK(invoke_cb), owner,
      [](gpointer data) { delete static_cast<FunctionOwner*>(data); }, JSC_TYPE_VALUE);
  JSCValue* encoder = jsc_context_evaluate(context, ENCODER_SCRIPT, -1);
  if (encoder) {
    jsc_value_object_define_property_data(function, ENCODER_PROPERTY, JSCValuePropertyFlags{}, encoder);
    g_object_unref(encoder);
  }
  jsc_context_clear_exception(context);
  JSCValue* global = jsc_context_get_global_object(context);
  // Not writable, not configurable, not enumerable: the page can neither replace nor remove it.
  jsc_value_object_define_property_data(global, state().function_name.c_str(), JSCValuePropertyFlags{},
                                        function);
  g_object_unref(global);
  g_object_unref(function);
}

void lock_document_domain(JSCContext* context) {
  JSCValue* outcome = jsc_context_evaluate(context, DOMAIN_LOCK_SCRIPT, -1);
  if (outcome) g_object_unref(outcome);
  jsc_context_clear_exception(context);
}

void window_object_cleared_cb(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  lock_document_domain(context);
  if (webkit_frame_is_main_frame(frame) && !state().function_name.empty()) define_invoke(context, page, frame);
  g_object_unref(context);
}

std::uint64_t random_instance() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    auto got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  return value;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* user_data) {
  ExtensionState& the_state = state();
  the_state.extension = extension;
  shell::keep_freed_call_buffers();
  the_state.instance = random_instance();
  auto* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::INIT_DATA_TYPE))) {
    const char* function_name = nullptr;
    const char* message_name = nullptr;
    g_variant_get(data, "(&s&s)", &function_name, &message_name);
    the_state.function_name = function_name;
    the_state.message_name = message_name;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared_cb), nullptr);
}
