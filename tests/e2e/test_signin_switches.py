"""The command-line switches --velka-signin-state and --velka-signout."""
import os
import subprocess
import time

import harness
from appcore import descendants
from test_signin_common import OLD_REFRESH, fresh_dirs, hold_lock, record, signin_dir, stored


def thread_names(pid):
    names = []
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
            names.append(f.read().strip())
    return names


def test_state_answers_signed_in_or_out(run_cli, keyring):
    done = run_cli(["--velka-signin-state"])
    assert (done.returncode, done.stdout, done.stderr) == (0, "shared sign-in: signed out\n", "")
    keyring.store(record())
    done = run_cli(["--velka-signin-state"])
    assert (done.returncode, done.stdout, done.stderr) == (0, "shared sign-in: signed in\n", "")
    keyring.store('{"v":1,"user_id":"u 1","refresh_token":"%s"}' % OLD_REFRESH)
    assert run_cli(["--velka-signin-state"]).stdout == "shared sign-in: signed out\n"


def test_both_switches_only_answer_the_state(run_cli, keyring, platform):
    keyring.store(record())
    done = run_cli(["--velka-signout", "--velka-signin-state"])
    assert (done.returncode, done.stdout, done.stderr) == (0, "shared sign-in: signed in\n", "")
    assert stored(keyring)["refresh_token"] == OLD_REFRESH
    assert platform.requests() == []


def test_sign_out_removes_the_record_and_writes_a_stamp(run_cli, keyring, platform):
    keyring.store(record())
    like = fresh_dirs()
    done = run_cli(["--velka-signout"], like=like)
    assert (done.returncode, done.stdout, done.stderr) == (0, "shared sign-in: signed out (record removed)\n", "")
    assert keyring.lookup() is None
    logout, = platform.requests("/api/auth/logout")
    assert logout.body == b'{"everywhere":true,"refreshToken":"%s"}' % OLD_REFRESH.encode()
    with open(os.path.join(signin_dir(like), "signed-out-at")) as f:
        first = int(f.read())
    assert first > 0

    done = run_cli(["--velka-signout"], like=like)
    assert (done.returncode, done.stdout) == (0, "shared sign-in: signed out (no record)\n")
    with open(os.path.join(signin_dir(like), "signed-out-at")) as f:
        assert int(f.read()) > first
    assert len(platform.requests("/api/auth/logout")) == 1


def test_a_switch_after_an_address_still_signs_out_and_opens_no_window(run_cli, keyring, platform):
    keyring.store(record())
    done = run_cli(["https://app.velka.ir/app/dbconsole", "--velka-signout"])
    assert (done.returncode, done.stdout) == (0, "shared sign-in: signed out (record removed)\n")
    assert platform.pages() == []


def test_switches_ignore_the_shared_sign_in_switch(run_cli, keyring):
    keyring.store(record())
    off = {"VELKA_SHARED_SIGNIN": "0"}
    assert run_cli(["--velka-signin-state"], env=off).stdout == "shared sign-in: signed in\n"
    assert run_cli(["--velka-signout"], env=off).stdout == "shared sign-in: signed out (record removed)\n"
    assert keyring.lookup() is None


def test_without_a_secret_service(run_cli, no_secret_service_env):
    done = run_cli(["--velka-signin-state"], env=no_secret_service_env)
    assert (done.returncode, done.stdout) == (0, "shared sign-in: signed out\n")
    done = run_cli(["--velka-signout"], env=no_secret_service_env)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", "shared sign-in: sign-out failed (no-vault)\n")


def test_busy_sign_out_fails_with_status_two_without_window_thread_or_web_engine(keyring, platform):
    keyring.store(record())
    like = fresh_dirs()
    hold_lock(like)
    env = harness.make_env(like.dirs)
    started = time.time()
    proc = subprocess.Popen([harness.APP, "--velka-signout"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        time.sleep(1.0)
        assert proc.poll() is None
        threads = thread_names(proc.pid)
        helpers = descendants(proc.pid)
        owner = harness.AppProcess.__new__(harness.AppProcess)
        owner.pid = proc.pid
        windows = owner.window_ids()
        out, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (proc.returncode, out, err) == (2, "", "shared sign-in: sign-out failed (busy)\n")
    assert time.time() - started >= 2.9
    # Loading the web engine's library starts its allocator's scavenger thread before main();
    # beyond that one, no thread: no event loop, no task runtime, no bus connection.
    assert len(threads) <= 2, threads
    assert not [name for name in threads if name.startswith(("gmain", "gdbus", "pool", "WebKit"))]
    # No web engine: no WebKit helper process was started.
    assert helpers == []
    assert windows == []
    assert stored(keyring)["refresh_token"] == OLD_REFRESH
    assert platform.requests() == []
