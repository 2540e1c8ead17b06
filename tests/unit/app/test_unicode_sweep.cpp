// Every code point through the quoting of page-script strings and through the lower-casing of the
// boot language; any changed result changes a digest. The quoting and boot-language digests are
// those of the range table generated from the Unicode 15.0 data files before ICU took over. The
// lower-casing digests are ICU's: the earlier GLib-based mapping missed the lower case of the
// Roman numerals and circled letters and took only Lu, Ll and Lt as cased around a final sigma
// (the table test in test_startup.cpp holds those characters).
#include <glib.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "main/boot_script.h"
#include "main/startup.h"
#include "code_point_text.h"

namespace velka {
namespace {

// SHA-256 over the result for every scalar value from `first`, each result followed by a NUL
// (no result holds one: q_quote escapes it and lower-casing never produces it from non-NUL).
std::string sweep_digest(char32_t first, const std::function<std::string(const std::string&)>& result) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  for (char32_t cp = first; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string out = result(utf8(cp)) + '\0';
    g_checksum_update(sum, reinterpret_cast<const guchar*>(out.data()), static_cast<gssize>(out.size()));
  }
  std::string digest = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return digest;
}

struct Sweep {
  const char* what;
  char32_t first;
  std::function<std::string(const std::string&)> result;
  const char* digest;
};

TEST(UnicodeSweep, EveryCodePointKeepsItsResult) {
  if (std::string(U_UNICODE_VERSION) != "15.0") {
    GTEST_SKIP() << "the digests are those of Unicode 15.0; ICU here has " << U_UNICODE_VERSION;
  }
  const Sweep sweeps[] = {
      {"q_quote", 0, [](const std::string& c) { return q_quote(c); }, "fb93e3cdfed2607714177453b7efa54901943698ca01debd55a349b4a0190f78"},
      {"unicode_lower", 0, [](const std::string& c) { return unicode_lower(c); }, "2a57bd2ee31776aecc042336da11b34e1b6f16cd8c587e9bcdf885218ef3a961"},
      // The code point between a cased letter and a sigma: does it hide the letter?
      {"unicode_lower before sigma", 0,
       [](const std::string& c) { return unicode_lower("A" + c + "\u03A3"); }, "fba84ea1987d8d93533ce380412126fb3baeb163233351fa4f24cab49aeda99d"},
      // The code point after a sigma: does it count as a following cased letter?
      {"unicode_lower after sigma", 0,
       [](const std::string& c) { return unicode_lower("A\u03A3" + c); }, "a0d8b7158d5d47ee6a7fbfd03a7bbe0470f68ddf3282d7a6475dc5caee578990"},
      // The environment cannot hold a NUL.
      {"boot_language", 1,
       [](const std::string& c) {
         setenv("LC_ALL", c.c_str(), 1);
         return boot_language();
       },
       "3ec5ea37dd5a84c8e5621a5e71c0546bddbbd83340d8478ce2437ff88d4d1ed3"},
  };
  const char* saved = std::getenv("LC_ALL");
  const std::optional<std::string> saved_lc_all = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& sweep : sweeps) {
    EXPECT_EQ(sweep_digest(sweep.first, sweep.result), sweep.digest) << sweep.what;
  }
  if (saved_lc_all) {
    setenv("LC_ALL", saved_lc_all->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace velka
