// Speech commands: the page's text-to-speech through speech-dispatcher's command-line client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <shell/app.h>

namespace velka {

// The most characters (Unicode scalar values) that one speak request passes on.
inline constexpr std::size_t MAX_SPOKEN_CHARACTERS = 400;

// "spd-say" when `which` finds it on the search path, otherwise nothing. Waits for `which`.
std::optional<std::string> speech_backend();

// The first `limit` scalar values of UTF-8 text (the whole text when it is shorter).
std::string_view cut_to_characters(std::string_view utf8, std::size_t limit);
// The "-r" value for a page rate: clamped to [0.1, 2], mapped to -90..100 in float arithmetic.
std::string speech_rate_argument(float rate);
// The "-l" value: the language tag up to its first "-" or "_".
std::string speech_language_argument(std::string_view lang);
// The speech program's arguments after its name, for an already cut text.
std::vector<std::string> speak_arguments(std::string_view text, const std::optional<std::string>& lang,
                                         float rate);

// Main thread only (they read SPEECH_AVAILABLE or wait for child processes inline).
void tts_available(shell::Invoke& call);
void tts_speak(shell::Invoke& call);
void tts_stop(shell::Invoke& call);

}  // namespace velka
