// Speech commands: the page's text-to-speech through the system's speech-dispatcher client.
#pragma once

#include <optional>
#include <string>

#include <shell/app.h>

namespace velka {

// The speech program's name when one is installed.
std::optional<std::string> speech_backend();

void tts_available(shell::Invoke& call);
void tts_speak(shell::Invoke& call);
void tts_stop(shell::Invoke& call);

}  // namespace velka
