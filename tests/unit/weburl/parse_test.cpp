// Table-driven checks of the URL parser against the URL Standard's behaviour.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "weburl/url.h"
#include "code_point_text.h"

namespace {

struct Case {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;  // nullptr: the parse fails
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << "input=\"" << c.input << "\" base=" << (c.base ? c.base : "(none)");
}

void check(const Case& c) {
  std::optional<weburl::Url> base;
  if (c.base != nullptr) {
    base = weburl::parse(c.base);
    ASSERT_TRUE(base.has_value()) << "base must parse: " << c.base;
  }
  auto url = weburl::parse(c.input, base ? &*base : nullptr);
  if (c.href == nullptr) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
  } else {
    ASSERT_TRUE(url.has_value()) << "expected " << c.href;
    EXPECT_EQ(url->href(), c.href);
    // What the serialiser writes reads back as the same URL.
    auto again = weburl::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
  }
}

class Parse : public testing::TestWithParam<Case> {};
TEST_P(Parse, GivesTheStandardsSerialisation) { check(GetParam()); }

constexpr const char* kPanel = "https://app.velka.ir/app/dbconsole?standalone=1#f";

// Scheme, the input clean-up, and the special-scheme authority states.
INSTANTIATE_TEST_SUITE_P(SchemeAndAuthority, Parse, testing::Values(
    Case{"HTTPS://app.velka.ir/x", nullptr, "https://app.velka.ir/x"},
    Case{"  https://app.velka.ir/ ", nullptr, "https://app.velka.ir/"},
    Case{"\x01 https://x/ \x1f", nullptr, "https://x/"},
    Case{"\t\nhttps://app.ve\tlka.ir/a\nb\r", nullptr, "https://app.velka.ir/ab"},
    Case{"ht\ntp\ts://x/", nullptr, "https://x/"},
    Case{"https:\\\\app.velka.ir\\app\\dbconsole", nullptr, "https://app.velka.ir/app/dbconsole"},
    Case{"https:app.velka.ir", nullptr, "https://app.velka.ir/"},
    Case{"https:///app.velka.ir/", nullptr, "https://app.velka.ir/"},
    Case{"https:/\\/\\app.velka.ir", nullptr, "https://app.velka.ir/"},
    Case{"http://app.velka.ir", nullptr, "http://app.velka.ir/"},
    Case{"https://a.b.velka.ir/", nullptr, "https://a.b.velka.ir/"},
    Case{"a1+-.:x", nullptr, "a1+-.:x"},
    Case{"/app/dbconsole", nullptr, nullptr},
    Case{"app.velka.ir", nullptr, nullptr},
    Case{"", nullptr, nullptr},
    Case{"1a:x", nullptr, nullptr},
    Case{"https://", nullptr, nullptr},
    Case{"https://?x", nullptr, nullptr},
    Case{"http:/", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(Credentials, Parse, testing::Values(
    Case{"https://user:secret@app.velka.ir/", nullptr, "https://user:secret@app.velka.ir/"},
    Case{"https://user:pa ss@x/", nullptr, "https://user:pa%20ss@x/"},
    Case{"https://a@b@c/", nullptr, "https://a%40b@c/"},
    Case{"https://a:b:c@x/", nullptr, "https://a:b%3Ac@x/"},
    Case{"https://:secret@x/", nullptr, "https://:secret@x/"},
    Case{"https://user:@x/", nullptr, "https://user@x/"},
    Case{"https://:@x/", nullptr, "https://x/"},
    Case{"https://@x/", nullptr, "https://x/"},
    Case{"https://\xc3\xbc;=[]^|@x/", nullptr, "https://%C3%BC%3B%3D%5B%5D%5E%7C@x/"},
    Case{"https://user@/", nullptr, nullptr},
    Case{"https://user@", nullptr, nullptr},
    Case{"sc://user@/", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(Ports, Parse, testing::Values(
    Case{"https://app.velka.ir:8443/", nullptr, "https://app.velka.ir:8443/"},
    Case{"https://x:443/", nullptr, "https://x/"},
    Case{"https://x:0443", nullptr, "https://x/"},
    Case{"http://x:80/", nullptr, "http://x/"},
    Case{"http://x:443/", nullptr, "http://x:443/"},
    Case{"ws://x:80", nullptr, "ws://x/"},
    Case{"wss://x:443/a", nullptr, "wss://x/a"},
    Case{"ftp://x:21/", nullptr, "ftp://x/"},
    Case{"file://x:21/", nullptr, nullptr},
    Case{"sc://x:80/", nullptr, "sc://x:80/"},
    Case{"https://x:/", nullptr, "https://x/"},
    Case{"https://x:0/", nullptr, "https://x:0/"},
    Case{"https://x:65535", nullptr, "https://x:65535/"},
    Case{"https://x:000000000000000000080/", nullptr, "https://x:80/"},
    Case{"https://x:65536/", nullptr, nullptr},
    Case{"https://x:99999999999999999999/", nullptr, nullptr},
    Case{"https://x:8a/", nullptr, nullptr},
    Case{"https://x:-1/", nullptr, nullptr},
    Case{"https://:443/", nullptr, nullptr},
    Case{"sc://:80/", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(Relative, Parse, testing::Values(
    Case{"x", kPanel, "https://app.velka.ir/app/x"},
    Case{"../x", kPanel, "https://app.velka.ir/x"},
    Case{"../../../x", kPanel, "https://app.velka.ir/x"},
    Case{"/x", kPanel, "https://app.velka.ir/x"},
    Case{"\\x", kPanel, "https://app.velka.ir/x"},
    Case{"//play.velka.ir/y", kPanel, "https://play.velka.ir/y"},
    Case{"\\\\play.velka.ir\\y", kPanel, "https://play.velka.ir/y"},
    Case{"?q=1", kPanel, "https://app.velka.ir/app/dbconsole?q=1"},
    Case{"#h", kPanel, "https://app.velka.ir/app/dbconsole?standalone=1#h"},
    Case{"", kPanel, "https://app.velka.ir/app/dbconsole?standalone=1"},
    Case{"https:x", kPanel, "https://app.velka.ir/app/x"},
    Case{"https://other/", kPanel, "https://other/"},
    Case{"http:x", kPanel, "http://x/"},
    Case{"./a/./b/../c", kPanel, "https://app.velka.ir/app/a/c"},
    Case{"%2e%2E/x", kPanel, "https://app.velka.ir/x"},
    Case{"a/.%2e/b", kPanel, "https://app.velka.ir/app/b"},
    Case{"a/%2E./b", kPanel, "https://app.velka.ir/app/b"},
    Case{"a/..", kPanel, "https://app.velka.ir/app/"},
    Case{"a/.", kPanel, "https://app.velka.ir/app/a/"},
    Case{"a/%2e", kPanel, "https://app.velka.ir/app/a/"},
    Case{"a/...", kPanel, "https://app.velka.ir/app/a/..."},
    Case{"mailto:x", kPanel, "mailto:x"},
    Case{"x", "https://user:pw@h:81/a/b?q#f", "https://user:pw@h:81/a/x"},
    Case{"/x", "https://user:pw@h:81/a/b", "https://user:pw@h:81/x"},
    Case{"x", "sc://h/a/b", "sc://h/a/x"},
    Case{"//other/x", "sc://h/a/b", "sc://other/x"},
    Case{"\\x", "sc://h/a/b", "sc://h/a/\\x"},
    Case{"#x", "mailto:a?q", "mailto:a?q#x"},
    Case{"y", "mailto:a", nullptr},
    Case{"?y", "mailto:a", nullptr}));

INSTANTIATE_TEST_SUITE_P(PathQueryFragment, Parse, testing::Values(
    Case{"https://x/a b\"<>`{}^|?q", nullptr, "https://x/a%20b%22%3C%3E%60%7B%7D%5E|?q"},
    Case{"https://x/\xc3\xbc", nullptr, "https://x/%C3%BC"},
    Case{"https://x/%zz%41%", nullptr, "https://x/%zz%41%"},
    Case{"https://x/\x01\x7f", nullptr, "https://x/%01%7F"},
    Case{"https://x/a/../../b/./c/.", nullptr, "https://x/b/c/"},
    Case{"https://x/a/..", nullptr, "https://x/"},
    Case{"https://x/a\\..\\b", nullptr, "https://x/b"},
    Case{"sc://x/a\\..\\b", nullptr, "sc://x/a\\..\\b"},
    Case{"https://x?a b'\"<>`{}#", nullptr, "https://x/?a%20b%27%22%3C%3E`{}#"},
    Case{"sc://x?a b'\"<>", nullptr, "sc://x?a%20b'%22%3C%3E"},
    Case{"https://x/?\xc3\xbc", nullptr, "https://x/?%C3%BC"},
    Case{"https://x/#a b\"<>`{#", nullptr, "https://x/#a%20b%22%3C%3E%60{#"},
    Case{"https://x/?#", nullptr, "https://x/?#"},
    Case{"https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12", nullptr,
         "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12"}));

INSTANTIATE_TEST_SUITE_P(NonSpecial, Parse, testing::Values(
    Case{"sc://host:99/p?q#f", nullptr, "sc://host:99/p?q#f"},
    Case{"SC://Host/", nullptr, "sc://Host/"},
    Case{"sc://\xc3\xbc/", nullptr, "sc://%C3%BC/"},
    Case{"sc://a%20b/", nullptr, "sc://a%20b/"},
    Case{"sc://1.2.3.4/", nullptr, "sc://1.2.3.4/"},
    Case{"sc://0x7f.1/", nullptr, "sc://0x7f.1/"},
    Case{"sc://[::1]/", nullptr, "sc://[::1]/"},
    Case{"sc://", nullptr, "sc://"},
    Case{"sc:///p", nullptr, "sc:///p"},
    Case{"sc:/p", nullptr, "sc:/p"},
    Case{"sc:/.//p", nullptr, "sc:/.//p"},
    Case{"sc:/..//p", nullptr, "sc:/.//p"},
    Case{"sc://h//p", nullptr, "sc://h//p"},
    Case{"sc:a\\b", nullptr, "sc:a\\b"},
    Case{"sc://a b/", nullptr, nullptr},
    Case{"sc://a<b/", nullptr, nullptr},
    Case{"sc://x\\y/", nullptr, nullptr},
    Case{"sc://[::1/", nullptr, nullptr},
    Case{"sc://x:65536", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(OpaquePath, Parse, testing::Values(
    Case{"javascript:alert(1)", nullptr, "javascript:alert(1)"},
    Case{"mailto:a@b.c", nullptr, "mailto:a@b.c"},
    Case{"data:text/plain,a b", nullptr, "data:text/plain,a b"},
    Case{"sc:a ?q", nullptr, "sc:a%20?q"},
    Case{"sc:a  #f", nullptr, "sc:a %20#f"},
    Case{"sc:a\x01\xc3\xbc\"<>", nullptr, "sc:a%01%C3%BC\"<>"},
    Case{"sc:", nullptr, "sc:"},
    Case{"sc:?q#f", nullptr, "sc:?q#f"}));

INSTANTIATE_TEST_SUITE_P(Domains, Parse, testing::Values(
    Case{"https://APP.Velka.IR/", nullptr, "https://app.velka.ir/"},
    Case{"https://b\xc3\xbc" "cher.de/", nullptr, "https://xn--bcher-kva.de/"},
    Case{"https://B\xc3\x9c" "CHER.de/", nullptr, "https://xn--bcher-kva.de/"},
    Case{"https://XN--BCHER-KVA.de/", nullptr, "https://xn--bcher-kva.de/"},
    Case{"https://\xd8\xa7\xdb\x8c\xd8\xb1\xd8\xa7\xd9\x86.ir/", nullptr, "https://xn--mgba3a4f16a.ir/"},
    Case{"https://b%C3%BCcher.de/", nullptr, "https://xn--bcher-kva.de/"},
    Case{"https://%41pp.velka.ir/", nullptr, "https://app.velka.ir/"},
    Case{"https://\xc3\xa4\xe3\x80\x82" "com/", nullptr, "https://xn--4ca.com/"},
    Case{"https://\xef\xbd\x81\xef\xbd\x90\xef\xbd\x90.velka.ir/", nullptr, "https://app.velka.ir/"},
    // Symbols and emoji are valid under UTS #46 even though IDNA2008 refuses them.
    Case{"https://%e2%98%83", nullptr, "https://xn--n3h/"},
    Case{"https://\xe2\x98\x83.net/", nullptr, "https://xn--n3h.net/"},
    Case{"https://\xf0\x9f\x92\xa9.la/", nullptr, "https://xn--ls8h.la/"},
    Case{"https://xn--ls8h.la/", nullptr, "https://xn--ls8h.la/"},
    // Hyphens anywhere, beside non-ASCII letters too (CheckHyphens is off).
    Case{"https://-\xe2\x98\x83-.com/", nullptr, "https://xn-----fsx.com/"},
    Case{"https://\xe2\x98\x83-.com/", nullptr, "https://xn----0xp.com/"},
    Case{"https://ab--\xe2\x98\x83.com/", nullptr, "https://xn--ab---8g3b.com/"},
    Case{"https://-a.b\xc3\xbc-/", nullptr, "https://-a.xn--b--xka/"},
    // Non-transitional: sharp s stays itself.
    Case{"https://fa\xc3\x9f.de/", nullptr, "https://xn--fa-hia.de/"},
    // No DNS length limits.
    Case{"https://" "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9/",
         nullptr, "https://xn--9caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"},
    // A look-alike of the panel host is another host.
    Case{"https://\xd0\xb0pp.velka.ir/", nullptr, "https://xn--pp-6kc.velka.ir/"},
    // A NUL inside a label that needs UTS #46 processing fails the whole host.
    Case{"https://app.velka.ir%00\xc3\xa9/x", nullptr, nullptr},
    Case{"https://\xc3\xa9%00/", nullptr, nullptr},
    Case{"https://%00\xe2\x98\x83/", nullptr, nullptr},
    Case{"https://xn--n3h%00.velka.ir/", nullptr, nullptr},
    // Punycode that is not, joiners out of context, mixed directions.
    Case{"https://xn--\xe2\x98\x83/", nullptr, nullptr},
    Case{"https://a\xe2\x80\x8d" "b.c/", nullptr, nullptr},
    Case{"https://\xd7\x90" "a.c/", nullptr, nullptr},
    Case{"https://%ef%bf%bd/", nullptr, nullptr},
    Case{"https://a_b.c/", nullptr, "https://a_b.c/"},
    Case{"https://-a.b-/", nullptr, "https://-a.b-/"},
    Case{"https://x..y./", nullptr, "https://x..y./"},
    Case{"https://xn--a.com/", nullptr, nullptr},
    Case{"https://xn--/", nullptr, nullptr},
    Case{"https://a<b/", nullptr, nullptr},
    Case{"https://a b/", nullptr, nullptr},
    Case{"https://a^b/", nullptr, nullptr},
    Case{"https://a|b/", nullptr, nullptr},
    Case{"https://a%3Cb/", nullptr, nullptr},
    Case{"https://a%25b/", nullptr, nullptr},
    Case{"https://a%00b/", nullptr, nullptr},
    Case{"https://a%7Fb/", nullptr, nullptr},
    Case{"https://a\x7f" "b/", nullptr, nullptr},
    Case{"https://%FF/", nullptr, nullptr},
    Case{"https://%C2%AD/", nullptr, nullptr},
    Case{"https://%/", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(Ipv4, Parse, testing::Values(
    Case{"http://192.168.0.1/", nullptr, "http://192.168.0.1/"},
    Case{"http://0xC0.0250.0.1/", nullptr, "http://192.168.0.1/"},
    Case{"http://3232235521/", nullptr, "http://192.168.0.1/"},
    Case{"http://192.11010049/", nullptr, "http://192.168.0.1/"},
    Case{"http://192.168.1/", nullptr, "http://192.168.0.1/"},
    Case{"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
    Case{"http://0X7F.00.0.01/", nullptr, "http://127.0.0.1/"},
    Case{"http://127.0.0.1./", nullptr, "http://127.0.0.1/"},
    Case{"http://0x/", nullptr, "http://0.0.0.0/"},
    Case{"http://1.2.65535/", nullptr, "http://1.2.255.255/"},
    Case{"http://4294967295/", nullptr, "http://255.255.255.255/"},
    Case{"http://%30%78%37%66.1/", nullptr, "http://127.0.0.1/"},
    Case{"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", nullptr, "http://127.0.0.1/"},
    Case{"https://127.0.0.1:8443/", nullptr, "https://127.0.0.1:8443/"},
    Case{"http://0x1g/", nullptr, "http://0x1g/"},
    Case{"http://1.2.3.4.x/", nullptr, "http://1.2.3.4.x/"},
    Case{"http://1.2.3.4.5/", nullptr, nullptr},
    Case{"http://256.0.0.1/", nullptr, nullptr},
    Case{"http://1.2.3.256/", nullptr, nullptr},
    Case{"http://1.2.65536/", nullptr, nullptr},
    Case{"http://4294967296/", nullptr, nullptr},
    Case{"http://99999999999999999999999/", nullptr, nullptr},
    Case{"http://09/", nullptr, nullptr},
    Case{"http://1.09.0.1/", nullptr, nullptr},
    Case{"http://foo.09/", nullptr, nullptr},
    Case{"http://foo.0x/", nullptr, nullptr},
    Case{"http://1..2/", nullptr, nullptr},
    Case{"http://1.2.3.4../", nullptr, "http://1.2.3.4../"}));

INSTANTIATE_TEST_SUITE_P(Ipv6, Parse, testing::Values(
    Case{"http://[::1]/", nullptr, "http://[::1]/"},
    Case{"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
    Case{"http://[2001:DB8::1]:8080/", nullptr, "http://[2001:db8::1]:8080/"},
    Case{"http://[::1]:80/", nullptr, "http://[::1]/"},
    Case{"http://[2001:db8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
    Case{"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
    Case{"http://[1:0:3:4:5:6:7:8]/", nullptr, "http://[1:0:3:4:5:6:7:8]/"},
    Case{"http://[0001:0db8:000:00:0:0:0:0]/", nullptr, "http://[1:db8::]/"},
    Case{"http://[::]/", nullptr, "http://[::]/"},
    Case{"http://[::1:2:3:4:5:6:7]/", nullptr, "http://[0:1:2:3:4:5:6:7]/"},
    Case{"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
    Case{"http://[1:2:3:4:5:6:1.2.3.4]/", nullptr, "http://[1:2:3:4:5:6:102:304]/"},
    Case{"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    Case{"http://[1:2:3:4:5:6:7]/", nullptr, nullptr},
    Case{"http://[1::2::3]/", nullptr, nullptr},
    Case{"http://[:1]/", nullptr, nullptr},
    Case{"http://[1:]/", nullptr, nullptr},
    Case{"http://[12345::]/", nullptr, nullptr},
    Case{"http://[g::]/", nullptr, nullptr},
    Case{"http://[]/", nullptr, nullptr},
    Case{"http://[::1.2.3]/", nullptr, nullptr},
    Case{"http://[::1.2.3.4.5]/", nullptr, nullptr},
    Case{"http://[::01.2.3.4]/", nullptr, nullptr},
    Case{"http://[::256.0.0.1]/", nullptr, nullptr},
    Case{"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, nullptr},
    Case{"http://[::1/", nullptr, nullptr},
    Case{"http://[::1]x/", nullptr, nullptr},
    Case{"http://[::1]:x/", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(File, Parse, testing::Values(
    Case{"file:///C:/x", nullptr, "file:///C:/x"},
    Case{"file:///C|/x", nullptr, "file:///C:/x"},
    Case{"file://C:/x", nullptr, "file:///C:/x"},
    Case{"file:C|", nullptr, "file:///C:"},
    Case{"file://localhost/etc", nullptr, "file:///etc"},
    Case{"file://LOCALHOST/etc", nullptr, "file:///etc"},
    Case{"file://host/share", nullptr, "file://host/share"},
    Case{"file://[::1]/x", nullptr, "file://[::1]/x"},
    Case{"file:/etc/passwd", nullptr, "file:///etc/passwd"},
    Case{"file:etc", nullptr, "file:///etc"},
    Case{"FILE:///x", nullptr, "file:///x"},
    Case{"file:\\\\host\\x", nullptr, "file://host/x"},
    Case{"file:///C:/../..", nullptr, "file:///C:/"},
    Case{"file:", nullptr, "file:///"},
    Case{"file://", nullptr, "file:///"},
    Case{"file:?q", nullptr, "file:///?q"},
    Case{"file://host:80/", nullptr, nullptr},
    Case{"/x", "file:///C:/a/b", "file:///C:/x"},
    Case{"..", "file:///C:/a/b", "file:///C:/"},
    Case{"D|/y", "file:///C:/a", "file:///D:/y"},
    Case{"x", "file://host/a/b", "file://host/a/x"},
    Case{"?q", "file:///a?p", "file:///a?q"},
    Case{"#f", "file:///a?p", "file:///a?p#f"},
    Case{"", "file:///a?p#f", "file:///a?p"},
    Case{"//h/x", "file:///a", "file://h/x"},
    Case{"x", "https://h/", "https://h/x"}));

INSTANTIATE_TEST_SUITE_P(InvalidUtf8, Parse, testing::Values(
    Case{"https://x/\xff", nullptr, nullptr},
    Case{"https://x/\xc0\xaf", nullptr, nullptr},
    Case{"https://x/\xed\xa0\x80", nullptr, nullptr},
    Case{"https://x/\xf4\x90\x80\x80", nullptr, nullptr},
    Case{"https://x/\xe2\x82", nullptr, nullptr},
    Case{"https://x/\xf0\x9f\x98\x80", nullptr, "https://x/%F0%9F%98%80"}));

// Every getter on a few URLs that show where each piece comes from.
struct Getters {
  const char* input;
  const char* href;
  const char* origin;
  const char* protocol;
  const char* username;
  const char* password;
  const char* host;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
};

class Getter : public testing::TestWithParam<Getters> {};

TEST_P(Getter, GivesEachComponent) {
  const Getters& g = GetParam();
  auto url = weburl::parse(g.input);
  ASSERT_TRUE(url.has_value()) << g.input;
  EXPECT_EQ(url->href(), g.href);
  EXPECT_EQ(url->origin(), g.origin);
  EXPECT_EQ(url->protocol(), g.protocol);
  EXPECT_EQ(url->username(), g.username);
  EXPECT_EQ(url->password(), g.password);
  EXPECT_EQ(url->host(), g.host);
  EXPECT_EQ(url->hostname(), g.hostname);
  EXPECT_EQ(url->port(), g.port);
  EXPECT_EQ(url->pathname(), g.pathname);
  EXPECT_EQ(url->search(), g.search);
  EXPECT_EQ(url->hash(), g.hash);
}

INSTANTIATE_TEST_SUITE_P(Components, Getter, testing::Values(
    Getters{"https://user:pass@App.Velka.ir:8443/app/dbconsole?standalone=1&sv=1.1.0.12#top",
            "https://user:pass@app.velka.ir:8443/app/dbconsole?standalone=1&sv=1.1.0.12#top",
            "https://app.velka.ir:8443", "https:", "user", "pass", "app.velka.ir:8443",
            "app.velka.ir", "8443", "/app/dbconsole", "?standalone=1&sv=1.1.0.12", "#top"},
    Getters{"https://app.velka.ir", "https://app.velka.ir/", "https://app.velka.ir", "https:", "",
            "", "app.velka.ir", "app.velka.ir", "", "/", "", ""},
    Getters{"http://[::1]:8080/?#", "http://[::1]:8080/?#", "http://[::1]:8080", "http:", "", "",
            "[::1]:8080", "[::1]", "8080", "/", "", ""},
    Getters{"ws://127.1:81/s", "ws://127.0.0.1:81/s", "ws://127.0.0.1:81", "ws:", "", "",
            "127.0.0.1:81", "127.0.0.1", "81", "/s", "", ""},
    Getters{"sc:opaque?q#f", "sc:opaque?q#f", "null", "sc:", "", "", "", "", "", "opaque", "?q", "#f"},
    Getters{"sc:/.//p", "sc:/.//p", "null", "sc:", "", "", "", "", "", "//p", "", ""},
    Getters{"file:///C:/x", "file:///C:/x", "null", "file:", "", "", "", "", "", "/C:/x", "", ""},
    Getters{"blob:https://a.b:1/uuid", "blob:https://a.b:1/uuid", "https://a.b:1", "blob:", "", "",
            "", "", "", "https://a.b:1/uuid", "", ""},
    Getters{"blob:sc://a/", "blob:sc://a/", "null", "blob:", "", "", "", "", "", "sc://a/", "", ""}));

TEST(Url, SchemeAndHostForm) {
  struct Row {
    const char* input;
    const char* scheme;
    bool has_host;
    weburl::HostKind kind;
  };
  const Row rows[] = {
      {"HTTPS://app.velka.ir/x", "https", true, weburl::HostKind::domain},
      {"http://app.velka.ir/", "http", true, weburl::HostKind::domain},
      {"http://10.0.0.1/", "http", true, weburl::HostKind::ipv4},
      {"http://[::1]/", "http", true, weburl::HostKind::ipv6},
      {"sc://h/", "sc", true, weburl::HostKind::opaque},
      {"file:///x", "file", true, weburl::HostKind::empty},
      {"sc:///x", "sc", true, weburl::HostKind::empty},
      {"mailto:x", "mailto", false, weburl::HostKind::none},
      {"sc:/x", "sc", false, weburl::HostKind::none},
  };
  for (const Row& row : rows) {
    auto url = weburl::parse(row.input);
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->scheme(), row.scheme) << row.input;
    EXPECT_EQ(url->has_host(), row.has_host) << row.input;
    EXPECT_EQ(url->host_kind(), row.kind) << row.input;
  }
}

TEST(Url, RecordFields) {
  auto url = weburl::parse("https://x:8443/a/b?q#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->port_number(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->query(), std::optional<std::string>("q"));
  EXPECT_EQ(url->fragment(), std::optional<std::string>("f"));
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());

  auto empty_query = weburl::parse("https://x/?");
  ASSERT_TRUE(empty_query.has_value());
  EXPECT_EQ(empty_query->query(), std::optional<std::string>(""));
  EXPECT_EQ(empty_query->search(), "");

  auto opaque = weburl::parse("mailto:a");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->query().has_value());
  EXPECT_EQ(*weburl::parse("https://x/"), *weburl::parse("HTTPS://X:443"));
}

TEST(Url, DefaultPorts) {
  EXPECT_EQ(weburl::default_port("https"), std::optional<std::uint16_t>(443));
  EXPECT_EQ(weburl::default_port("ftp"), std::optional<std::uint16_t>(21));
  EXPECT_FALSE(weburl::default_port("file").has_value());
  EXPECT_FALSE(weburl::default_port("sc").has_value());
  EXPECT_TRUE(weburl::is_special_scheme("file"));
  EXPECT_FALSE(weburl::is_special_scheme("HTTP"));
}

// Whatever the IDN processing makes of a code point, special or not, the result
// reads back unchanged and its host is ASCII.
TEST(Url, EveryCodePointInAHostRoundTrips) {
  int parsed = 0;
  for (char32_t cp = 0x20; cp < 0x30000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    for (const char* scheme : {"https://a", "sc://a"}) {
      const std::string input = scheme + utf8(cp) + "b.velka.ir/";
      auto url = weburl::parse(input);
      if (!url) continue;
      ++parsed;
      const std::string href = url->href();
      auto again = weburl::parse(href);
      ASSERT_TRUE(again.has_value()) << input << " -> " << href;
      ASSERT_EQ(again->href(), href) << input;
      for (char c : url->hostname()) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << input;
    }
  }
  EXPECT_GT(parsed, 100000);
}

TEST(Url, LongIdnHostKeepsEveryLabel) {
  // Longer than any buffer kept on the stack, before and after conversion.
  std::string input = "https://";
  std::string expected = "https://";
  for (int i = 0; i < 200; ++i) {
    input += "\xc3\xa9.";
    expected += "xn--9ca.";
  }
  input += "X\xe2\x98\x83/";
  expected += "xn--x-1xp/";
  auto url = weburl::parse(input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), expected);
}

TEST(Url, LongInputParsesInOnePass) {
  std::string input = "https://x/";
  for (int i = 0; i < 20000; ++i) input += "a/../";
  input += std::string(100000, 'q');
  auto url = weburl::parse(input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/" + std::string(100000, 'q'));
}

}  // namespace
