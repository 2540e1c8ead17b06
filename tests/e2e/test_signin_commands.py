"""The panel's sign-in commands: state, mint, share, forget and forget-here."""
import os
import time

import pytest

from conftest import PageError
from test_signin_common import (ACCESS, OLD_REFRESH, PANEL_ADDRESS, PREFIX, SIGNED_OUT_ELSEWHERE,
                                TICKET, assert_no_secret, hold_lock, invoke, lines, record, stored)

SESSION_REFRESH = "refresh-from-session-0003"
SESSION = {"user": {"id": "u7"}, "token": "session-access-xyz", "refreshToken": SESSION_REFRESH}
OFF = {"VELKA_SHARED_SIGNIN": "0"}


def lock_path(proc):
    return os.path.join(proc.signin_dir, "device.lock")


def command_lines(proc):
    return [line for line in lines(proc) if not line.startswith(PREFIX + "start: ")]


def test_state_tells_whether_a_record_is_stored(app, platform, keyring):
    proc = app()
    assert invoke(platform, "velka_signin_state") == {"signed_in": False}
    keyring.store(record())
    assert invoke(platform, "velka_signin_state") == {"signed_in": True}
    keyring.store("{}")
    assert invoke(platform, "velka_signin_state") == {"signed_in": False}
    assert command_lines(proc) == []


def test_state_is_signed_out_with_the_switch_off(app, platform, keyring):
    app(env=OFF)
    keyring.store(record())
    assert invoke(platform, "velka_signin_state") == {"signed_in": False}


def test_mint_turns_the_access_token_into_a_shared_record(app, platform, keyring):
    proc = app()
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    platform.reply("/api/sso/client-session", json=SESSION)
    started_ms = int(time.time() * 1000)
    # White space around the token is sent along.
    assert invoke(platform, "velka_signin_mint", {"access": " " + ACCESS}) is True
    ticket, = platform.requests("/api/sso/ticket")
    assert ticket.headers["authorization"] == "Bearer  " + ACCESS
    session, = platform.requests("/api/sso/client-session")
    assert session.json() == {"ticket": TICKET}
    assert session.connection == ticket.connection
    made = stored(keyring)
    assert (made["v"], made["user_id"], made["refresh_token"]) == (1, "u7", SESSION_REFRESH)
    assert made["updated_at"] >= started_ms
    assert command_lines(proc) == [PREFIX + "mint: shared record written\n"]
    assert not os.path.exists(lock_path(proc))
    assert_no_secret(proc.stderr() + proc.stdout(), ACCESS, TICKET, SESSION_REFRESH, "session-access-xyz")


def test_share_adopts_a_ticket_as_received(app, platform, keyring):
    proc = app()
    platform.reply("/api/sso/client-session", json=SESSION)
    assert invoke(platform, "velka_signin_share", {"ticket": TICKET + " "}) is True
    session, = platform.requests("/api/sso/client-session")
    assert session.json() == {"ticket": TICKET + " "}
    assert platform.requests("/api/sso/ticket") == []
    assert stored(keyring)["refresh_token"] == SESSION_REFRESH
    assert command_lines(proc) == [PREFIX + "adopt: shared record written\n"]


# command, argument, replies scripted as (path, reply arguments), failure text
FAILURES = [
    ("velka_signin_mint", {"access": "   "}, [], "bad-token"),
    ("velka_signin_share", {"ticket": "\t\n "}, [], "bad-ticket"),
    ("velka_signin_mint", {"access": ACCESS}, [("/api/sso/ticket", {"status": 401})], "refused"),
    ("velka_signin_mint", {"access": ACCESS},
     [("/api/sso/ticket", {"json": {"ticket": TICKET}}), ("/api/sso/client-session", {"status": 403})],
     "refused"),
    ("velka_signin_mint", {"access": ACCESS}, [("/api/sso/ticket", {"status": 500})], "unavailable"),
    ("velka_signin_mint", {"access": ACCESS}, [("/api/sso/ticket", {"body": "ok"})], "bad-reply"),
    ("velka_signin_mint", {"access": ACCESS}, [("/api/sso/ticket", {"json": {"ticket": "short"}})],
     "bad-reply"),
    ("velka_signin_share", {"ticket": TICKET}, [("/api/sso/client-session", {"status": 401})], "refused"),
    ("velka_signin_share", {"ticket": TICKET}, [("/api/sso/client-session", {"status": 404})],
     "unavailable"),
    ("velka_signin_share", {"ticket": TICKET},
     [("/api/sso/client-session", {"json": {"user": {"id": ""}, "token": "a", "refreshToken": "b" * 20}})],
     "bad-reply"),
    ("velka_signin_share", {"ticket": TICKET},
     [("/api/sso/client-session", {"json": dict(SESSION, refreshToken="r" * 15)})], "no-vault"),
]


@pytest.mark.parametrize("command, argument, replies, failure", FAILURES)
def test_mint_and_share_failures(app, platform, keyring, command, argument, replies, failure):
    proc = app()
    for path, reply in replies:
        platform.reply(path, **reply)
    with pytest.raises(PageError) as refused:
        invoke(platform, command, argument)
    assert refused.value.message == failure
    step = "mint" if command == "velka_signin_mint" else "adopt"
    assert command_lines(proc) == [PREFIX + step + ": " + failure + "\n"]
    assert keyring.lookup() is None
    assert not os.path.exists(lock_path(proc))
    if failure in ("bad-token", "bad-ticket"):
        assert [r for r in platform.requests() if r.path.startswith("/api/")] == []
    assert_no_secret(proc.stderr(), ACCESS, TICKET)


def test_mint_without_secret_store_is_no_vault(app, platform, no_secret_service_env):
    proc = app(env=no_secret_service_env, timeout=60)
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    platform.reply("/api/sso/client-session", json=SESSION)
    # Without a provider the bus tries to start one and gives up after its activation time-out.
    with pytest.raises(PageError) as refused:
        invoke(platform, "velka_signin_mint", {"access": ACCESS}, timeout=60)
    assert refused.value.message == "no-vault"
    assert command_lines(proc) == [PREFIX + "mint: no-vault\n"]


@pytest.mark.parametrize("command, argument", [
    ("velka_signin_mint", {"access": ACCESS}),
    ("velka_signin_share", {"ticket": TICKET}),
    ("velka_signin_forget", {}),
])
def test_a_foreign_lock_makes_the_tasks_busy(app, platform, keyring, command, argument):
    proc = app()
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})
    platform.reply("/api/sso/client-session", json=SESSION)
    lock = hold_lock(proc)
    started = time.time()
    with pytest.raises(PageError) as refused:
        invoke(platform, command, argument)
    assert refused.value.message == "busy"
    assert time.time() - started >= 2.9
    assert os.path.exists(lock)
    assert [r for r in platform.requests() if r.path.startswith("/api/")] == []
    step = {"velka_signin_mint": "mint", "velka_signin_share": "adopt"}.get(command, "forget")
    assert command_lines(proc) == [PREFIX + step + ": busy\n"]


TOGETHER_JS = """
const started = performance.now();
const since = () => performance.now() - started;
const failure = (e) => (e && e.message !== undefined ? e.message : e);
const tasks = [];
for (let i = 0; i < %d; i++) {
  tasks.push(__SHELL__.invoke("velka_signin_mint", {access: "access-" + i})
    .then((v) => ({value: v, at: since()}), (e) => ({error: failure(e), at: since()})));
}
await new Promise((r) => setTimeout(r, 500));
let t = performance.now();
await __SHELL__.invoke("velka_window_ctl", {op: "maximize"});
const task_command_ms = performance.now() - t;
t = performance.now();
await __SHELL__.invoke("velka_app_ready", {});
const inline_command_ms = performance.now() - t;
return {answers: await Promise.all(tasks), task_command_ms, inline_command_ms};
"""


@pytest.mark.parametrize("together", [2, 3, 4])
def test_sign_in_commands_at_once_each_answer_busy_after_the_lock_wait(app, platform, keyring, together):
    proc = app()
    lock = hold_lock(proc)
    seen = platform.eval(TOGETHER_JS % together, timeout=30)
    for answer in seen["answers"]:
        assert answer.get("error") == "busy"
        # Each waits out its own 3 s at the same time as the others, not one after another.
        assert 2900 <= answer["at"] <= 4500, seen
    # The runtime's workers are not tied up by the waiting commands.
    assert seen["task_command_ms"] < 1000, seen
    assert seen["inline_command_ms"] < 1000, seen
    assert os.path.exists(lock)
    assert command_lines(proc) == [PREFIX + "mint: busy\n"] * together


def test_other_windows_are_answered_no(app, platform, keyring):
    proc = app(env=OFF)
    main_page = proc.hello
    invoke(platform, "velka_open_window", {"url": "https://app.velka.ir/app/other", "label": "velka-battle-x"})
    second = platform.wait_page(lambda h: h["href"] == "https://app.velka.ir/app/other", after=main_page)
    for command, argument in [("velka_signin_state", {}), ("velka_signin_mint", {"access": ACCESS}),
                              ("velka_signin_share", {"ticket": TICKET}), ("velka_signin_forget_here", {})]:
        with pytest.raises(PageError) as refused:
            invoke(platform, command, argument, page=second)
        assert refused.value.message == "no", command
    # Forget makes no own-page check.
    assert invoke(platform, "velka_signin_forget", {}, page=second) is False
    assert command_lines(proc) == []


def test_a_missing_argument_is_the_shells_argument_error(app, platform):
    app()
    for command in ("velka_signin_mint", "velka_signin_share"):
        with pytest.raises(PageError) as refused:
            invoke(platform, command, {})
        assert refused.value.message not in ("no", "bad-token", "bad-ticket", "worker")
        assert refused.value.message


def test_switched_off_mint_share_and_forget_answer_false_quietly(app, platform, keyring):
    proc = app(env=OFF)
    keyring.store(record())
    assert invoke(platform, "velka_signin_mint", {"access": ACCESS}) is False
    assert invoke(platform, "velka_signin_share", {"ticket": TICKET}) is False
    assert invoke(platform, "velka_signin_forget") is False
    assert lines(proc) == [PREFIX + "start: off\n"]
    assert not os.path.exists(proc.signin_dir)
    assert stored(keyring)["refresh_token"] == OLD_REFRESH


def test_forget_signs_out_everywhere(app, platform, keyring):
    proc = app()
    assert invoke(platform, "velka_signin_forget") is False
    assert platform.requests("/api/auth/logout") == []
    # The new stamp reaches this process's own watch, which returns to the sign-in wall.
    reloaded = platform.wait_page(lambda h: h["href"] == PANEL_ADDRESS, after=proc.hello, timeout=5)
    keyring.store(record())
    assert invoke(platform, "velka_signin_forget", page=reloaded) is True
    logout, = platform.requests("/api/auth/logout")
    assert logout.body == b'{"everywhere":true,"refreshToken":"%s"}' % OLD_REFRESH.encode()
    assert keyring.lookup() is None
    platform.wait_page(lambda h: h["href"] == PANEL_ADDRESS, after=reloaded, timeout=5)
    assert command_lines(proc) == [PREFIX + "forget: no record\n", SIGNED_OUT_ELSEWHERE,
                                   PREFIX + "forget: record removed\n", SIGNED_OUT_ELSEWHERE]
    assert_no_secret(proc.stderr(), OLD_REFRESH)


def _set_site_data(platform, page):
    platform.eval("document.cookie = 'k=v; path=/; max-age=3600'; localStorage.setItem('k', 'v');"
                  "return document.cookie", page=page)


def _site_data(platform, page):
    return platform.eval("return [document.cookie, localStorage.getItem('k')]", page=page)


@pytest.mark.parametrize("env, with_record", [(None, True), (None, False), (OFF, True)])
def test_forget_here_clears_this_app_and_reloads_the_panel(app, platform, keyring, env, with_record):
    start = "https://app.velka.ir/app/elsewhere?x=1"
    proc = app(args=[start], env=env)
    first = proc.hello
    assert first["href"] == start
    _set_site_data(platform, first)
    assert _site_data(platform, first) == ["k=v", "v"]
    if with_record:
        keyring.store(record())
    # The answer races the reload it asks for, so the page is not asked to wait for it.
    platform.eval("setTimeout(() => __SHELL__.invoke('velka_signin_forget_here', {}), 300); return null",
                  page=first)
    # The built-in panel address, not the start address.
    reloaded = platform.wait_page(lambda h: h["href"] == PANEL_ADDRESS, after=first)
    assert _site_data(platform, reloaded) == ["", None]
    expected = [PREFIX + "forget: this app clears its cookies now\n"]
    if env is None:
        expected.insert(0, PREFIX + ("forget: record removed\n" if with_record else "forget: no record\n"))
    assert command_lines(proc) == expected
    # The process's own watch does not act again on this sign-out.
    time.sleep(3.5)
    assert SIGNED_OUT_ELSEWHERE not in proc.stderr()
    assert command_lines(proc) == expected
    if env is None:
        assert keyring.lookup() is None
    else:
        assert stored(keyring)["refresh_token"] == OLD_REFRESH


def test_forget_here_busy_changes_nothing(app, platform, keyring):
    proc = app()
    first = proc.hello
    _set_site_data(platform, first)
    hold_lock(proc)
    with pytest.raises(PageError) as refused:
        invoke(platform, "velka_signin_forget_here", page=first)
    assert refused.value.message == "busy"
    assert _site_data(platform, first) == ["k=v", "v"]
    assert platform.pages()[-1]["id"] == first["id"]
    assert command_lines(proc) == [PREFIX + "forget: busy\n"]
