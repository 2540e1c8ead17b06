/*
 * Speaks page text by running the `spd-say` program through start_child. tts_speak checks its
 * arguments, cuts the text, cancels speech in progress and starts a new child that is left to run;
 * tts_stop just cancels. The helpers between them turn page values into command-line arguments.
 * Looking for the program and cancelling both wait for a child, so they block the calling thread.
 */
#include "main/speech.h"

#include "main/child_process.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <shared_signin/text.h>


namespace velka {
namespace {

constexpr const char* SPEECH_PROGRAM = "spd-say";

// Cached answer of tts_available for the life of the process; only the main thread touches it.
struct SpeechAvailability {
  // Tells "not looked yet" from "looked and not found". Once set, tts_available keeps its answer,
  // while tts_speak and tts_stop look again on each call.
  bool computed = false;
  bool available = false;
};
SpeechAvailability SPEECH_AVAILABLE;

void cancel_speech() {
  auto started = start_child({SPEECH_PROGRAM, "-C"}, {});
  // Waiting keeps the order: if the cancel ran alongside the next speak, it could silence the new
  // text. A failed cancel is ignored.
  if (started.ok()) wait_for_child(started.value());
}

// A JSON number as a 32-bit float; beyond the float range it becomes an infinity (a plain
// conversion would be undefined there), which the rate clamp then handles.
float page_rate(double rate) {
  constexpr double largest = std::numeric_limits<float>::max();
  // 1e39 becomes infinity here. NaN fails both comparisons and stays NaN through the cast.
  if (rate > largest) return std::numeric_limits<float>::infinity();
  if (rate < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(rate);
}

}  // namespace

std::optional<std::string> speech_backend() {
  auto started = start_child({"which", SPEECH_PROGRAM}, {.discard_output = true});
  if (!started.ok()) return std::nullopt;
  // An empty optional also differs from 0, so a `which` ended by a signal counts as not found,
  // like a nonzero status.
  if (wait_for_child(started.value()) != 0) return std::nullopt;
  return std::string(SPEECH_PROGRAM);
}

std::string_view cut_to_characters(std::string_view utf8, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Continuation bytes look like 10xxxxxx and do not start a character. For "é!" (C3 A9 21) and
    // a limit of 1, C3 is counted, A9 skipped, and the cut falls before 21, so "é" stays whole.
    const bool continuation = (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
    if (continuation) continue;
    if (count == limit) return utf8.substr(0, i);
    ++count;
  }
  return utf8;
}

std::string speech_rate_argument(float rate) {
  float r = rate;
  if (r < 0.1f) r = 0.1f;
  if (r > 2.0f) r = 2.0f;
  // 1.0 gives 0, 1.5 gives 50, 2.0 gives 100 and 0.1 gives -90. Rounding matters because the float
  // product can land just beside a whole number and the cast below truncates.
  const float v = std::round((r - 1.0f) * 100.0f);
  std::int32_t value = 0;
  // NaN slips through both clamps above, as its comparisons are false, and converting it to an
  // integer would be undefined; it becomes the neutral 0.
  if (std::isnan(v)) {
    value = 0;
  } else if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
    value = std::numeric_limits<std::int32_t>::max();
  } else if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
    value = std::numeric_limits<std::int32_t>::min();
  } else {
    value = static_cast<std::int32_t>(v);
  }
  if (value < -100) value = -100;
  if (value > 100) value = 100;
  return std::to_string(value);
}

std::string speech_language_argument(std::string_view lang) {
  // "en-US" gives "en". Without a separator the search yields npos, and substr then keeps the
  // whole tag.
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::vector<std::string> speak_arguments(std::string_view text, const std::optional<std::string>& lang,
                                         float rate) {
  std::vector<std::string> args{"-r", speech_rate_argument(rate)};
  if (lang) {
    args.emplace_back("-l");
    args.push_back(speech_language_argument(*lang));
  }
  // Ends the options, so a text that begins with "-" is spoken and not read as a switch.
  args.emplace_back("--");
  args.emplace_back(text);
  return args;
}

void tts_available(shell::Invoke& call) {
  if (!SPEECH_AVAILABLE.computed) {
    SPEECH_AVAILABLE.available = speech_backend().has_value();
    SPEECH_AVAILABLE.computed = true;
  }
  call.responder.resolve(SPEECH_AVAILABLE.available);
}

void tts_speak(shell::Invoke& call) {
  auto text = shell::args::text(call, "text");
  if (!text.ok()) return call.responder.reject(text.error());
  auto lang = shell::args::optional_text(call, "lang");
  if (!lang.ok()) return call.responder.reject(lang.error());
  auto rate = shell::args::optional_number(call, "rate");
  if (!rate.ok()) return call.responder.reject(rate.error());

  // Comes before the blank-text test, so without the program even a blank text is rejected.
  auto program = speech_backend();
  if (!program) return call.responder.reject("no tts backend");

  const std::string_view spoken = cut_to_characters(text.value(), MAX_SPOKEN_CHARACTERS);
  // A blank text succeeds without cancelling, so speech in progress goes on. The test sees the cut
  // text: 400 spaces followed by words count as blank.
  if (shared_signin::trim_white_space(spoken).empty()) return call.responder.resolve(nullptr);

  cancel_speech();

  std::vector<std::string> argv{*program};
  // A missing rate counts as 1.0, which becomes "-r 0".
  for (auto& arg : speak_arguments(spoken, lang.value(), page_rate(rate.value().value_or(1.0))))
    argv.push_back(std::move(arg));
  auto started = start_child(argv, {.discard_output = true});
  if (!started.ok()) return call.responder.reject(started.error());
  // Speech can last far longer than the call, so the page is answered once the program has
  // started.
  reap_child_later(started.value());
  call.responder.resolve(nullptr);
}

void tts_stop(shell::Invoke& call) {
  // With no speech program there is nothing to cancel, and the page still gets a success.
  if (speech_backend()) cancel_speech();
  call.responder.resolve(nullptr);
}

}  // namespace velka
