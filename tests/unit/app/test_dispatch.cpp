/*
 * Pins the routing of page commands by name. route_for must give each known name an entry and say
 * whether it runs inline or as a task, and must give nothing for near misses. invoke_handler is
 * then checked to leave an unknown name to its caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "main/invoke_handler.h"

namespace velka {
namespace {

using Runs = CommandRoute::Runs;

TEST(Dispatch, EverySeventeenNameHasItsRoute) {
  const std::vector<std::pair<std::string, Runs>> table = {
      {"tts_available", Runs::Inline},        {"tts_speak", Runs::Inline},
      {"tts_stop", Runs::Inline},             {"velka_gate_open", Runs::Inline},
      {"velka_gate_show", Runs::Inline},      {"velka_app_ready", Runs::Inline},
      {"velka_open_app_window", Runs::Inline}, {"velka_update_begin", Runs::Inline},
      {"velka_update_chunk", Runs::Inline},   {"velka_update_install", Runs::Inline},
      {"velka_window_ctl", Runs::Task},       {"velka_open_window", Runs::Task},
      {"velka_signin_state", Runs::Inline},   {"velka_signin_mint", Runs::Task},
      {"velka_signin_share", Runs::Task},     {"velka_signin_forget", Runs::Task},
      {"velka_signin_forget_here", Runs::Task},
  };
  for (const auto& [name, runs] : table) {
    auto route = route_for(name);
    ASSERT_TRUE(route.has_value()) << name;
    EXPECT_EQ(route->runs, runs) << name;
    EXPECT_NE(route->entry, nullptr) << name;
  }
  // Two names share one entry function; the next line makes sure that the entries are not simply
  // all equal.
  EXPECT_EQ(route_for("velka_gate_open")->entry, route_for("velka_gate_show")->entry);
  EXPECT_NE(route_for("velka_gate_open")->entry, route_for("velka_app_ready")->entry);
}

TEST(Dispatch, OnlyWholeExactNamesMatch) {
  for (const char* name :
       {"VELKA_GATE_OPEN", "Velka_gate_open", "velka_gate_open ", " velka_gate_open",
        "velka_gate", "velka_gate_opens", "tts_stop\n", "", "tavo_devtools", "tavo_private_window",
        "tavo_set_options", "velka_signin_forget_her", "velka_update"}) {
    EXPECT_FALSE(route_for(name).has_value()) << '"' << name << '"';
  }
  // The length 9 takes in the NUL after the eight letters. Matching by C string would stop there
  // and wrongly accept the name.
  EXPECT_FALSE(route_for(std::string_view("tts_stop\0", 9)).has_value());
}

TEST(Dispatch, UnknownNameIsLeftUnansweredForTheShell) {
  bool delivered = false;
  shell::Invoke call;
  // The first ten characters give "velka_gate", a prefix of real names that is no route itself.
  call.command = std::string("velka_gate_open").substr(0, 10);
  call.payload = shell::Json::object();
  call.responder = shell::Responder([&](bool, shell::Json) { delivered = true; });
  // False together with an untouched responder is what lets the shell give its own answer.
  EXPECT_FALSE(invoke_handler(call));
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(call.responder.answered());
  EXPECT_EQ(call.command, "velka_gate");
}

}  // namespace
}  // namespace velka
