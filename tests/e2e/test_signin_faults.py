"""The shared sign-in under faults: oversized and endless replies from the platform, measured in
the process that reads them."""
import json
import os
import signal
import subprocess
import time

import pytest

import harness
from test_signin_common import (ACCESS, NEW_REFRESH, OLD_REFRESH, PREFIX, TICKET, invoke, lines, record,
                                stored)
from conftest import PageError

PROBE = os.path.join(os.environ.get("BUILD_DIR", ""), "signin-probe")
HUNDRED_MB = 100 * 1000 * 1000
MEMORY_LIMIT_KB = 100 * 1000


def run_measured(argv, env, timeout=60):
    """Runs a program to its end; gives its output, status, wall time and peak resident memory (KB)."""
    start = time.monotonic()
    out_path = os.path.join(env["HOME"], "out.txt")
    err_path = os.path.join(env["HOME"], "err.txt")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        deadline = start + timeout
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                raise TimeoutError(argv)
            time.sleep(0.02)
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(out_path) as f:
        stdout = f.read()
    with open(err_path) as f:
        stderr = f.read()
    return stdout, stderr, proc.returncode, time.monotonic() - start, usage.ru_maxrss


# probe command, its argument, the reply's path, the outcome the probe prints
PROBE_CALLS = [
    pytest.param("refresh", "rt-abcdefghijklmnop", "/api/auth/refresh", "bad-reply", id="refresh"),
    pytest.param("ticket", ACCESS, "/api/sso/ticket", "bad-reply", id="ticket"),
    pytest.param("client-session", TICKET, "/api/sso/client-session", "bad-reply", id="client-session"),
    pytest.param("logout", "rt-abcdefghijklmnop", "/api/auth/logout", "ok", id="logout"),
]
OVERSIZED = [pytest.param({"endless": True}, id="endless"), pytest.param({"body_size": HUNDRED_MB}, id="100MB")]


@pytest.mark.skipif(not os.path.exists(PROBE), reason="signin-probe not built")
@pytest.mark.parametrize("reply", OVERSIZED)
@pytest.mark.parametrize("command, argument, path, outcome", PROBE_CALLS)
def test_oversized_replies_fail_at_once_in_bounded_memory(platform, command, argument, path, outcome, reply):
    platform.reply(path, **reply)
    env = harness.make_env(harness.Dirs())
    stdout, stderr, status, wall, peak_kb = run_measured([PROBE, command, argument], env)
    assert status == 0, stderr
    result = json.loads(stdout.strip().splitlines()[-1])
    assert result.get("error", result["result"]) == outcome
    assert wall < 4, "the reply was read on past the bound"
    assert peak_kb < MEMORY_LIMIT_KB, "peak %d KB" % peak_kb
    assert len(platform.requests(path)) == 1


# a refresh reply's body, what the probe makes of it
NEAR_THE_BOUND = [
    pytest.param('{"junk":[%s{}],"token":"a","refreshToken":"b"}' % ("{}," * 300000), "ok", id="members-beside"),
    pytest.param('{"token":"a","refreshToken":"b","user":{"id":"u","deep":%s1%s}}' % ("[" * 200000, "]" * 200000),
                 "ok", id="deep-beside"),
    pytest.param("[" * 500000 + "]" * 500000, "bad-reply", id="deep-array"),
    pytest.param('{"token":"%s","refreshToken":"b"}' % ("a" * (1024 * 1024)), "bad-reply", id="past-the-bound"),
]


@pytest.mark.skipif(not os.path.exists(PROBE), reason="signin-probe not built")
@pytest.mark.parametrize("body, outcome", NEAR_THE_BOUND)
def test_replies_near_the_bound(platform, body, outcome):
    platform.reply("/api/auth/refresh", body=body)
    env = harness.make_env(harness.Dirs())
    stdout, stderr, status, wall, peak_kb = run_measured([PROBE, "refresh", "rt-abcdefghijklmnop"], env)
    assert status == 0, stderr
    result = json.loads(stdout.strip().splitlines()[-1])
    assert result.get("error", result["result"]) == outcome
    assert peak_kb < MEMORY_LIMIT_KB, "peak %d KB" % peak_kb


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


# where the oversized reply comes, and the reason of the fall-back
HANDOFF_FAULTS = [pytest.param("/api/auth/refresh", OLD_REFRESH, id="refresh"),
                  pytest.param("/api/sso/ticket", NEW_REFRESH, id="ticket")]


@pytest.mark.parametrize("reply", OVERSIZED)
@pytest.mark.parametrize("path, refresh_token_after", HANDOFF_FAULTS)
def test_oversized_reply_to_the_hand_off_falls_back(app, platform, keyring, path, refresh_token_after, reply):
    keyring.store(record())
    platform.reply("/api/auth/refresh", json={"token": ACCESS, "refreshToken": NEW_REFRESH})
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    platform.reply(path, **reply)
    proc = app()
    assert lines(proc) == [PREFIX + "start: own sign-in (offline)\n"]
    assert not os.path.exists(os.path.join(proc.signin_dir, "device.lock"))
    assert stored(keyring)["refresh_token"] == refresh_token_after
    # The window is up and answers.
    assert invoke(platform, "velka_signin_state") == {"signed_in": True}
    # The window's own peak (WebKit's UI process) is far above the bound; what the reply adds is not.
    baseline = app(env={"VELKA_SHARED_SIGNIN": "0"})
    grown_kb = peak_memory_kb(proc.pid) - peak_memory_kb(baseline.pid)
    assert grown_kb < MEMORY_LIMIT_KB, "the reply added %d KB" % grown_kb


@pytest.mark.parametrize("reply", OVERSIZED)
def test_oversized_logout_reply_still_signs_out(platform, keyring, reply):
    keyring.store(record())
    platform.reply("/api/auth/logout", **reply)
    env = harness.make_env(harness.Dirs())
    stdout, stderr, status, wall, peak_kb = run_measured([harness.APP, "--velka-signout"], env)
    assert (status, stdout) == (0, "shared sign-in: signed out (record removed)\n"), stderr
    assert wall < 4
    assert peak_kb < MEMORY_LIMIT_KB, "peak %d KB" % peak_kb
    assert stored(keyring) is None
    assert not os.path.exists(os.path.join(harness.signin_dir_for(env["HOME"], env["XDG_RUNTIME_DIR"]),
                                           "device.lock"))


SESSION = {"user": {"id": "u7"}, "token": "session-access-xyz", "refreshToken": "refresh-from-session-0003"}

# command, its argument, the path whose reply is oversized, the step's name in its line
COMMAND_FAULTS = [
    pytest.param("velka_signin_mint", {"access": ACCESS}, "/api/sso/ticket", "mint", id="mint-ticket"),
    pytest.param("velka_signin_mint", {"access": ACCESS}, "/api/sso/client-session", "mint", id="mint-session"),
    pytest.param("velka_signin_share", {"ticket": TICKET}, "/api/sso/client-session", "adopt", id="share"),
]


@pytest.mark.parametrize("reply", OVERSIZED)
@pytest.mark.parametrize("command, argument, path, step", COMMAND_FAULTS)
def test_oversized_reply_to_a_sign_in_command_is_a_bad_reply(app, platform, keyring, command, argument, path,
                                                              step, reply):
    proc = app()
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    platform.reply("/api/sso/client-session", json=SESSION)
    platform.reply(path, **reply)
    before_kb = peak_memory_kb(proc.pid)
    started = time.monotonic()
    with pytest.raises(PageError) as failed:
        invoke(platform, command, argument)
    assert failed.value.message == "bad-reply"
    assert time.monotonic() - started < 4
    assert peak_memory_kb(proc.pid) - before_kb < MEMORY_LIMIT_KB
    assert not os.path.exists(os.path.join(proc.signin_dir, "device.lock"))
    assert stored(keyring) is None
    assert lines(proc)[-1] == PREFIX + step + ": bad-reply\n"
    # The app is still running and answering.
    assert invoke(platform, "velka_signin_state") == {"signed_in": False}


def keyring_daemons():
    return [pid for pid, name in harness.descendants(1) if name.startswith("gnome-keyring-d")]


@pytest.fixture
def stopped_keyring(keyring):
    """The session's keyring daemon, stopped (SIGSTOP) for the test and continued afterwards."""
    pids = keyring_daemons()
    assert pids, "no keyring daemon in the sandbox"
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        for pid in pids:
            os.kill(pid, signal.SIGCONT)


# The secret-store bound (3 s a call) with room for a loaded machine.
STORE_BOUND = 5


def test_a_stopped_keyring_does_not_hold_back_the_window(app, platform, keyring, stopped_keyring):
    started = time.monotonic()
    proc = app(timeout=STORE_BOUND + 20)
    assert lines(proc) == [PREFIX + "start: own sign-in (no-vault)\n"]
    assert not os.path.exists(os.path.join(proc.signin_dir, "device.lock"))
    asked = time.monotonic()
    assert invoke(platform, "velka_signin_state", timeout=STORE_BOUND + 5) == {"signed_in": False}
    assert time.monotonic() - asked < STORE_BOUND
    # The window is not frozen: an inline command answers at once.
    asked = time.monotonic()
    invoke(platform, "velka_app_ready")
    assert time.monotonic() - asked < 1
    assert time.monotonic() - started < 3 * STORE_BOUND + 15


# switch, its status, its line, the stream of the line
STOPPED_SWITCHES = [
    pytest.param("--velka-signin-state", 0, "shared sign-in: signed out\n", "stdout", id="state"),
    pytest.param("--velka-signout", 2, "shared sign-in: sign-out failed (no-vault)\n", "stderr", id="signout"),
]


@pytest.mark.parametrize("switch, status, line, stream", STOPPED_SWITCHES)
def test_a_stopped_keyring_bounds_the_switches(keyring, stopped_keyring, switch, status, line, stream):
    started = time.monotonic()
    out = harness.run_cli([switch], timeout=STORE_BOUND + 10)
    assert time.monotonic() - started < STORE_BOUND
    assert out.returncode == status
    assert getattr(out, stream) == line


def test_a_stopped_keyring_makes_mint_no_vault(app, platform, keyring):
    proc = app()
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    platform.reply("/api/sso/client-session", json=SESSION)
    pids = keyring_daemons()
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        with pytest.raises(PageError) as failed:
            invoke(platform, "velka_signin_mint", {"access": ACCESS}, timeout=STORE_BOUND + 10)
        assert failed.value.message == "no-vault"
        assert time.monotonic() - started < STORE_BOUND
    finally:
        for pid in pids:
            os.kill(pid, signal.SIGCONT)
    assert not os.path.exists(os.path.join(proc.signin_dir, "device.lock"))
    assert lines(proc)[-1] == PREFIX + "mint: no-vault\n"


def secret_sessions_opened(action):
    """Runs `action` while watching the session bus; gives how many Secret Service sessions were opened."""
    monitor = subprocess.Popen(["dbus-monitor", "--session",
                                "type='method_call',interface='org.freedesktop.Secret.Service',member='OpenSession'"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        time.sleep(0.5)
        action()
        time.sleep(0.5)
    finally:
        monitor.terminate()
        out, _ = monitor.communicate(timeout=5)
    return out.count("member=OpenSession")


def test_one_secret_service_session_and_one_connection_per_hand_off(app, platform, keyring):
    keyring.store(record())
    platform.reply("/api/auth/refresh", json={"token": ACCESS, "refreshToken": NEW_REFRESH})
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    before = platform.connections()
    started = []
    opened = secret_sessions_opened(
        lambda: started.append(app(pred=lambda h: h["href"].startswith("https://app.velka.ir/api/sso/session"))))
    assert lines(started[0]) == [PREFIX + "start: shared session \u2192 ticket hand-off\n"]
    assert opened == 1
    # The hand-off's own connection; the window's page loads come after it.
    refresh, = platform.requests("/api/auth/refresh")
    ticket, = platform.requests("/api/sso/ticket")
    assert refresh.connection == ticket.connection == before + 1


@pytest.mark.skipif(not os.path.exists(PROBE), reason="signin-probe not built")
@pytest.mark.parametrize("operation", [["vault-load"], ["vault-store", record()], ["vault-delete"], ["signout"]],
                         ids=["load", "store", "delete", "signout"])
def test_a_stopped_keyring_fails_each_operation_within_the_bound(keyring, stopped_keyring, operation):
    env = harness.make_env(harness.Dirs())
    stdout, stderr, status, wall, _ = run_measured([PROBE] + operation, env, timeout=STORE_BOUND + 30)
    assert status == 0, stderr
    result = json.loads(stdout.strip().splitlines()[-1])
    assert result["result"] == "error"
    if operation == ["signout"]:
        assert result["error"] == "no-vault"
    assert wall < STORE_BOUND
