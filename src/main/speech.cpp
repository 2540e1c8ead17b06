#include "main/speech.h"

namespace velka {

std::optional<std::string> speech_backend() { return std::nullopt; }

void tts_available(shell::Invoke& call) { call.responder.reject("not implemented"); }
void tts_speak(shell::Invoke& call) { call.responder.reject("not implemented"); }
void tts_stop(shell::Invoke& call) { call.responder.reject("not implemented"); }

}  // namespace velka
