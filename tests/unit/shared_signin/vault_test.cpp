/*
 * Checks the shared vault's entry names, the error texts, and how vault calls and
 * sign_out_everywhere behave when they cannot proceed. The failures are provoked for real, with a
 * device lock that is already held or a session bus address that leads nowhere. The sign-out tests
 * also look at the disk, because a failed sign-out must leave no signed-out-at stamp.
 */
#include <gtest/gtest.h>

#include "shared_signin/device_lock.h"
#include "shared_signin/signout.h"
#include "shared_signin/vault.h"
#include "test_support.h"

namespace ss = shared_signin;
using signin_test::EnvOverride;
using signin_test::ScratchDir;

namespace {

TEST(Vault, EntryNames) {
  const auto entry = ss::shared_vault_entry();
  EXPECT_EQ(entry.service, "ir.velka.desktop.signin");
  EXPECT_EQ(entry.user, "shared");
}

TEST(Vault, NoSessionBusFailsEveryOperation) {
  ScratchDir scratch;
  // The socket path lies in the fresh scratch directory and is not created, so connecting fails
  // without reaching the user's own keyring.
  EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string());
  const auto entry = ss::shared_vault_entry();
  EXPECT_TRUE(std::holds_alternative<ss::VaultError>(ss::vault_load(entry)));
  // Store and delete return an optional error, so has_value() here means failure.
  EXPECT_TRUE(ss::vault_store(entry, "{}").has_value());
  EXPECT_TRUE(ss::vault_delete(entry).has_value());
}

TEST(SigninError, Texts) {
  EXPECT_EQ(ss::SigninError::busy().text(), "busy");
  EXPECT_EQ(ss::SigninError::refused().text(), "refused");
  EXPECT_EQ(ss::SigninError::no_vault().text(), "no-vault");
  EXPECT_EQ(ss::SigninError::other("bad-token").text(), "bad-token");
  // Rejected maps to the same word as SigninError::refused().
  EXPECT_EQ(ss::net_error_text(ss::NetError::Rejected), "refused");
  EXPECT_EQ(ss::net_error_text(ss::NetError::Unavailable), "unavailable");
  EXPECT_EQ(ss::net_error_text(ss::NetError::BadReply), "bad-reply");
}

TEST(SignOutEverywhere, BusyLockTouchesNothing) {
  ScratchDir scratch;
  // The variant owns the lock until the test ends, so the sign-out below meets it in the same
  // directory.
  auto held = ss::DeviceLock::acquire(scratch.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(held));
  ss::SigninStore store{ss::shared_vault_entry(), scratch.path(), std::chrono::milliseconds(200),
                        ss::signin_http_client()};
  auto result = ss::sign_out_everywhere(store);
  ASSERT_TRUE(std::holds_alternative<ss::SigninError>(result));
  EXPECT_EQ(std::get<ss::SigninError>(result).text(), "busy");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "signed-out-at"));
}

TEST(SignOutEverywhere, NoSecretServiceIsNoVaultWithoutStamp) {
  ScratchDir scratch;
  EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string());
  // The signin subdirectory does not exist beforehand, so a lock file found there afterwards would
  // come from the failed sign-out.
  ss::SigninStore store{ss::shared_vault_entry(), scratch.path() / "signin", std::chrono::milliseconds(200),
                        ss::signin_http_client()};
  auto result = ss::sign_out_everywhere(store);
  ASSERT_TRUE(std::holds_alternative<ss::SigninError>(result));
  EXPECT_EQ(std::get<ss::SigninError>(result).text(), "no-vault");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "signin" / "signed-out-at"));
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "signin" / "device.lock"));
}

}  // namespace
