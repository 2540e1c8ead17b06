/*
 * Tests which calling page counts as the application's own, and the commands that depend on it. A
 * fake window supplies the label and address, call_from wraps it into a call, and the responder
 * writes the result into an Answer that the test inspects. Most tests call the command function
 * directly; the last one goes through invoke_handler to cover raw payloads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/invoke_handler.h"
#include "main/own_page.h"

namespace velka {
namespace {

// A window that only knows its label and its current address.
class AddressedWindow : public shell::Window {
 public:
  // An address of nullopt makes url() fail, which imitates a window that has gone.
  AddressedWindow(std::string label, std::optional<std::string> address)
      : label_(std::move(label)), address_(std::move(address)) {}
  const std::string& label() const override { return label_; }
  shell::Result<void> show() override {
    // Counted so that tests can tell a command that showed the window from one that merely
    // answered.
    ++shown;
    return {};
  }
  shell::Result<void> set_focus() override { return {}; }
  shell::Result<void> close() override { return {}; }
  shell::Result<void> set_fullscreen(bool) override { return {}; }
  shell::Result<void> maximize() override { return {}; }
  shell::Result<void> unmaximize() override { return {}; }
  shell::Result<void> set_inner_size(shell::Size) override { return {}; }
  shell::Result<void> center() override { return {}; }
  shell::Result<void> set_decorations(bool) override { return {}; }
  shell::Result<std::string> url() override {
    if (!address_) return shell::fail("window gone");
    return *address_;
  }
  shell::Result<void> load_url(const std::string&) override { return {}; }
  shell::Result<void> clear_all_browsing_data() override { return {}; }
  shell::Result<void> with_webview(std::function<void(WebKitWebView*)>) override { return {}; }
  shell::Result<void> add_event_listener(std::function<void(const shell::WindowEvent&)>) override {
    return {};
  }
  int shown = 0;

 private:
  std::string label_;
  std::optional<std::string> address_;
};

// `answered` is separate from `ok`, so a rejection can be told from a call that got no answer.
struct Answer {
  bool answered = false;
  bool ok = false;
  shell::Json value;
};

// The responder keeps a reference to `answer`, so the Answer must outlive the call; the tests
// declare it first.
shell::Invoke call_from(std::shared_ptr<shell::Window> window, std::string command,
                        shell::Json payload, Answer& answer) {
  shell::Invoke call;
  call.command = std::move(command);
  call.payload = std::move(payload);
  call.window = std::move(window);
  // A null window gives an empty label and leaves caller_origin at its default, which is how a
  // call without a window is built.
  call.webview_label = call.window ? call.window->label() : "";
  if (call.window) {
    auto address = call.window->url();
    if (address) call.caller_origin = address.value();
  }
  call.responder = shell::Responder([&answer](bool ok, shell::Json value) {
    answer = {true, ok, std::move(value)};
  });
  return call;
}

struct OwnPageCase {
  std::string label;
  std::optional<std::string> address;
  bool own;
};

TEST(OwnPage, HttpsPageOnThePanelHostInTheMainWindowOnly) {
  const std::vector<OwnPageCase> cases = {
      {"main", "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12", true},
      {"main", "https://app.velka.ir/elsewhere?q#f", true},
      {"main", "https://app.velka.ir:8443/app", true},
      {"main", "https://APP.Velka.IR/", true},
      {"main", "https://user@app.velka.ir/", true},
      {"velka-game", "https://app.velka.ir/app/dbconsole", false},
      {"main2", "https://app.velka.ir/", false},
      {"Main", "https://app.velka.ir/", false},
      {"main", "http://app.velka.ir/app/dbconsole", false},
      {"main", "https://play.velka.ir/", false},
      {"main", "https://velka.ir/", false},
      {"main", "shell://localhost/index.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"main", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.address.value_or("(gone)"));
    Answer unused;
    auto call = call_from(std::make_shared<AddressedWindow>(c.label, c.address), "velka_app_ready",
                          shell::Json::object(), unused);
    EXPECT_EQ(is_own_page(call), c.own);
  }
}

// The foreign window has the right address but the wrong label, so the label alone must cause the
// refusal.
TEST(OwnPage, GateShowsOnlyTheOwnPage) {
  auto own = std::make_shared<AddressedWindow>("main", "https://app.velka.ir/app/dbconsole");
  auto other = std::make_shared<AddressedWindow>("velka-game", "https://app.velka.ir/app/dbconsole");
  for (const char* name : {"velka_gate_open", "velka_gate_show"}) {
    Answer answer;
    auto call = call_from(own, name, shell::Json::object(), answer);
    velka_gate_open(call);
    EXPECT_TRUE(answer.answered && answer.ok);
    EXPECT_TRUE(answer.value.is_null());

    Answer refused;
    auto foreign = call_from(other, name, shell::Json::object(), refused);
    velka_gate_open(foreign);
    EXPECT_TRUE(refused.answered);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "gate: not the application's own page");
  }
  // One show for each of the two names; the refused calls must not have shown the other window.
  EXPECT_EQ(own->shown, 2);
  EXPECT_EQ(other->shown, 0);
}

// Here the foreign window is also labelled "main", so the refusal must come from its address. The
// accepted call gets null and does not show the window.
TEST(OwnPage, ReadyChangesNothing) {
  auto own = std::make_shared<AddressedWindow>("main", "https://app.velka.ir/");
  auto other = std::make_shared<AddressedWindow>("main", "https://play.velka.ir/");
  Answer answer, refused;
  auto call = call_from(own, "velka_app_ready", shell::Json::object(), answer);
  velka_app_ready(call);
  auto foreign = call_from(other, "velka_app_ready", shell::Json::object(), refused);
  velka_app_ready(foreign);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "ready: not the application's own page");
  EXPECT_EQ(own->shown, 0);
}

TEST(OwnPage, CommandsWithoutACallingWindowGetTheShellsError) {
  Answer answer;
  auto call = call_from(nullptr, "velka_app_ready", shell::Json::object(), answer);
  velka_app_ready(call);
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  // The text belongs to the shell, so the test asks for a string and does not pin its wording.
  EXPECT_TRUE(answer.value.is_string());
}

TEST(OpenAppWindow, RefusesWhatIsNotAnHttpsAddressOnThePanelHost) {
  const std::vector<std::pair<shell::Json, std::string>> cases = {
      {"http://app.velka.ir/app/dbconsole", "foreign host refused"},
      {"https://play.velka.ir/app/dbconsole", "foreign host refused"},
      {"https://evil.example/", "foreign host refused"},
      {"/app/dbconsole", "bad address"},
      {"not an address", "bad address"},
      {"https://", "bad address"},
  };
  // The caller is the own page, so each refusal below is due to the requested address.
  auto window = std::make_shared<AddressedWindow>("main", "https://app.velka.ir/");
  for (const auto& [url, text] : cases) {
    Answer answer;
    auto call = call_from(window, "velka_open_app_window", {{"url", url}}, answer);
    velka_open_app_window(call);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, text) << url;
  }
}

TEST(OpenAppWindow, ArgumentErrorsComeFromTheShellReader) {
  auto window = std::make_shared<AddressedWindow>("main", "https://app.velka.ir/");
  // Covers a missing argument, a number and a null. Each must be rejected with a text that names
  // the argument.
  for (const shell::Json& payload : {shell::Json::object(), shell::Json{{"url", 5}},
                                     shell::Json{{"url", nullptr}}}) {
    Answer answer;
    auto call = call_from(window, "velka_open_app_window", payload, answer);
    velka_open_app_window(call);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("url"), std::string::npos) << payload.dump();
  }
}

// Commands that take no named argument must accept a raw byte payload, while one that reads `url`
// must reject it with an error that names the command.
TEST(OwnPageDispatch, RawPayloadReachesOnlyCommandsWithoutNamedArguments) {
  auto own = std::make_shared<AddressedWindow>("main", "https://app.velka.ir/app/dbconsole");
  const shell::Payload raw = std::vector<std::uint8_t>{0x01, 0x02};
  for (const char* name : {"velka_gate_open", "velka_gate_show", "velka_app_ready"}) {
    Answer answer;
    shell::Invoke call = call_from(own, name, nullptr, answer);
    // call_from takes JSON only, so the raw bytes are put in afterwards.
    call.payload = raw;
    EXPECT_TRUE(invoke_handler(call)) << name;
    EXPECT_TRUE(answer.answered && answer.ok) << name;
    EXPECT_TRUE(answer.value.is_null()) << name;
  }
  // Two, not three: velka_app_ready answers without showing the window.
  EXPECT_EQ(own->shown, 2);

  Answer refused;
  shell::Invoke call = call_from(own, "velka_open_app_window", nullptr, refused);
  call.payload = raw;
  // True means that the name was routed, not that the command succeeded; the refusal is in the
  // answer.
  EXPECT_TRUE(invoke_handler(call));
  EXPECT_TRUE(refused.answered);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("velka_open_app_window"), std::string::npos);
}

}  // namespace
}  // namespace velka
