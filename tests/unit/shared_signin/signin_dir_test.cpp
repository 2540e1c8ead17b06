/*
 * Checks how the sign-in directory is chosen from the environment and how the signed-out stamp in
 * it is read and written. The path tests set variables through scoped overrides, so each case sees
 * only the combination it names. Reading answers 0 for anything missing, malformed or refused, and
 * writing reports nothing, so the tests judge a write by reading back or by looking at the files.
 * One test runs the device lock and the stamp on the same linked directory, because both must
 * agree on which links they follow. Several cases call chown, which needs root rights.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "shared_signin/device_lock.h"
#include "shared_signin/record.h"
#include "shared_signin/signin_dir.h"
#include "test_support.h"

namespace ss = shared_signin;
using signin_test::EnvOverride;
using signin_test::read_file;
using signin_test::ScratchDir;
using signin_test::write_file;

namespace {

TEST(SigninDir, OverrideVariable) {
  {
    EnvOverride dir("VELKA_SIGNIN_DIR", "relative/dir");
    // The setting is taken as it stands: a relative path is not made absolute.
    EXPECT_EQ(ss::signin_dir(), std::filesystem::path("relative/dir"));
  }
  {
    EnvOverride dir("VELKA_SIGNIN_DIR", "/x/y/");
    // Compares the raw text, which shows that the trailing slash is kept.
    EXPECT_EQ(ss::signin_dir().native(), "/x/y/");
  }
  // An empty setting counts as unset, so the path is built from the runtime directory and a hash
  // of HOME.
  EnvOverride dir("VELKA_SIGNIN_DIR", "");
  EnvOverride runtime("XDG_RUNTIME_DIR", "/run/user/7");
  EnvOverride home("HOME", "/home/u");
  EXPECT_EQ(ss::signin_dir(), std::filesystem::path("/run/user/7/velka-signin-7b2b135d"));
}

TEST(SigninDir, HashOfHome) {
  EnvOverride dir("VELKA_SIGNIN_DIR", std::nullopt);
  EnvOverride runtime("XDG_RUNTIME_DIR", "/r");
  // Unset, empty and non-UTF-8 homes all end in the same name, because each is hashed as an empty
  // string.
  struct Case {
    std::optional<std::string> home;
    const char* name;
  } cases[] = {
      {std::nullopt, "velka-signin-84222325"},
      {"", "velka-signin-84222325"},
      {"/home/u", "velka-signin-7b2b135d"},
      {"/root", "velka-signin-d5b83f0a"},
      {"/home/\xff", "velka-signin-84222325"},  // not UTF-8: hashed as empty
  };
  for (const auto& c : cases) {
    // Lives for one iteration, so no home leaks into the next row.
    EnvOverride home("HOME", c.home);
    EXPECT_EQ(ss::signin_dir(), std::filesystem::path("/r") / c.name) << c.home.value_or("(unset)");
  }
  // The name is this number in eight hex digits, as in the first two rows above.
  EXPECT_EQ(ss::home_hash(""), 0x84222325u);
}

TEST(SigninDir, BaseFallsBackToTemporaryDirectory) {
  EnvOverride dir("VELKA_SIGNIN_DIR", std::nullopt);
  EnvOverride home("HOME", "/root");
  {
    // Empty counts as unset for the runtime directory too, so TMPDIR is next in line.
    EnvOverride runtime("XDG_RUNTIME_DIR", "");
    EnvOverride tmp("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(ss::signin_dir(), std::filesystem::path("/var/tmp/x/velka-signin-d5b83f0a"));
  }
  EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
  {
    EnvOverride tmp("TMPDIR", "");
    // With TMPDIR empty, and below unset, the last resort is /tmp.
    EXPECT_EQ(ss::signin_dir(), std::filesystem::path("/tmp/velka-signin-d5b83f0a"));
  }
  EnvOverride tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(ss::signin_dir(), std::filesystem::path("/tmp/velka-signin-d5b83f0a"));
}

TEST(SignedOutAt, ReaderTexts) {
  // White space around the number is trimmed, including the Unicode kinds: the fifth row wraps 7
  // in a no-break space and an ideographic space. Its literal is split because "\xa07" would be
  // read as one overlong escape. Numbers outside 64 bits give 0 instead of the nearest limit, and
  // so does any text that is not a plain decimal number.
  struct Case {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {" 42\n", 42},
      {"+42", 42},
      {"-5", -5},
      {"0", 0},
      {"\xc2\xa0" "7\xe3\x80\x80", 7},
      {"9223372036854775807\n", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"12345678901234567890", 0},
      {"4 2", 0},
      {"", 0},
      {"\n", 0},
      {"+", 0},
      {"-", 0},
      {"+-4", 0},
      {"42ms", 0},
      {"0x10", 0},
      {"42\xff", 0},
  };
  ScratchDir scratch;
  for (const auto& c : cases) {
    EXPECT_EQ(ss::parse_signed_out_at(c.text), c.value) << c.text;
    write_file(scratch.path() / "signed-out-at", c.text);
    // The same text goes through the file as well, so reader and parser cannot drift apart.
    EXPECT_EQ(ss::read_signed_out_at(scratch.path()), c.value) << c.text;
  }
}

TEST(SignedOutAt, MissingReadsZero) {
  ScratchDir scratch;
  EXPECT_EQ(ss::read_signed_out_at(scratch.path()), 0);
  // A missing directory reads like a missing file.
  EXPECT_EQ(ss::read_signed_out_at(scratch.path() / "absent"), 0);
}

TEST(SignedOutAt, WriteUsesClockThenGrows) {
  ScratchDir scratch;
  // Neither level exists, so the write has to create both.
  const auto dir = scratch.path() / "a" / "b";
  const auto before = ss::now_millis();
  ss::write_signed_out_at(dir);
  const auto first = ss::read_signed_out_at(dir);
  EXPECT_GE(first, before);
  EXPECT_LE(first, ss::now_millis());
  EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(first) + "\n");

  // Several writes within one millisecond still give strictly increasing stamps.
  std::int64_t last = first;
  for (int i = 0; i < 20; ++i) {
    ss::write_signed_out_at(dir);
    const auto next = ss::read_signed_out_at(dir);
    // When the clock has not moved past the stored stamp, the new one is the stored value plus
    // one: stored 1000 with the clock at 1000 gives 1001.
    EXPECT_GT(next, last);
    last = next;
  }

  const mode_t old_mask = ::umask(022);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "signed-out-at").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::umask(old_mask);
}

TEST(SignedOutAt, WriteAfterFutureOrLargestStamp) {
  ScratchDir scratch;
  // An hour ahead of the clock, so using the clock would move the stamp backwards; the expected
  // result is the old stamp plus one.
  const auto future = ss::now_millis() + 3'600'000;
  write_file(scratch.path() / "signed-out-at", std::to_string(future) + "\n");
  ss::write_signed_out_at(scratch.path());
  EXPECT_EQ(ss::read_signed_out_at(scratch.path()), future + 1);

  // The largest value cannot be raised without overflow, so the write falls back to the clock.
  // This is the one case here where the stamp gets smaller.
  write_file(scratch.path() / "signed-out-at", "9223372036854775807\n");
  const auto before = ss::now_millis();
  ss::write_signed_out_at(scratch.path());
  const auto stamp = ss::read_signed_out_at(scratch.path());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, ss::now_millis());
}

TEST(SignedOutAt, ExistingDirectoryModeUnchanged) {
  ScratchDir scratch;
  ::chmod(scratch.path().c_str(), 0755);
  // Unlike taking the lock, writing the stamp leaves the mode of an existing directory alone.
  ss::write_signed_out_at(scratch.path());
  struct stat st {};
  ASSERT_EQ(::stat(scratch.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(SignedOutAt, RefusesSymlinksAndForeignFiles) {
  ScratchDir scratch;
  const auto real = scratch.path() / "real";
  std::filesystem::create_directory(real);
  write_file(real / "signed-out-at", "42\n");
  write_file(scratch.path() / "target", "77\n");

  // A symbolic link as the stamp file: not read, not written through.
  const auto linked_file_dir = scratch.path() / "lf";
  std::filesystem::create_directory(linked_file_dir);
  std::filesystem::create_symlink(scratch.path() / "target", linked_file_dir / "signed-out-at");
  // The target holds 77, so a 0 proves that the link was not followed.
  EXPECT_EQ(ss::read_signed_out_at(linked_file_dir), 0);
  ss::write_signed_out_at(linked_file_dir);
  EXPECT_EQ(read_file(scratch.path() / "target"), "77\n");

  // A symbolic link as the directory.
  const auto linked_dir = scratch.path() / "ld";
  std::filesystem::create_directory_symlink(real, linked_dir);
  EXPECT_EQ(ss::read_signed_out_at(linked_dir), 0);
  ss::write_signed_out_at(linked_dir);
  EXPECT_EQ(read_file(real / "signed-out-at"), "42\n");

  // A stamp file, or the directory, of another user.
  const auto foreign_file_dir = scratch.path() / "ff";
  std::filesystem::create_directory(foreign_file_dir);
  write_file(foreign_file_dir / "signed-out-at", "42\n");
  ASSERT_EQ(::chown((foreign_file_dir / "signed-out-at").c_str(), signin_test::kOtherUid, 0), 0);
  EXPECT_EQ(ss::read_signed_out_at(foreign_file_dir), 0);
  ss::write_signed_out_at(foreign_file_dir);
  // The write leaves the foreign file as it is; it neither changes it nor puts a new one in its
  // place.
  EXPECT_EQ(read_file(foreign_file_dir / "signed-out-at"), "42\n");

  // Only the directory changes hands and the stamp file inside stays ours, so the 0 below comes
  // from the directory's owner. Done last because the link case above needs the directory to be
  // our own.
  ASSERT_EQ(::chown(real.c_str(), signin_test::kOtherUid, 0), 0);
  EXPECT_EQ(ss::read_signed_out_at(real), 0);
  ss::write_signed_out_at(real);
  EXPECT_EQ(read_file(real / "signed-out-at"), "42\n");
}

struct LinkedDirCase {
  const char* name;
  bool explicit_setting;  // the link is VELKA_SIGNIN_DIR, not just a path handed over
  int hops;               // links in a row before the directory
  bool foreign_target;    // the directory belongs to another user
  // Expected outcome for lock and stamp alike: both work through the link, or both refuse and
  // leave the directory untouched.
  bool usable;
};

// The last two rows each change one thing against the first, the owner of the target or the
// variable, so each condition is shown to matter by itself.
TEST(SigninDir, ExplicitSettingIsFollowedThroughLinksToOwnDirectory) {
  const LinkedDirCase cases[] = {
      {"explicit link to own directory", true, 1, false, true},
      {"explicit chain of links to own directory", true, 2, false, true},
      {"explicit link to another user's directory", true, 1, true, false},
      {"link that is not the setting", false, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const auto target = scratch.path() / "target";
    std::filesystem::create_directory(target);
    ::chmod(target.c_str(), 0755);
    if (c.foreign_target) {
      ASSERT_EQ(::chown(target.c_str(), signin_test::kOtherUid, 0), 0);
    }
    std::filesystem::path link = target;
    // Each link points at the one before. With two hops, link0 leads to the directory and link1 to
    // link0, and link1 is the path under test.
    for (int hop = 0; hop < c.hops; ++hop) {
      const auto next = scratch.path() / ("link" + std::to_string(hop));
      std::filesystem::create_directory_symlink(link, next);
      link = next;
    }
    // The unset case still uses the same kind of link below; what is missing is only the variable
    // that names it.
    EnvOverride setting("VELKA_SIGNIN_DIR", c.explicit_setting ? std::optional<std::string>(link.string())
                                                               : std::nullopt);
    EXPECT_EQ(ss::signin_dir_is_explicit(link), c.explicit_setting);

    auto acquired = ss::DeviceLock::acquire(link, std::chrono::milliseconds(0));
    EXPECT_EQ(std::holds_alternative<ss::DeviceLock>(acquired), c.usable);
    ss::write_signed_out_at(link);
    // A peer that names the directory itself sees the same stamp.
    EXPECT_EQ(std::filesystem::exists(target / "signed-out-at"), c.usable);
    EXPECT_EQ(ss::read_signed_out_at(link) > 0, c.usable);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The 0700 comes from taking the lock, since writing a stamp does not change the mode. A
    // refused directory keeps its 0755.
    EXPECT_EQ(st.st_mode & 0777, c.usable ? 0700u : 0755u);
    if (auto* lock = std::get_if<ss::DeviceLock>(&acquired)) {
      // The lock file lies in the real directory, where a peer that uses the direct path will find
      // it.
      EXPECT_TRUE(std::filesystem::exists(target / "device.lock"));
      lock->release();
      EXPECT_FALSE(std::filesystem::exists(target / "device.lock"));
    }
  }
}

TEST(SignedOutAt, FifoDoesNotHang) {
  ScratchDir scratch;
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that does not
  // guard against this would hang here.
  ASSERT_EQ(::mkfifo((scratch.path() / "signed-out-at").c_str(), 0600), 0);
  EXPECT_EQ(ss::read_signed_out_at(scratch.path()), 0);
  ss::write_signed_out_at(scratch.path());
  // The write must come back too, and it must not have turned the pipe into a readable stamp.
  EXPECT_EQ(ss::read_signed_out_at(scratch.path()), 0);
}

}  // namespace
