// What the shell's web extension and the UI process say to each other about page calls.
// Both sides include this header; it needs nothing but the C++ library.
#pragma once

namespace shell::protocol {

// Handed to the extension when a web process starts: "(ss)", the name of the page's native
// invoke function and the name of the call message.
inline constexpr const char* INIT_DATA_TYPE = "(ss)";
inline constexpr const char* NATIVE_INVOKE_NAME = "__SHELL_INVOKE__";
inline constexpr const char* CALL_MESSAGE_NAME = "shell.invoke";

// One call: page id, frame id, whether the frame is its page's main frame, the frame's
// current address, the call id (the web process's random instance and a sequence number
// that only grows within it), the command and the payload: a text ("s", JSON) or bytes ("ay").
inline constexpr const char* CALL_MESSAGE_TYPE = "(ttbsttsv)";

// The answer: success and the value's JSON text, or failure and the error text.
inline constexpr const char* REPLY_MESSAGE_NAME = "shell.invoke.reply";
inline constexpr const char* REPLY_MESSAGE_TYPE = "(bs)";

// The file the build gives the extension, inside its own directory.
inline constexpr const char* EXTENSION_FILE = "libshell-web-extension.so";

}  // namespace shell::protocol
