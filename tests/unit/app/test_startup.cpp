/*
 * Checks the choices made at start-up: which address opens, which title and language the locale
 * variables give, how text is lower-cased, and when the permission policy connects and for which
 * host. Most tests walk a table of inputs and expected results, with a trace naming the row that
 * failed. Functions that read the environment are called under a guard object built anew for each
 * row. It clears the locale variables, sets those of the row and puts the old values back before
 * the next one, so rows don't affect each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <velka/settings.h>

#include "main/media_policy.h"
#include "main/startup.h"

namespace velka {
namespace {

// Sets the locale variables for one test and puts the previous values back afterwards.
class LocaleEnvironment {
 public:
  // Just these names are saved and restored, so a table row that sets another variable would leak
  // it into later tests.
  static constexpr const char* NAMES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  // Clears all the names before setting any, so a variable the row leaves out is really unset and
  // the machine's own locale cannot decide the result.
  explicit LocaleEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : NAMES) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  // An empty optional marks a variable that did not exist before, which is removed and not set to
  // "".
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct StartCase {
  std::vector<std::string> command_line;
  std::string expected;
};

// An address is taken when it parses as https with the host app.velka.ir; otherwise the panel
// address is used. Upper case, a port, user information and a leading blank are accepted, and the
// result is the typed text, not the parsed form. A subdomain, the parent domain, a Cyrillic
// look-alike letter and invalid UTF-8 in the path are refused. Just the first argument counts:
// "junk" there gives the panel address although a good one follows.
TEST(StartAddress, AcceptsOnlyHttpsOnThePanelHostExactlyAsTyped) {
  const std::string panel = PANEL_ADDRESS;
  const std::vector<StartCase> cases = {
      {{"velka-dbconsole"}, panel},
      {{"velka-dbconsole", "https://app.velka.ir/app/dbconsole?x=1"},
       "https://app.velka.ir/app/dbconsole?x=1"},
      {{"velka-dbconsole", "HTTPS://APP.velka.ir/Other"}, "HTTPS://APP.velka.ir/Other"},
      {{"velka-dbconsole", "https://app.velka.ir:8443/app"}, "https://app.velka.ir:8443/app"},
      {{"velka-dbconsole", "https://app.velka.ir"}, "https://app.velka.ir"},
      {{"velka-dbconsole", " https://app.velka.ir/x"}, " https://app.velka.ir/x"},
      {{"velka-dbconsole", "https://user:pw@app.velka.ir/#f"}, "https://user:pw@app.velka.ir/#f"},
      {{"velka-dbconsole", "http://app.velka.ir/app/dbconsole"}, panel},
      {{"velka-dbconsole", "https://a.app.velka.ir/"}, panel},
      {{"velka-dbconsole", "https://velka.ir/"}, panel},
      {{"velka-dbconsole", "https://evil.example/"}, panel},
      {{"velka-dbconsole", "https://\u0430pp.velka.ir/"}, panel},
      {{"velka-dbconsole", "https://app.velka.ir%00\u00e9/x"}, panel},
      {{"velka-dbconsole", "https://app.velka.ir%00/x"}, panel},
      {{"velka-dbconsole", "not an address"}, panel},
      {{"velka-dbconsole", "/app/dbconsole"}, panel},
      {{"velka-dbconsole", ""}, panel},
      {{"velka-dbconsole", "--velka-signin-state=1"}, panel},
      {{"velka-dbconsole", "-velka-signout"}, panel},
      {{"velka-dbconsole", "https://app.velka.ir/\xff\xfe"}, panel},
      {{"velka-dbconsole", "junk", "https://app.velka.ir/second"}, panel},
  };
  for (const auto& c : cases) {
    // The program name alone has no element 1, so the size is checked before reading it.
    SCOPED_TRACE(c.command_line.size() > 1 ? c.command_line[1] : "(none)");
    EXPECT_EQ(start_address_from(c.command_line), c.expected);
  }
}

// The value is trimmed, Unicode spaces included, cut at the first "-", "_", "." or "@", and
// compared without regard to case. The whole tag has to match, so "far" fails. A colon does not
// separate here: "fa:en" is one unknown tag, and splitting a LANGUAGE list is left to the caller.
TEST(PersianLocale, TagTable) {
  for (const char* value : {"fa_IR.UTF-8", "fa-IR", "FA", " fa ", "fa@latin", "Fa.UTF-8", "fas",
                            "per", "pes-IR", "prs_AF", "\u00a0fa\u2003"}) {
    EXPECT_TRUE(is_persian_locale(value)) << value;
  }
  for (const char* value : {"en_US.UTF-8", "far", "f", "ps_AF", "C", "", "fa:en", "_fa", "   "}) {
    EXPECT_FALSE(is_persian_locale(value)) << value;
  }
}

// An empty map stands for a process with none of the locale variables set.
struct TitleCase {
  std::map<std::string, std::string> environment;
  bool persian;
};

// LC_ALL and LC_MESSAGES go before LANG, and blank or non-UTF-8 values are passed over. If the
// locale found is C or POSIX, or there is none, the title is English and LANGUAGE is ignored.
// Otherwise the first usable entry of LANGUAGE decides: "en_US:fa" gives English even with LANG
// set to fa_IR, " : :en" skips two blanks and gives English, and ":::" has no entry, so LANG
// decides.
TEST(LocalizedTitle, ChosenByLocaleVariables) {
  const std::vector<TitleCase> cases = {
      {{{"LANG", "fa_IR.UTF-8"}}, true},
      {{{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en_US:fa"}}, false},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", " fa :en"}}, true},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, false},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, false},
      {{{"LANG", "C"}, {"LANGUAGE", "fa"}}, false},
      {{{"LANGUAGE", "fa"}}, false},
      {{{"LC_ALL", "  "}, {"LANG", "fa_IR"}}, true},
      {{{"LC_ALL", "en_US"}, {"LANG", "fa_IR"}}, false},
      {{{"LC_MESSAGES", "fa_IR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LANGUAGE", ":::"}, {"LANG", "fa_IR"}}, true},
      {{{"LANGUAGE", " : :en"}, {"LANG", "fa_IR"}}, false},
      {{{"LANGUAGE", "\xff"}, {"LANG", "fa_IR"}}, true},
      {{{"LC_ALL", "\xff"}, {"LANG", "fa_IR"}}, true},
      {{}, false},
  };
  for (const auto& c : cases) {
    // Has to live until after the check below; leaving the loop body puts the old values back.
    LocaleEnvironment environment(c.environment);
    std::string description;
    for (const auto& [name, value] : c.environment) description += name + "=" + value + " ";
    SCOPED_TRACE(description);
    EXPECT_EQ(localized_title(), c.persian ? PERSIAN_TITLE : ENGLISH_TITLE);
  }
}

// Sizes count UTF-8 bytes, so the first and last letters take two each. The zero-width non-joiner
// cannot be seen in an editor, and this search notices if an edit loses it.
TEST(LocalizedTitle, PersianTitleIsTheExactText) {
  const std::string_view title = PERSIAN_TITLE;
  EXPECT_EQ(title.size(), 45u);
  EXPECT_EQ(title.substr(0, 2), "\u0645");
  EXPECT_EQ(title.substr(title.size() - 2), "\u0647");
  EXPECT_NE(title.find("\u200C"), std::string_view::npos);
}

struct LanguageCase {
  std::map<std::string, std::string> environment;
  std::string expected;
};

// LC_ALL, LC_MESSAGES and LANG are tried in that order, and the first whose language part is
// exactly two bytes long wins. "fil_PH" has three and "C" has one, so the next variable is tried.
// LANGUAGE is not read, and nothing is trimmed: " fa_IR" gives " fa", three bytes, and so an empty
// result.
TEST(BootLanguage, FirstTwoByteLanguageOfTheLocaleVariables) {
  // The length is in bytes and the content is not checked for letters. A single Greek sigma is two
  // bytes and passes, lower-cased, and so does a letter followed by a quotation mark, so users of
  // the result must still escape it.
  const std::vector<LanguageCase> cases = {
      {{{"LANG", "fa_IR.UTF-8"}}, "fa"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LC_ALL", "EN_us"}}, "en"},
      {{{"LANGUAGE", "fa"}}, ""},
      {{{"LANG", " fa_IR"}}, ""},
      {{{"LANG", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}}, ""},
      {{}, ""},
      {{{"LC_ALL", "fil_PH"}, {"LC_MESSAGES", "de@euro"}}, "de"},
      {{{"LC_MESSAGES", "pt-BR"}, {"LANG", "fa"}}, "pt"},
      {{{"LC_ALL", "\xff\xfe"}, {"LANG", "ru_RU"}}, "ru"},
      {{{"LANG", "\u03A3"}}, "\u03C3"},
      {{{"LANG", "\u00C9_FR"}}, "\u00E9"},
      {{{"LANG", "a\"_x"}}, "a\""},
  };
  for (const auto& c : cases) {
    LocaleEnvironment environment(c.environment);
    std::string description;
    for (const auto& [name, value] : c.environment) description += name + "=" + value + " ";
    SCOPED_TRACE(description);
    EXPECT_EQ(boot_language(), c.expected);
  }
}

}  // namespace
}  // namespace velka

namespace velka {
namespace {

TEST(UnicodeLower, FullMappingWithFinalSigma) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"EN_us", "en_us"},
      {"\u03A3", "\u03C3"},                                       // a lone sigma is not final
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},   // word-final
      {"\u039F\u03A3.", "\u03BF\u03C2."},                          // final before punctuation
      {"\u03A3\u0391", "\u03C3\u03B1"},                            // word-initial
      {"\u0130", "i\u0307"},
      {"\u212A", "k"},
      {"\u01C5", "\u01C6"},
      {"\u0424\u0410", "\u0444\u0430"},
      // Lower case from the character database beyond Lu and Lt.
      {"\u2160\u216F", "\u2170\u217F"},                          // ROMAN NUMERAL ONE, ONE THOUSAND
      {"\u24B6\u24CF", "\u24D0\u24E9"},                          // CIRCLED LATIN CAPITAL A, Z
      // Cased by Other_Lowercase or Other_Uppercase, so a sigma beside them is or is not final.
      {"\u00AA\u03A3", "\u00AA\u03C2"},
      {"\U0001F130\u03A3", "\U0001F130\u03C2"},                   // SQUARED LATIN CAPITAL A
      {"A\u03A3\u2160", "a\u03C3\u2170"},
      {"A\u03A3\u00BA", "a\u03C3\u00BA"},
      // Modifier letters are cased and case-ignorable: they are passed over.
      {"A\u03A3\u02B0", "a\u03C2\u02B0"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lower(in), out) << in;
}

}  // namespace
}  // namespace velka

namespace velka {
namespace {

// The permission policy is connected only for a start address that begins with "http" as
// typed, and then allows the host as the URL parser writes it.
TEST(PermissionPolicy, ConnectedByTheTypedSchemeAndKeyedByTheParsedHost) {
  struct Row {
    std::string start_address;
    bool connected;
    std::optional<std::string> host;
  };
  const std::vector<Row> rows = {
      {"https://app.velka.ir/app/dbconsole", true, "app.velka.ir"},
      {"https://APP.Velka.IR:8443/x", true, "app.velka.ir"},
      {"HTTPS://app.velka.ir/", false, "app.velka.ir"},
      {" https://app.velka.ir/", false, "app.velka.ir"},
      {"htt", false, std::nullopt},
      {"http", true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start_address);
    EXPECT_EQ(begins_with_http(row.start_address), row.connected);
    EXPECT_EQ(allowed_host_from(row.start_address), row.host);
  }
}

}  // namespace
}  // namespace velka
