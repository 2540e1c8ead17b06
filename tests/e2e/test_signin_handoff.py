"""Start-up hand-off: a stored shared record signs the panel in through a one-time ticket;
every other case opens the start address and names its reason on standard error."""
import os
import time

import pytest

from test_signin_common import (ACCESS, NEW_REFRESH, OLD_REFRESH, PANEL_ADDRESS, PREFIX, TICKET,
                                assert_no_secret, fresh_dirs, hold_lock, lines, record, signin_dir,
                                stored)

HANDOFF_ADDRESS = ("https://app.velka.ir/api/sso/session?ticket=ticket-0123456789abcdef%2B%2F%3D"
                   "&next=%2Fapp%2Fdbconsole%3Fstandalone%3D1%26sv%3D1.1.0.12")


def script_good_platform(platform):
    platform.reply("/api/auth/refresh", json={"token": ACCESS, "refreshToken": NEW_REFRESH})
    platform.reply("/api/sso/ticket", json={"ticket": TICKET})


def test_stored_record_signs_the_panel_in_through_the_ticket_hand_off(app, platform, keyring):
    keyring.store(record())
    script_good_platform(platform)
    started_ms = int(time.time() * 1000)
    proc = app(pred=lambda h: h["href"].startswith("https://app.velka.ir/api/sso/session"))

    assert proc.hello["href"] == HANDOFF_ADDRESS
    # The page globals still name the start address, not the hand-off.
    assert proc.hello["panel_url"] == PANEL_ADDRESS

    refresh, = platform.requests("/api/auth/refresh")
    assert refresh.method == "POST" and refresh.host == "app.velka.ir"
    assert refresh.json() == {"refreshToken": OLD_REFRESH}
    ticket, = platform.requests("/api/sso/ticket")
    assert ticket.headers["authorization"] == "Bearer " + ACCESS
    assert ticket.json() == {"panel": "tavo-desktop"}
    # Both requests go over one connection (one TCP and TLS set-up).
    assert refresh.connection == ticket.connection

    renewed = stored(keyring)
    assert renewed["v"] == 1 and renewed["user_id"] == "u1" and renewed["refresh_token"] == NEW_REFRESH
    assert renewed["updated_at"] >= started_ms
    assert lines(proc) == [PREFIX + "start: shared session \u2192 ticket hand-off\n"]
    assert not os.path.exists(os.path.join(proc.signin_dir, "device.lock"))
    assert_no_secret(proc.stderr() + proc.stdout(), ACCESS, TICKET, OLD_REFRESH, NEW_REFRESH)


def _no_record(platform, keyring):
    pass


def _refresh_refused(platform, keyring):
    keyring.store(record())
    platform.reply("/api/auth/refresh", status=401, json={"error": "expired"})


def _ticket_refused(platform, keyring):
    keyring.store(record())
    script_good_platform(platform)
    platform.reply("/api/sso/ticket", status=403)


def _short_refresh_token(platform, keyring):
    keyring.store(record())
    script_good_platform(platform)
    platform.reply("/api/auth/refresh", json={"token": ACCESS, "refreshToken": "x" * 15})


def _unreadable_record(platform, keyring):
    keyring.store('{"v":2,"user_id":"u1","refresh_token":"%s"}' % OLD_REFRESH)


# case, reason, requests made, what the secret store holds afterwards (None: nothing)
FALLBACKS = [
    (_no_record, "no-record", [], None),
    (_unreadable_record, "no-record", [], '{"v":2,"user_id":"u1","refresh_token":"%s"}' % OLD_REFRESH),
    (_refresh_refused, "refused", ["/api/auth/refresh"], None),
    (_ticket_refused, "refused", ["/api/auth/refresh", "/api/sso/ticket"], None),
    (_short_refresh_token, "no-vault", ["/api/auth/refresh"], OLD_REFRESH),
]


@pytest.mark.parametrize("prepare, reason, calls, left", FALLBACKS, ids=[f[0].__name__[1:] for f in FALLBACKS])
def test_fall_back_to_own_sign_in(app, platform, keyring, prepare, reason, calls, left):
    prepare(platform, keyring)
    proc = app()
    assert proc.hello["href"] == PANEL_ADDRESS
    assert lines(proc) == [PREFIX + "start: own sign-in (%s)\n" % reason]
    made = [r.path for r in platform.requests() if r.path.startswith("/api/")]
    assert made == calls
    text = keyring.lookup()
    if left is None:
        assert text is None
    elif left.startswith("{"):
        assert text == left
    else:
        assert stored(keyring)["refresh_token"] == left
    # The lock was taken and given back.
    assert os.path.isdir(proc.signin_dir)
    assert not os.path.exists(os.path.join(proc.signin_dir, "device.lock"))
    assert_no_secret(proc.stderr(), ACCESS, OLD_REFRESH, NEW_REFRESH)


def test_platform_down_is_offline_and_keeps_the_token(app, platform, keyring):
    keyring.store(record())
    platform.stop()
    proc = app(wait=False)
    proc.wait_stderr(r"start: ")
    assert lines(proc) == [PREFIX + "start: own sign-in (offline)\n"]
    assert stored(keyring)["refresh_token"] == OLD_REFRESH


def test_ticket_timing_out_is_offline_and_keeps_the_renewed_token(app, platform, keyring):
    keyring.store(record())
    script_good_platform(platform)
    platform.reply("/api/sso/ticket", json={"ticket": TICKET}, head_delay=10)
    started = time.time()
    proc = app(timeout=40)
    assert proc.hello["href"] == PANEL_ADDRESS
    assert 7.5 < time.time() - started
    assert lines(proc) == [PREFIX + "start: own sign-in (offline)\n"]
    assert stored(keyring)["refresh_token"] == NEW_REFRESH


def test_foreign_lock_held_makes_it_busy_after_three_seconds(app, platform, keyring):
    keyring.store(record())
    script_good_platform(platform)
    like = fresh_dirs()
    lock = hold_lock(like)
    stamp = os.path.join(signin_dir(like), "signed-out-at")
    with open(stamp, "w") as f:
        f.write("%d\n" % (int(time.time() * 1000) - 60000))
    started = time.time()
    proc = app(like=like)
    assert proc.hello["href"] == PANEL_ADDRESS
    assert time.time() - started >= 2.9
    assert lines(proc) == [PREFIX + "start: own sign-in (busy)\n"]
    assert platform.requests("/api/auth/refresh") == []
    assert stored(keyring)["refresh_token"] == OLD_REFRESH
    assert os.path.exists(lock)
    # The older stamp was taken over: the watch does not clear the new window.
    time.sleep(2)
    assert lines(proc) == [PREFIX + "start: own sign-in (busy)\n"]


def test_switched_off_opens_the_start_address_and_touches_nothing(app, platform, keyring):
    keyring.store(record())
    script_good_platform(platform)
    proc = app(env={"VELKA_SHARED_SIGNIN": " 0\n"})
    assert proc.hello["href"] == PANEL_ADDRESS
    assert lines(proc) == [PREFIX + "start: off\n"]
    assert [r for r in platform.requests() if r.path.startswith("/api/")] == []
    assert not os.path.exists(proc.signin_dir)
    assert stored(keyring)["refresh_token"] == OLD_REFRESH
