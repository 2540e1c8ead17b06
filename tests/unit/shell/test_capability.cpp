// Label globs, URL patterns and the call check on capabilities built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/capability.h"

namespace {

using shell::Glob;
using shell::UrlPattern;

// Compiles a pattern that is expected to be valid. It uses EXPECT because ASSERT needs a function
// returning void, so execution goes on to value() either way. Malformed sources therefore belong
// in direct calls to Glob::compile, as in RejectsMalformedSets.
Glob glob(const std::string& source) {
  auto compiled = Glob::compile(source);
  // The ternary keeps error() from being read on a successful result, since the message operands
  // are evaluated when the check fails.
  EXPECT_TRUE(compiled.ok()) << source << ": " << (compiled.ok() ? "" : compiled.error());
  return std::move(compiled).value();
}

// The UrlPattern counterpart of glob(), with the same precondition that the source compiles.
UrlPattern pattern(const std::string& source) {
  auto compiled = UrlPattern::compile(source);
  EXPECT_TRUE(compiled.ok()) << source << ": " << (compiled.ok() ? "" : compiled.error());
  return std::move(compiled).value();
}

TEST(Glob, MatchesTheWholeLabelCaseSensitively) {
  // Each label is tried against three globs, and the flags say which of them should match.
  // Matching is anchored at both ends, so "main2" and " main" both miss "main". A star may stand
  // for nothing, which is why "velka-battle-" matches, while "private" misses because the hyphen
  // is literal.
  struct Row {
    const char* label;
    bool main, battle, private_window;
  };
  const Row rows[] = {
      {"main", true, false, false},           {"Main", false, false, false},
      {"main2", false, false, false},         {"velka-battle-", false, true, false},
      {"velka-battle-x", false, true, false}, {"private-", false, false, true},
      {"private-x", false, false, true},      {"private", false, false, false},
      {"Private-x", false, false, false},     {"velka-game", false, false, false},
      {"", false, false, false},              {" main", false, false, false},
      {"velka-battle-a-b", false, true, false},
  };
  const Glob main = glob("main"), battle = glob("velka-battle-*"), priv = glob("private-*");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(main.matches(row.label), row.main);
    EXPECT_EQ(battle.matches(row.label), row.battle);
    EXPECT_EQ(priv.matches(row.label), row.private_window);
  }
}

TEST(Glob, WildcardsAndSets) {
  struct Row {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // In "a*b*c" against "axxbyyc" the stars take "xx" and "yy"; "axxbyy" fails because no c is left
  // for the end. Inside brackets, a ] placed first, a - placed last and a * are ordinary
  // characters. Both ! and ^ negate a set.
  const Row rows[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a**", "a", true},
      {"?", "", false},
      {"?", "x", true},
      {"?", "\xc3\xa9", true},  // one character, two bytes
      {"w?n", "win", true},
      {"w?n", "wn", false},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^0-9]", "7", false},
      {"[]x]", "]", true},
      {"[a-]", "-", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"private-[0-9]*", "private-42", true},
      {"private-[0-9]*", "private-x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.label);
    EXPECT_EQ(glob(row.pattern).matches(row.label), row.matches);
  }
}

TEST(Glob, RejectsMalformedSets) {
  // Three of these sets are not closed, and the last has a range that runs backwards. They must
  // fail at compile time rather than become patterns that silently match nothing.
  for (const char* source : {"[abc", "main[", "[!", "[z-a]"}) {
    const auto compiled = Glob::compile(source);
    EXPECT_FALSE(compiled.ok()) << source;
  }
  // source() gives back the text as written, which the capability tests below use to tell grants
  // apart.
  EXPECT_EQ(glob("velka-*").source(), "velka-*");
}

TEST(UrlPattern, CompilesOnlyWhatItCanHonour) {
  // The rejected forms are a missing or malformed scheme, an empty host, user information, a port
  // that is not a number or exceeds 65535, and group or brace syntax. Refusing them keeps a grant
  // from meaning something other than its author wrote.
  for (const char* bad : {"", "app.velka.ir", "://app.velka.ir", "https://", "https://:443",
                          "https://user@app.velka.ir", "https://app.velka.ir:99999",
                          "https://app.velka.ir:x", "https://(a|b).velka.ir",
                          "https://app.velka.ir/{x}", "1ttp://app.velka.ir"}) {
    EXPECT_FALSE(UrlPattern::compile(bad).ok()) << bad;
  }
  EXPECT_EQ(pattern("https://*.velka.ir").source(), "https://*.velka.ir");
}

TEST(UrlPattern, ComponentsLeftOutAreWildcards) {
  struct Row {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // A lone slash, or an empty query or fragment, leaves that component open, so "/?a=*" still
  // matches the path "/x". The port is the exception: leaving it out means the scheme's default,
  // so 443 matches and 8443 does not. An address carrying user information is refused. In
  // "*.velka.ir" the dot is literal, so "a.b.velka.ir" matches but "velka.ir" and "evilvelka.ir"
  // do not.
  const Row rows[] = {
      {"https://app.velka.ir", "https://app.velka.ir/", true},
      {"https://app.velka.ir", "https://app.velka.ir/app/x?y=1#z", true},
      {"https://app.velka.ir/", "https://app.velka.ir/deep/path", true},
      {"https://app.velka.ir/?#", "https://app.velka.ir/p?q#f", true},
      {"https://APP.velka.ir", "https://app.velka.ir/", true},
      {"https://app.velka.ir", "https://APP.VELKA.IR/", true},
      {"https://app.velka.ir", "http://app.velka.ir/", false},
      {"https://app.velka.ir", "https://app.velka.ir.evil.example/", false},
      {"https://app.velka.ir", "https://xapp.velka.ir/", false},
      {"https://app.velka.ir", "https://app.velka.ir:8443/", false},
      {"https://app.velka.ir", "https://app.velka.ir:443/", true},
      {"https://app.velka.ir", "https://u:p@app.velka.ir/", false},
      {"https://app.velka.ir:8443", "https://app.velka.ir:8443/x", true},
      {"https://app.velka.ir:8443", "https://app.velka.ir/x", false},
      {"https://app.velka.ir:443", "https://app.velka.ir/x", true},
      {"https://*.velka.ir", "https://a.b.velka.ir/", true},
      {"https://*.velka.ir", "https://play.velka.ir/x", true},
      {"https://*.velka.ir", "https://velka.ir/", false},
      {"https://*.velka.ir", "https://evilvelka.ir/", false},
      {"https://*.velka.ir", "https://velka.ir.evil.example/", false},
      {"https://app.velka.ir/app/*", "https://app.velka.ir/app/dbconsole", true},
      {"https://app.velka.ir/app/*", "https://app.velka.ir/other", false},
      {"https://app.velka.ir/?a=*", "https://app.velka.ir/x?a=1", true},
      {"https://app.velka.ir/?a=*", "https://app.velka.ir/x?b=1", false},
      {"https://app.velka.ir/#top", "https://app.velka.ir/x#top", true},
      {"https://app.velka.ir/#top", "https://app.velka.ir/x#bottom", false},
      {"https://app.velka.ir", "not a url", false},
      {"https://app.velka.ir", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.url);
    EXPECT_EQ(pattern(row.pattern).matches(row.url), row.matches);
  }
}

// Builds one grant. The url is read only when local is false, so local grants can pass nullptr. A
// remote url must compile, since it goes through pattern(). With webviews left empty, the grant
// can admit a call only through its window globs.
shell::CommandGrant grant(bool local, const char* url, std::vector<Glob> windows,
                          std::vector<Glob> webviews = {}) {
  shell::CommandGrant g;
  g.windows = std::move(windows);
  g.webviews = std::move(webviews);
  g.origin.local = local;
  if (!local) g.origin.remote = pattern(url);
  return g;
}

TEST(CapabilityCheck, KeepsOnlyGrantsWhoseOriginAndLabelMatch) {
  shell::Capability capability;
  // All three grants accept the label "main", so the result sizes below depend on the origin
  // alone: one for the local page, two for the app host and one for the deeper host.
  capability.allowed["do_it"] = {grant(true, nullptr, {glob("main")}),
                                 grant(false, "https://app.velka.ir", {glob("main")}),
                                 grant(false, "https://*.velka.ir", {glob("main")})};
  const shell::PageOrigin local{true, ""};
  const shell::PageOrigin app{false, "https://app.velka.ir/app/dbconsole"};
  const shell::PageOrigin deep{false, "https://a.b.velka.ir/"};
  const shell::PageOrigin bare{false, "https://velka.ir/"};

  auto from_local = shell::capability_check(capability, "do_it", "main", "main", local);
  ASSERT_TRUE(from_local.ok());
  ASSERT_EQ(from_local.value().size(), 1u);
  EXPECT_TRUE(from_local.value()[0]->origin.local);

  // Both the exact host and the wildcard cover this page. The matching grants come back in the
  // order they were registered, and the indexes below rely on that.
  auto from_app = shell::capability_check(capability, "do_it", "main", "main", app);
  ASSERT_TRUE(from_app.ok());
  ASSERT_EQ(from_app.value().size(), 2u);
  EXPECT_EQ(from_app.value()[0]->origin.remote->source(), "https://app.velka.ir");
  EXPECT_EQ(from_app.value()[1]->origin.remote->source(), "https://*.velka.ir");

  // The wildcard spans several host labels, so "a.b" satisfies it, while the exact app host does
  // not match.
  auto from_deep = shell::capability_check(capability, "do_it", "main", "main", deep);
  ASSERT_TRUE(from_deep.ok());
  EXPECT_EQ(from_deep.value().size(), 1u);

  // A local page address never satisfies a remote grant, whatever it says.
  const shell::PageOrigin local_claiming{true, "https://app.velka.ir/"};
  auto claimed = shell::capability_check(capability, "do_it", "main", "main", local_claiming);
  ASSERT_TRUE(claimed.ok());
  EXPECT_EQ(claimed.value().size(), 1u);

  // Each pair breaks one condition: the bare domain lacks the dot the wildcard needs, "Main"
  // differs in case, "velka-game" matches no window glob, and an empty remote address matches no
  // pattern. The window name is also passed as the webview label, so neither label can admit the
  // call.
  for (const auto& [window, origin] :
       std::vector<std::pair<const char*, shell::PageOrigin>>{
           {"main", bare}, {"Main", app}, {"velka-game", local}, {"main", {false, ""}}}) {
    auto refused = shell::capability_check(capability, "do_it", window, window, origin);
    ASSERT_FALSE(refused.ok()) << window << " " << origin.url;
    EXPECT_EQ(refused.error(), "Command do_it not allowed by ACL");
  }
  // A command with no entry gets the same wording as one whose grants do not apply.
  auto unknown = shell::capability_check(capability, "do_other", "main", "main", local);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Command do_other not allowed by ACL");
}

TEST(CapabilityCheck, WebviewPatternsAdmitAsWellAsWindowPatterns) {
  shell::Capability capability;
  // One match is enough: "panel-1" is admitted through the webview list although its window is
  // "other", and window "main" admits a webview named "other". With "other" in both places nothing
  // matches.
  capability.allowed["do_it"] = {grant(true, nullptr, {glob("main")}, {glob("panel-*")})};
  const shell::PageOrigin local{true, ""};
  EXPECT_TRUE(shell::capability_check(capability, "do_it", "other", "panel-1", local).ok());
  EXPECT_TRUE(shell::capability_check(capability, "do_it", "main", "other", local).ok());
  EXPECT_FALSE(shell::capability_check(capability, "do_it", "other", "other", local).ok());
}

TEST(CapabilityCheck, ADenialThatAppliesOutweighsEveryGrant) {
  shell::Capability capability;
  capability.allowed["do_it"] = {grant(true, nullptr, {glob("*")}),
                                 grant(false, "https://*.velka.ir", {glob("*")})};
  // The wildcard grant also covers the play host, so the refusal below can come only from this
  // denial. It is bound to that origin, which is why the app host and the local page still pass
  // with the same labels.
  capability.denied["do_it"] = {grant(false, "https://play.velka.ir", {glob("*")})};
  const shell::PageOrigin play{false, "https://play.velka.ir/"};
  const shell::PageOrigin app{false, "https://app.velka.ir/"};
  const auto refused = shell::capability_check(capability, "do_it", "main", "main", play);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command do_it not allowed by ACL");
  EXPECT_TRUE(shell::capability_check(capability, "do_it", "main", "main", app).ok());
  EXPECT_TRUE(shell::capability_check(capability, "do_it", "main", "main", {true, ""}).ok());
}

TEST(NotAllowedText, NamesTheCommandAsSent) {
  EXPECT_EQ(shell::not_allowed_text("tts_speak"), "Command tts_speak not allowed by ACL");
  // The name is inserted without quoting or checking, so an empty command leaves two spaces in the
  // text.
  EXPECT_EQ(shell::not_allowed_text(""), "Command  not allowed by ACL");
  EXPECT_EQ(shell::not_allowed_text("shell:window.set_size"),
            "Command shell:window.set_size not allowed by ACL");
}

}  // namespace
