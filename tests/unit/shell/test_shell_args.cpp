/*
 * Runs the readers that take named arguments out of a command call and compares what they give,
 * value or error, as one string. Payloads are wrapped in a call named `cmd`, `outcome` picks a
 * reader by a word and flattens its result to text, and the tests compare that text, so the
 * wording of the errors is pinned as well. The last test does the same by hand for the window and
 * state readers.
 */
#include <gtest/gtest.h>

#include "shell/app.h"

namespace {

// Only the command and the payload are set. WindowAndStateReaders relies on this: its call carries
// neither a window nor any state.
shell::Invoke call_with(shell::Payload payload) {
  shell::Invoke call;
  call.command = "cmd";
  call.payload = std::move(payload);
  return call;
}

shell::Invoke call_with_json(const char* json) { return call_with(shell::Json::parse(json)); }

struct Case {
  const char* json;
  const char* kind;  // text, optional_text, optional_number, optional_count
  // Dumped JSON cannot begin with `!`, so a value is not mistaken for an error.
  std::string expected;  // value as JSON text ("null" for absent), or "!error text"
};

std::string outcome(const shell::Invoke& call, const std::string& kind) {
  auto shown = [](auto result) -> std::string {
    if (!result.ok()) return "!" + result.error();
    // Asks at compile time whether the reader's value is an optional. A present value is dumped as
    // JSON, so the text v keeps its quotes and the double -3 shows as -3.0.
    if constexpr (requires { result.value().has_value(); }) {
      return result.value() ? shell::Json(*result.value()).dump() : "null";
    } else {
      return shell::Json(result.value()).dump();
    }
  };
  if (kind == "text") return shown(shell::args::text(call, "k"));
  if (kind == "optional_text") return shown(shell::args::optional_text(call, "k"));
  if (kind == "optional_number") return shown(shell::args::optional_number(call, "k"));
  // Any other kind ends up here, so a misspelt kind in a table runs this reader.
  return shown(shell::args::optional_count(call, "k"));
}

TEST(ShellArgs, ReadersGiveValuesAndTheShellsErrors) {
  // The count rows sit at the edges of 64 bits: 2^64-1 is taken, one more is parsed as a double
  // and reported as `a number`, while -1 is still `an integer`, only out of range.
  const std::vector<Case> cases{
      {R"({"k":"v","x":1})", "text", R"("v")"},
      {R"({})", "text", "!command cmd missing required key `k`"},
      {R"({"k":null})", "text", "!invalid args `k` for command `cmd`: expected a string, got null"},
      {R"({"k":3})", "text", "!invalid args `k` for command `cmd`: expected a string, got an integer"},
      {R"([1])", "text", "!invalid args for command `cmd`: expected a JSON object, got an array"},
      {R"({"k":"v"})", "optional_text", R"("v")"},
      {R"({"k":null})", "optional_text", "null"},
      {R"({})", "optional_text", "null"},
      {R"({"k":true})", "optional_text", "!invalid args `k` for command `cmd`: expected a string, got a boolean"},
      {R"({"k":1.5})", "optional_number", "1.5"},
      {R"({"k":-3})", "optional_number", "-3.0"},
      {R"({"k":null})", "optional_number", "null"},
      {R"({"k":"1"})", "optional_number", "!invalid args `k` for command `cmd`: expected a number, got a string"},
      {R"({"k":0})", "optional_count", "0"},
      {R"({"k":18446744073709551615})", "optional_count", "18446744073709551615"},
      {R"({})", "optional_count", "null"},
      {R"({"k":1.5})", "optional_count",
       "!invalid args `k` for command `cmd`: expected an integer from 0 to 18446744073709551615, got a number"},
      {R"({"k":-1})", "optional_count",
       "!invalid args `k` for command `cmd`: expected an integer from 0 to 18446744073709551615, got an integer"},
      {R"({"k":18446744073709551616})", "optional_count",
       "!invalid args `k` for command `cmd`: expected an integer from 0 to 18446744073709551615, got a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.json);
    EXPECT_EQ(outcome(call_with_json(c.json), c.kind), c.expected);
  }
}

TEST(ShellArgs, RawPayloadFailsEveryNamedReader) {
  auto call = call_with(std::vector<std::uint8_t>{1, 2});
  for (const char* kind : {"text", "optional_text", "optional_number", "optional_count"}) {
    EXPECT_EQ(outcome(call, kind), "!invalid args for command `cmd`: expected a JSON object, got raw bytes");
  }
}

TEST(ShellArgs, WindowAndStateReaders) {
  auto call = call_with_json("{}");
  auto window = shell::args::window(call);
  ASSERT_FALSE(window.ok());
  // Just the command name is required here; the state error below is compared in full.
  EXPECT_NE(window.error().find("cmd"), std::string::npos);
  auto state = shell::args::state<int>(call, "slot");
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "state not managed for field `slot` on command `cmd`");
}

}  // namespace
