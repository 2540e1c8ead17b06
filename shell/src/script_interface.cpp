#include "script_interface.h"

#include <string>

#include "invoke_protocol.h"
#include "shell/context.h"
#include "shell/core_commands.h"
#include "shell/json.h"

namespace shell {

namespace {

// The page's interface over the native invoke function that the shell's web extension gives
// each main-frame document. A call is the command and its arguments as one JSON text, or raw
// bytes (a Uint8Array or an ArrayBuffer); a success resolves with the answer's value, a
// failure rejects with the plain error text.
constexpr std::string_view INTERFACE_TEMPLATE = R"JS((function () {
  'use strict';
  var native = window.@NATIVE@;
  if (typeof native !== 'function' || window.__SHELL__) return;
  var stringify = JSON.stringify;
  // Long texts cross as UTF-8 that the engine's encoder writes into one reused buffer: far
  // faster than converting the string on the native side.
  var encoder = new TextEncoder();
  var encodeInto = encoder.encodeInto.bind(encoder);
  var encode = encoder.encode.bind(encoder);
  var Bytes = Uint8Array;
  var subarray = Function.prototype.call.bind(Uint8Array.prototype.subarray);
  var scratch = null;
  function encoded(text) {
    var most = text.length * 3;
    // The kept buffer stays modest; a rare huge call gets its own.
    if (most > @KEPT@) return encode(text);
    if (scratch === null || scratch.length < most) scratch = new Bytes(most);
    return subarray(scratch, 0, encodeInto(text, scratch).written);
  }
  var listeners = new Map();
  var nextHandlerId = 1;
  function invoke(command, args) {
    var payload;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      payload = args;
    } else {
      try {
        payload = stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(String(error));
      }
      if (payload === undefined) payload = 'null';
    }
    try {
      if (typeof payload === 'string' && payload.length > @LONG@) return native(String(command), encoded(payload), true);
      return native(String(command), payload);
    } catch (error) {
      return Promise.reject(String(error && error.message !== undefined ? error.message : error));
    }
  }
  function listen(event, handler) {
    var id = nextHandlerId++;
    listeners.set(id, handler);
    return invoke('@LISTEN@', { event: event, handler: id }).then(function () {
      return function unlisten() {
        listeners.delete(id);
        return invoke('@UNLISTEN@', { event: event, eventId: id });
      };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }
  function deliver(event, payload, ids) {
    ids.forEach(function (id) {
      var handler = listeners.get(id);
      if (!handler) return;
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }
  var api = {};
  Object.defineProperty(api, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(api, 'listen', { value: listen, enumerable: true });
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(window, '__SHELL__', { value: Object.freeze(api) });
})();)JS";

// Texts longer than this (UTF-16 units) are encoded on the page side.
constexpr std::size_t LONG_TEXT_UNITS = 16 * 1024;
// The largest encoding buffer a page keeps between calls.
constexpr std::size_t KEPT_BUFFER_BYTES = 8 * 1024 * 1024;

std::string replaced(std::string text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

std::string build_interface() {
  std::string text(INTERFACE_TEMPLATE);
  text = replaced(std::move(text), "@NATIVE@", protocol::NATIVE_INVOKE_NAME);
  text = replaced(std::move(text), "@LONG@", std::to_string(LONG_TEXT_UNITS));
  text = replaced(std::move(text), "@KEPT@", std::to_string(KEPT_BUFFER_BYTES));
  text = replaced(std::move(text), "@LISTEN@", core::EVENT_COMMANDS[0].name);
  text = replaced(std::move(text), "@UNLISTEN@", core::EVENT_COMMANDS[1].name);
  return text;
}

}  // namespace

std::string_view global_script_interface() {
  static const std::string text = build_interface();
  return text;
}

std::string_view shell_version() { return "0.1.0"; }

std::string event_delivery_script(std::string_view event, const std::string& payload_json,
                                  const std::string& handler_ids_json) {
  return "window.__SHELL__&&window.__SHELL__.__deliver(" + Json(std::string(event)).dump() + "," +
         payload_json + "," + handler_ids_json + ");";
}

}  // namespace shell
