// What the UI side makes of a call message from the web extension, and where the extension is found.
#include <gtest/gtest.h>
#include <glib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../shell/src/call_message.h"
#include "../../../shell/src/invoke_protocol.h"
#include "../../../shell/src/web_extension_directory.h"

namespace {

// `local` and `url` are compared only when `ok` is true; in refused rows they are fillers.
struct OriginCase {
  std::string address;
  bool ok;
  bool local;
  std::string url;
};

TEST(CallerOrigin, SchemeHostAndPortOnlyAndNoneForPagesWithoutAHost) {
  // The accepted rows show what is dropped or folded: upper case in the host, user and password,
  // path, query and fragment, and port 443 for https, while 8443 stays. The blob row is refused
  // although an https address is embedded in it.
  const std::vector<OriginCase> cases = {
      {"https://app.velka.ir/app/dbconsole?standalone=1#x", true, false, "https://app.velka.ir/"},
      {"https://APP.velka.ir:8443/a/b", true, false, "https://app.velka.ir:8443/"},
      {"https://app.velka.ir:443/", true, false, "https://app.velka.ir/"},
      {"https://user:pw@app.velka.ir/", true, false, "https://app.velka.ir/"},
      {"http://app.velka.ir/", true, false, "http://app.velka.ir/"},
      {"shell://localhost/index.html", true, true, "shell://localhost/"},
      {"", false, false, ""},
      {"about:blank", false, false, ""},
      {"about:srcdoc", false, false, ""},
      {"data:text/html,<p>x</p>", false, false, ""},
      {"blob:https://app.velka.ir/0b7e-11", false, false, ""},
      {"file:///etc/passwd", false, false, ""},
      {"javascript:1", false, false, ""},
      {"not an address", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto origin = shell::caller_origin(c.address);
    ASSERT_EQ(origin.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(origin.value().local, c.local);
    EXPECT_EQ(origin.value().url, c.url);
  }
}

// g_variant_new gives a floating reference; sinking it leaves the caller one real reference to
// release with g_variant_unref. The integers are typed as guint64 because a variadic call converts
// nothing to the width that the type string names.
GVariant* call_parameters(const char* address, std::uint64_t sequence, GVariant* payload) {
  return g_variant_ref_sink(g_variant_new(shell::protocol::CALL_MESSAGE_TYPE, guint64{7}, guint64{9}, TRUE, address,
                                          guint64{42}, static_cast<guint64>(sequence), "echo", payload));
}

TEST(CallMessage, ReadsTheFactsAndBothPayloadKinds) {
  GVariant* text = call_parameters("https://app.velka.ir/x", 3, g_variant_new_string(R"({"a":[1,"\u00e9"]})"));
  auto message = shell::read_call_message(text);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->page_id, 7u);
  EXPECT_EQ(message->frame_id, 9u);
  EXPECT_TRUE(message->main_frame);
  EXPECT_EQ(message->document_address, "https://app.velka.ir/x");
  EXPECT_EQ(message->instance, 42u);
  EXPECT_EQ(message->sequence, 3u);
  EXPECT_EQ(message->command, "echo");
  auto payload = shell::read_payload(message->payload.get());
  ASSERT_TRUE(payload.ok());
  // std::get throws when the payload holds the other alternative, so this also checks that a
  // string payload arrives as JSON and not as bytes.
  EXPECT_EQ(std::get<shell::Json>(payload.value()), shell::Json::parse(R"({"a":[1,"é"]})"));
  g_variant_unref(text);

  // The leading zero would cut the payload to nothing if it were handled as a C string.
  const guint8 raw[] = {0, 255, 10};
  GVariant* bytes = call_parameters("https://app.velka.ir/", 4,
                                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, raw, sizeof raw, 1));
  message = shell::read_call_message(bytes);
  ASSERT_TRUE(message);
  payload = shell::read_payload(message->payload.get());
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(payload.value()), (std::vector<std::uint8_t>{0, 255, 10}));
  g_variant_unref(bytes);
}

TEST(CallMessage, RefusesOtherShapesAndPayloads) {
  // The last of the three has the seven leading fields of a call and lacks only the payload.
  for (GVariant* odd : {g_variant_new("(s)", "echo"), g_variant_new_string("echo"),
                        g_variant_new("(ttbstts)", guint64{1}, guint64{1}, TRUE, "", guint64{1}, guint64{1}, "x")}) {
    g_variant_ref_sink(odd);
    EXPECT_FALSE(shell::read_call_message(odd)) << g_variant_get_type_string(odd);
    g_variant_unref(odd);
  }
  EXPECT_FALSE(shell::read_call_message(nullptr));
  // Here the message itself is readable and only its payload is refused: an integer is neither
  // text nor bytes, and `{` and the empty string are not JSON. The two failures are thus reported
  // at separate steps.
  for (GVariant* payload : {g_variant_new_int32(5), g_variant_new_string("{"), g_variant_new_string("")}) {
    GVariant* parameters = call_parameters("https://app.velka.ir/", 1, payload);
    auto message = shell::read_call_message(parameters);
    ASSERT_TRUE(message);
    EXPECT_FALSE(shell::read_payload(message->payload.get()).ok());
    g_variant_unref(parameters);
  }
}

TEST(CallLedger, EachCallIdIsDeliveredOnceInGrowingOrder) {
  shell::CallLedger ledger;
  struct Step {
    std::uint64_t instance, sequence;
    bool first;
  };
  // Each instance is counted on its own: 2/1 is new although 1/1 was seen. Gaps are allowed but
  // not filled later: once 2/5 is delivered, 2/4 is refused even though it never came. Sequence 0
  // is refused for a fresh instance, and 1/3 still passes after the refusals.
  const std::vector<Step> steps = {
      {1, 1, true}, {1, 1, false}, {1, 2, true}, {2, 1, true}, {1, 2, false}, {1, 1, false},
      {2, 5, true}, {2, 4, false}, {3, 0, false}, {1, 3, true},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(ledger.first_delivery(step.instance, step.sequence), step.first)
        << step.instance << "/" << step.sequence;
  }
}

TEST(WebExtensionDirectory, BesideTheProgramInstalledOrInsideTheBuildTree) {
  // The process id keeps test programs running side by side apart; the removal clears what an
  // earlier run with the same id may have left.
  auto root = std::filesystem::temp_directory_path() / ("shell-ext-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  // One letter stands in for the extension, so a directory has to be found by the file's presence
  // and not by loading it.
  auto make = [](const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    std::ofstream(directory / shell::protocol::EXTENSION_FILE) << "x";
  };
  // The install path is relative: it is joined to the parent of the program's `bin`, as in
  // prefix/bin/program giving prefix/lib/app/web-extensions.
  const auto build = root / "build", install = std::filesystem::path("lib/app/web-extensions");
  make(root / "prefix/lib/app/web-extensions");
  make(build / "web-extensions");
  make(root / "beside/web-extensions");
  struct Case {
    std::filesystem::path program;
    std::string found;  // empty: not found
  };
  // The last row shares its first letters with the build directory without lying inside it, so
  // comparing the paths as plain strings would wrongly match. The test program lies two levels
  // down in the build tree and is still found.
  const std::vector<Case> cases = {
      {root / "beside/program", (root / "beside/web-extensions").string()},
      {root / "prefix/bin/program", (root / "prefix/lib/app/web-extensions").string()},
      {build / "tests/unit/test_shell", (build / "web-extensions").string()},
      {root / "elsewhere/bin/program", ""},
      {root / "build-other/program", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string());
    auto found = shell::find_web_extension_directory(c.program, build, build / "web-extensions", install);
    EXPECT_EQ(found.ok(), !c.found.empty()) << (found.ok() ? found.value() : found.error());
    if (found.ok()) {
      EXPECT_EQ(found.value(), c.found);
    } else {
      // A failure has to name the file that was looked for.
      EXPECT_NE(found.error().find(shell::protocol::EXTENSION_FILE), std::string::npos);
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace
