#include "main/speech.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <shell/json.h>

namespace {

namespace fs = std::filesystem;
using shell::Json;

// The result is (rate - 1) * 100, rounded and held between -90 and 100. So 1.234 gives 23, and
// 0.05 would give -95 but stops at -90. Halves go away from zero: 1.125 is 12.5 and becomes 13,
// 0.875 is -12.5 and becomes -13.
TEST(SpeechRate, MapsPageRatesToSpeechDispatcherRates) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "0"},    {1.5f, "50"},   {0.5f, "-50"},  {2.0f, "100"}, {2.5f, "100"}, {100.0f, "100"},
      {0.1f, "-90"},  {0.05f, "-90"}, {0.0f, "-90"},  {-3.0f, "-90"}, {1.234f, "23"}, {1.125f, "13"},
      {1.236f, "24"}, {0.875f, "-13"},
  };
  for (const auto& [rate, expected] : cases) EXPECT_EQ(velka::speech_rate_argument(rate), expected) << rate;
}

// The text is cut at the first "-" or "_", whichever comes first, so a tag that starts with a
// separator gives an empty language.
TEST(SpeechLanguage, KeepsThePrimarySubtag) {
  const std::pair<const char*, const char*> cases[] = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"zh-Hant-TW", "zh"}, {"de", "de"},
      {"", ""},        {"-x", ""},      {"_x", ""},           {"pt_BR-x", "pt"},
  };
  for (const auto& [lang, expected] : cases) EXPECT_EQ(velka::speech_language_argument(lang), expected) << lang;
}

// The limit counts code points, not bytes: 400 two-byte letters are 800 bytes and stay whole. A
// four-byte emoji after them is the 401st and is dropped entirely, with no broken sequence left
// behind.
TEST(SpeechText, CutsToFourHundredScalarValues) {
  const std::string ascii401(401, 'a');
  EXPECT_EQ(velka::cut_to_characters(ascii401, 400), std::string(400, 'a'));
  std::string persian400;
  for (int i = 0; i < 400; ++i) persian400 += "\xD8\xB3";  // two bytes each
  EXPECT_EQ(velka::cut_to_characters(persian400, 400), persian400);
  EXPECT_EQ(velka::cut_to_characters(persian400 + "\xF0\x9F\x98\x80", 400), persian400);
  EXPECT_EQ(velka::cut_to_characters("short", 400), "short");
  EXPECT_EQ(velka::cut_to_characters("", 400), "");
}

// The "--" keeps a text such as "-5 degrees" from being read as an option. A missing language
// leaves out "-l", while an empty one still passes "-l" with an empty argument.
TEST(SpeechArguments, LanguageOnlyWhenGiven) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(velka::speak_arguments("-5 degrees", std::string("fa-IR"), 1.0f),
            (Args{"-r", "0", "-l", "fa", "--", "-5 degrees"}));
  EXPECT_EQ(velka::speak_arguments(" x ", std::nullopt, 2.0f), (Args{"-r", "100", "--", " x "}));
  EXPECT_EQ(velka::speak_arguments("x", std::string(""), 0.0f), (Args{"-r", "-90", "-l", "", "--", "x"}));
}

// A directory with a recording spd-say, put first on PATH for the commands under test.
class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velka-speech-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    record_ = dir_ / "spd-say.jsonl";
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Writes a script that appends its arguments to the record as one JSON array per line. The path
  // is inserted as a dumped JSON string, which Python reads as a quoted literal. The old PATH
  // stays behind the new directory because the script's first line still has to find python3.
  void install_recorder() {
    const fs::path program = dir_ / "spd-say";
    std::ofstream(program) << "#!/usr/bin/env python3\n"
                              "import json, sys\n"
                              "with open(" << Json(record_.string()).dump() << ", 'a') as f:\n"
                              "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n";
    // Without the execute permission the script could not be started as a program.
    fs::permissions(program, fs::perms::owner_all);
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  // PATH then holds just the test's own directory, which is empty until a program is written
  // there, so a real spd-say on the machine is not found.
  void without_speech_program() { setenv("PATH", dir_.c_str(), 1); }

  // A record that does not exist yet gives an empty list, which tests use to show that nothing
  // ran.
  std::vector<Json> recorded() {
    std::vector<Json> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  // The speak command is not waited for; give it time to write its line.
  std::vector<Json> recorded_at_least(std::size_t count) {
    // Polls up to 100 times, 50 ms apart, so about five seconds. After that it returns what is
    // there, and the caller's comparison fails showing the lines that did arrive.
    for (int i = 0; i < 100 && recorded().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return recorded();
  }

  // Keeping answered apart from ok tells a refusal from a command that gave no answer.
  struct Answer {
    bool answered = false;
    bool ok = false;
    Json value;
  };
  // The responder writes into a local variable by reference, so the command has to answer before
  // it returns.
  Answer call(void (*command)(shell::Invoke&), const char* name, Json payload) {
    Answer answer;
    shell::Invoke invoke;
    invoke.command = name;
    invoke.payload = std::move(payload);
    invoke.responder = shell::Responder([&answer](bool ok, Json value) {
      answer.answered = true;
      answer.ok = ok;
      answer.value = std::move(value);
    });
    command(invoke);
    return answer;
  }

  fs::path dir_;
  fs::path record_;
  std::string old_path_;
};

// The order matters: availability is first asked while no program exists, and that false stays for
// the whole process even after the recorder is installed. Another test asking earlier in the same
// process with a program present would change the result.
TEST_F(SpeechCommands, AvailabilityIsComputedOnceWhileSpeakLooksAgain) {
  without_speech_program();
  EXPECT_EQ(velka::speech_backend(), std::nullopt);
  auto first = call(velka::tts_available, "tts_available", Json::object());
  ASSERT_TRUE(first.answered && first.ok);
  EXPECT_EQ(first.value, false);

  // The text is empty, yet the answer is the missing program, so the program is looked up before
  // blank text is accepted.
  auto missing = call(velka::tts_speak, "tts_speak", Json{{"text", ""}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "no tts backend");
  auto stop = call(velka::tts_stop, "tts_stop", Json::object());
  EXPECT_TRUE(stop.ok);
  EXPECT_EQ(stop.value, nullptr);

  install_recorder();
  EXPECT_EQ(velka::speech_backend(), "spd-say");
  EXPECT_EQ(call(velka::tts_available, "tts_available", Json::object()).value, false);
  auto spoken = call(velka::tts_speak, "tts_speak", Json{{"text", "salam"}, {"lang", "fa-IR"}});
  EXPECT_TRUE(spoken.ok);
  EXPECT_EQ(spoken.value, nullptr);
  // Stop ran while there was no program and left no line, so both lines come from the one speak
  // call.
  EXPECT_EQ(recorded_at_least(2), (std::vector<Json>{{"-C"}, {"-r", "0", "-l", "fa", "--", "salam"}}));
}

TEST_F(SpeechCommands, SpeakCancelsThenSpeaksTheCutText) {
  install_recorder();
  std::string persian;
  for (int i = 0; i < 400; ++i) persian += "\xD8\xB3";
  struct Case {
    Json payload;
    std::vector<std::string> args;
  };
  // A null lang or rate acts as if it were absent: no "-l", and the normal rate "0". Blanks around
  // the text are passed on unchanged.
  const std::vector<Case> cases = {
      {Json{{"text", "  padded \n"}, {"rate", 1.5}}, {"-r", "50", "--", "  padded \n"}},
      {Json{{"text", "-12"}, {"lang", "en_GB"}, {"rate", 0.5}}, {"-r", "-50", "-l", "en", "--", "-12"}},
      {Json{{"text", std::string(401, 'b')}, {"lang", ""}, {"rate", 0}}, {"-r", "-90", "-l", "", "--", std::string(400, 'b')}},
      {Json{{"text", persian}, {"lang", nullptr}, {"rate", nullptr}}, {"-r", "0", "--", persian}},
      {Json{{"text", "x"}, {"lang", "zh-Hant-TW"}, {"rate", -3}}, {"-r", "-90", "-l", "zh", "--", "x"}},
      {Json{{"text", "x"}, {"rate", 100}}, {"-r", "100", "--", "x"}},
      // Rates beyond the float range still clamp.
      {Json{{"text", "x"}, {"rate", 1e300}}, {"-r", "100", "--", "x"}},
      {Json{{"text", "x"}, {"rate", -1e300}}, {"-r", "-90", "--", "x"}},
  };
  std::vector<Json> expected;
  for (const auto& c : cases) {
    auto answer = call(velka::tts_speak, "tts_speak", c.payload);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    // The record is not cleared between cases, so the expected list grows by two lines each time
    // and the whole history is compared.
    expected.push_back(Json{"-C"});
    expected.push_back(Json(c.args));
    // Wait for each speech before the next cancel so the lines keep their order.
    ASSERT_EQ(recorded_at_least(expected.size()), expected);
  }
}

TEST_F(SpeechCommands, BlankTextStartsNothing) {
  install_recorder();
  // The bytes E2 80 83 are U+2003, an em space, so blank covers more than ASCII white space.
  auto answer = call(velka::tts_speak, "tts_speak", Json{{"text", " \n\t\xE2\x80\x83 "}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  // A speech would be started without waiting, so a wrongly started one needs time to leave its
  // line before the record is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(recorded().empty());
}

TEST_F(SpeechCommands, StopCancels) {
  install_recorder();
  auto answer = call(velka::tts_stop, "tts_stop", Json::object());
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(recorded(), (std::vector<Json>{{"-C"}}));  // waited for
}

// Covers a missing text and a wrong type for each of text, lang and rate. Each must answer with an
// error string, and not even the cancel may run.
TEST_F(SpeechCommands, BadArgumentsAreRefusedBeforeAnythingRuns) {
  install_recorder();
  const Json payloads[] = {Json::object(), Json{{"text", 5}}, Json{{"text", "x"}, {"lang", 5}},
                           Json{{"text", "x"}, {"rate", "fast"}}};
  for (const auto& payload : payloads) {
    auto answer = call(velka::tts_speak, "tts_speak", payload);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok) << payload;
    EXPECT_TRUE(answer.value.is_string());
  }
  EXPECT_TRUE(recorded().empty());
}

TEST_F(SpeechCommands, SpeechProgramThatCannotStartGivesTheSystemError) {
  // `which` finds it, but it is not a program the system can start.
  const fs::path program = dir_ / "spd-say";
  // The literal is split because "E" is a hex digit and would otherwise be taken into the \x
  // escape.
  std::ofstream(program) << "\x7f" "ELF garbage";
  fs::permissions(program, fs::perms::owner_all);
  setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  auto answer = call(velka::tts_speak, "tts_speak", Json{{"text", "x"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Exec format error (os error 8)");
}

}  // namespace
