"""Helpers of the shared sign-in tests (this module holds no tests of its own)."""
import json
import os
import types

import harness
from appcore import PANEL_ADDRESS  # noqa: F401  (re-exported for the sign-in tests)

PREFIX = "[velka-signin] "
SIGNED_OUT_ELSEWHERE = PREFIX + "signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n"
OLD_REFRESH = "refresh-token-old-0001"
NEW_REFRESH = "refresh-token-new-0002"
ACCESS = "access-token-secret-abc"
TICKET = "ticket-0123456789abcdef+/="


def record(user_id="u1", refresh_token=OLD_REFRESH, updated_at=1):
    return json.dumps({"v": 1, "user_id": user_id, "refresh_token": refresh_token, "updated_at": updated_at},
                      separators=(",", ":"))


def stored(keyring):
    text = keyring.lookup()
    return json.loads(text) if text else None


def fresh_dirs():
    """Directories for a program run that has not started yet (pass as `like=`)."""
    return types.SimpleNamespace(dirs=harness.Dirs())


def signin_dir(like):
    return harness.signin_dir_for(like.dirs.home, like.dirs.runtime_dir)


def hold_lock(like):
    """A fresh foreign device.lock in the run's sign-in directory."""
    d = signin_dir(like)
    os.makedirs(d, mode=0o700, exist_ok=True)
    path = os.path.join(d, "device.lock")
    with open(path, "w") as f:
        f.write("999999\n")
    os.utime(path)
    return path


def lines(proc):
    return [line + "\n" for line in proc.stderr().split("\n") if line.startswith(PREFIX)]


def invoke(platform, command, args=None, page=None, timeout=15):
    return platform.eval("return await __SHELL__.invoke(%s, %s)" % (json.dumps(command), json.dumps(args or {})),
                         page=page, timeout=timeout)


def assert_no_secret(text, *secrets):
    for secret in secrets:
        assert secret not in text, "a secret reached the output"

