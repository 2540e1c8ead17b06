#include "script_interface.h"

#include "asset_scheme.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <string>

#include "shell/context.h"
#include "shell/core_commands.h"
#include "shell/json.h"

namespace shell {

namespace {

// A function expression of the window key. A call is one text: the key, "j" (JSON
// arguments) or "b" (raw bytes as code points 0 to 255), the command's length, ":", the
// command and the arguments. A success answers the value's JSON text; a failure rejects
// with an error whose message the interface turns into the plain text.
constexpr std::string_view INTERFACE_TEMPLATE = R"JS((function (key) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@HANDLER@;
  if (!channel || window.__SHELL__) return;
  var post = channel.postMessage.bind(channel);
  // Large calls go as the body of a request to the shell's own scheme: the message channel
  // converts its text one character at a time.
  var send = window.fetch.bind(window);
  var responseText = Function.prototype.call.bind(Response.prototype.text);
  var encoder = new TextEncoder();
  var encode = encoder.encode.bind(encoder);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var listeners = new Map();
  var nextHandlerId = 1;
  function rejected(error) {
    throw String(error && error.message !== undefined ? error.message : error);
  }
  function message(kind, command, payload) {
    return key + kind + command.length + ':' + command + payload;
  }
  function binary(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return text;
  }
  // A page whose content policy blocks the request still gets its call, as a message.
  function carried(body, fallback) {
    // The key in a header lets the shell refuse a request before it reads any body; a
    // CORS-safelisted header needs no preflight, and unlike the address no report shows it.
    return send('@ENDPOINT@', { method: 'POST', body: body, headers: { 'Content-Language': key },
                                cache: 'no-store', credentials: 'omit' })
      .then(function (response) {
        return responseText(response).then(function (text) {
          if (response.status === 200) return parse(text);
          throw text;
        });
      }, fallback);
  }
  function invoke(command, args) {
    var payload;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      var bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : args;
      if (bytes.length > @LARGE@) {
        // Over the scheme the bytes travel as they are.
        var head = encode(message('b', String(command), ''));
        var body = new Uint8Array(head.length + bytes.length);
        body.set(head, 0);
        body.set(bytes, head.length);
        return carried(body, function () {
          return post(message('b', String(command), binary(bytes))).then(parse, rejected);
        });
      }
      return post(message('b', String(command), binary(bytes))).then(parse, rejected);
    } else {
      try {
        payload = stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(String(error));
      }
      if (payload === undefined) payload = 'null';
    }
    var call = message('j', String(command), payload);
    if (payload.length > @LARGE@) {
      return carried(call, function () {
        return post(call).then(parse, rejected);
      });
    }
    return post(call).then(parse, rejected);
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
}))JS";

std::string replaced(std::string text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

std::string build_interface() {
  std::string text(INTERFACE_TEMPLATE);
  text = replaced(std::move(text), "@HANDLER@", INVOKE_HANDLER_NAME);
  text = replaced(std::move(text), "@LISTEN@", core::EVENT_COMMANDS[0].name);
  text = replaced(std::move(text), "@UNLISTEN@", core::EVENT_COMMANDS[1].name);
  text = replaced(std::move(text), "@ENDPOINT@", asset_url(INVOKE_ENDPOINT_PATH));
  text = replaced(std::move(text), "@LARGE@", std::to_string(LARGE_CALL_BYTES));
  return text;
}

}  // namespace

std::string_view global_script_interface() {
  static const std::string text = build_interface();
  return text;
}

std::string_view shell_version() { return "0.1.0"; }

std::string keyed_script_interface(std::string_view interface_source, const std::string& key) {
  std::string script;
  script.reserve(interface_source.size() + key.size() + 8);
  script.append(interface_source).append("(\"").append(key).append("\");");
  return script;
}

std::string random_window_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string key;
  for (auto byte : bytes) {
    key.push_back(HEX[byte >> 4]);
    key.push_back(HEX[byte & 0x0F]);
  }
  return key;
}

std::string event_delivery_script(std::string_view event, const std::string& payload_json,
                                  const std::string& handler_ids_json) {
  return "window.__SHELL__&&window.__SHELL__.__deliver(" + Json(std::string(event)).dump() + "," +
         payload_json + "," + handler_ids_json + ");";
}

}  // namespace shell
