"""The shared sign-in library against the real keyring, the real file system and the TLS stand-in platform,
driven one call at a time through the signin-probe program."""
import json
import os
import subprocess
import time

import pytest

import harness

PROBE = os.path.join(os.environ.get("BUILD_DIR", ""), "signin-probe")
TOKEN = "rt-abcdefghijklmnop+/=~"
RECORD = '{"v":1,"user_id":"user-7","refresh_token":"%s","updated_at":1700000000000}' % TOKEN

pytestmark = pytest.mark.skipif(not os.path.exists(PROBE), reason="signin-probe not built")


@pytest.fixture
def probe_env():
    return harness.make_env(harness.Dirs())


def probe(env, *args, timeout=40):
    start = time.monotonic()
    out = subprocess.run([PROBE] + list(args), env=env, capture_output=True, text=True, timeout=timeout)
    elapsed = time.monotonic() - start
    assert out.returncode == 0, out.stderr
    result = json.loads(out.stdout.strip().splitlines()[-1])
    result["wall"] = elapsed
    return result


def signin_dir(env):
    return harness.signin_dir_for(env["HOME"], env["XDG_RUNTIME_DIR"])


def stamp_of(env):
    path = os.path.join(signin_dir(env), "signed-out-at")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


# ---- secret store -------------------------------------------------------------------------------

def test_vault_load_store_delete_cycle(keyring, probe_env):
    assert probe(probe_env, "vault-load")["result"] == "none"
    assert probe(probe_env, "vault-delete")["result"] == "ok"

    first = RECORD.replace("user-7", "first")
    assert probe(probe_env, "vault-store", first)["result"] == "ok"
    assert probe(probe_env, "vault-store", RECORD)["result"] == "ok"
    assert keyring.count() == 1
    assert keyring.lookup() == RECORD
    loaded = probe(probe_env, "vault-load")
    assert loaded["result"] == "record"
    assert loaded["record"] == {"v": 1, "user_id": "user-7", "refresh_token": TOKEN,
                                "updated_at": 1700000000000}

    assert probe(probe_env, "vault-delete")["result"] == "ok"
    assert keyring.count() == 0
    assert probe(probe_env, "vault-delete")["result"] == "ok"


def test_vault_reads_item_written_by_secret_tool(keyring, probe_env):
    keyring.store('[1,"other-app","%s"]' % TOKEN)
    loaded = probe(probe_env, "vault-load")
    assert loaded["result"] == "record"
    assert loaded["record"]["user_id"] == "other-app"
    assert loaded["record"]["updated_at"] == 0
    # Replacing keeps the one existing item rather than adding a second.
    assert probe(probe_env, "vault-store", RECORD)["result"] == "ok"
    assert keyring.count() == 1
    assert keyring.lookup() == RECORD


@pytest.mark.parametrize("secret", [
    "{}",
    '{"v":2,"user_id":"u","refresh_token":"%s"}' % TOKEN,
    '{"v":1,"user_id":"u","user_id":"u","refresh_token":"%s"}' % TOKEN,
    "not json",
])
def test_invalid_secret_is_no_record_and_stays(keyring, probe_env, secret):
    keyring.store(secret)
    assert probe(probe_env, "vault-load")["result"] == "none"
    assert keyring.lookup() == secret
    assert keyring.count() == 1


def test_two_matching_items_are_a_failure(keyring, probe_env):
    keyring.store(RECORD)
    # A second item with the same identifying attributes but one more attribute.
    subprocess.run(["secret-tool", "store", "--label=dup"] + harness.SERVICE_ATTRS + ["extra", "1"],
                   input=RECORD, text=True, check=True, timeout=20)
    assert keyring.count() == 2
    assert probe(probe_env, "vault-load")["result"] == "error"
    assert probe(probe_env, "vault-store", RECORD)["result"] == "error"
    assert probe(probe_env, "vault-delete")["result"] == "error"
    assert keyring.count() == 2


def test_no_secret_service_fails_every_operation(keyring, probe_env, no_secret_service_env, platform):
    env = dict(probe_env, **no_secret_service_env)
    for args in (["vault-load"], ["vault-store", RECORD], ["vault-delete"]):
        result = probe(env, *args, timeout=60)
        assert result["result"] == "error", args
        assert result["error"]
    out = probe(env, "signout", timeout=60)
    assert out["result"] == "error" and out["error"] == "no-vault"
    assert platform.requests("/api/auth/logout") == []
    assert stamp_of(env) is None
    assert not os.path.exists(os.path.join(signin_dir(env), "device.lock"))


PLAIN_SERVICE = os.path.join(os.environ.get("BUILD_DIR", ""), "plain-secret-service")


@pytest.mark.skipif(not os.path.exists(PLAIN_SERVICE), reason="plain-secret-service not built")
def test_store_without_an_encrypted_session_is_a_failure(probe_env):
    # The provider holds no items, so only the session decides: a plain one must not be used.
    bus = harness.EmptyBus()
    env = dict(probe_env, DBUS_SESSION_BUS_ADDRESS=bus.address)
    service = subprocess.Popen([PLAIN_SERVICE], env=env, stdout=subprocess.PIPE, text=True)
    try:
        assert service.stdout.readline().strip() == "ready"
        for args in (["vault-load"], ["vault-delete"]):
            result = probe(env, *args)
            assert result["result"] == "error", args
            assert "encrypted" in result["error"]
    finally:
        service.terminate()
        service.wait(5)
        bus.stop()


# ---- HTTP client ----------------------------------------------------------------------------------

def test_refresh_request_and_reply(platform, probe_env):
    platform.reply("/api/auth/refresh", json={"token": "acc\u00e9ss", "refreshToken": "new-rt", "x": 1})
    out = probe(probe_env, "refresh", TOKEN)
    assert out["result"] == "ok"
    assert out["access_token"] == "acc\u00e9ss" and out["refresh_token"] == "new-rt"
    (req,) = platform.requests("/api/auth/refresh")
    assert req.method == "POST" and req.host == "app.velka.ir"
    assert req.body == ('{"refreshToken":"%s"}' % TOKEN).encode()
    assert req.headers["content-type"] == "application/json"
    assert req.headers["user-agent"] == "VelkaDesktop-Signin/0.1.0"
    assert "authorization" not in req.headers


def test_ticket_sends_bearer_header(platform, probe_env):
    platform.reply("/api/sso/ticket", json={"ticket": "t" * 16})
    out = probe(probe_env, "ticket", "access-123")
    assert out == dict(out, result="ok", ticket="t" * 16)
    (req,) = platform.requests("/api/sso/ticket")
    assert req.headers["authorization"] == "Bearer access-123"
    assert req.body == b'{"panel":"tavo-desktop"}'


def test_ticket_with_control_character_is_not_sent(platform, probe_env):
    platform.reply("/api/sso/ticket", json={"ticket": "t" * 16})
    out = probe(probe_env, "ticket", "access\r\nX-Evil: 1")
    assert out["result"] == "error" and out["error"] == "unavailable"
    assert platform.requests("/api/sso/ticket") == []


def test_client_session_and_logout_bodies(platform, probe_env):
    platform.reply("/api/sso/client-session", json={"user": {"id": "u-1"}, "token": "", "refreshToken": "r"})
    out = probe(probe_env, "client-session", "ticket+/=0123456789")
    assert (out["result"], out["user_id"], out["access_token"], out["refresh_token"]) == ("ok", "u-1", "", "r")
    assert platform.requests("/api/sso/client-session")[0].body == b'{"ticket":"ticket+/=0123456789"}'

    platform.reply("/api/auth/logout", status=500, body="nope")
    assert probe(probe_env, "logout", 'tok"\\en')["result"] == "ok"
    (req,) = platform.requests("/api/auth/logout")
    assert req.body == b'{"everywhere":true,"refreshToken":"tok\\"\\\\en"}'


@pytest.mark.parametrize("status,body,expected", [
    (200, '{"token":"a","refreshToken":"b"}', "ok"),
    (201, '  {"token":"a","refreshToken":"b"}\n', "ok"),
    (200, "ok", "bad-reply"),
    (200, "", "bad-reply"),
    (200, '{"token":"a"}', "bad-reply"),
    (200, '{"token":"a","refreshToken":7}', "bad-reply"),
    (200, '[{"token":"a","refreshToken":"b"}]', "bad-reply"),
    (200, '{"token":"a","refreshToken":"b"} x', "bad-reply"),
    (200, '\ufeff{"token":"a","refreshToken":"b"}', "bad-reply"),  # a byte order mark is not white space
    (401, '{"token":"a","refreshToken":"b"}', "refused"),
    (403, "", "refused"),
    (404, '{"token":"a","refreshToken":"b"}', "unavailable"),
    (500, "", "unavailable"),
    (302, "", "unavailable"),
])
def test_refresh_status_classes(platform, probe_env, status, body, expected):
    platform.reply("/api/auth/refresh", status=status, body=body,
                   headers={"Location": "https://app.velka.ir/elsewhere"} if status == 302 else None)
    out = probe(probe_env, "refresh", TOKEN)
    assert out.get("error", out["result"]) == expected


@pytest.mark.parametrize("reply,expected", [
    ({"ticket": "t" * 15}, "bad-reply"),
    ({"ticket": "t" * 16}, "ok"),
    ({"ticket": "\u00e9" * 8}, "ok"),  # 16 bytes of UTF-8
    ({"ticket": 1234567890123456789}, "bad-reply"),
    ({}, "bad-reply"),
])
def test_ticket_reply_rules(platform, probe_env, reply, expected):
    platform.reply("/api/sso/ticket", json=reply)
    out = probe(probe_env, "ticket", "acc")
    assert out.get("error", out["result"]) == expected


@pytest.mark.parametrize("reply,expected", [
    ({"user": {"id": ""}, "token": "a", "refreshToken": "b"}, "bad-reply"),
    ({"user": {"id": 5}, "token": "a", "refreshToken": "b"}, "bad-reply"),
    ({"user": "u", "token": "a", "refreshToken": "b"}, "bad-reply"),
    ({"user": {"id": "u"}, "refreshToken": "b"}, "bad-reply"),
    ({"user": {"id": "u"}, "token": "a"}, "bad-reply"),
])
def test_client_session_reply_rules(platform, probe_env, reply, expected):
    platform.reply("/api/sso/client-session", json=reply)
    out = probe(probe_env, "client-session", "t" * 16)
    assert out.get("error", out["result"]) == expected


def test_rejected_without_waiting_for_body(platform, probe_env):
    platform.reply("/api/auth/refresh", status=401, body="x", body_delay=20)
    out = probe(probe_env, "refresh", TOKEN)
    assert out["error"] == "refused"
    assert out["wall"] < 3


def test_head_timeout_is_eight_seconds(platform, probe_env):
    platform.reply("/api/auth/refresh", json={"token": "a", "refreshToken": "b"}, head_delay=25)
    out = probe(probe_env, "refresh", TOKEN)
    assert out["error"] == "unavailable"
    assert 7.8 <= out["wall"] < 10


def test_body_stall_after_head_is_bad_reply(platform, probe_env):
    platform.reply("/api/auth/refresh", json={"token": "a", "refreshToken": "b"}, head_delay=5, body_delay=25)
    out = probe(probe_env, "refresh", TOKEN)
    assert out["error"] == "bad-reply"
    # 5 s to the head, then 8 s for the body: more than the head time-out alone.
    assert 12.8 <= out["wall"] < 15


def test_logout_waits_for_head_only(platform, probe_env):
    platform.reply("/api/auth/logout", status=200, body="{}", body_delay=20)
    out = probe(probe_env, "logout", TOKEN)
    assert out["result"] == "ok"
    assert out["wall"] < 3


def test_platform_down_is_unavailable(platform, probe_env):
    platform.stop()
    for args in (["refresh", TOKEN], ["ticket", "acc"], ["client-session", "t" * 16]):
        out = probe(probe_env, *args)
        assert out["error"] == "unavailable", args
        assert out["wall"] < 9
    out = probe(probe_env, "logout", TOKEN)
    assert out["result"] == "ok"


# ---- sign-out everywhere ----------------------------------------------------------------------------

def test_signout_with_record(keyring, platform, probe_env):
    platform.reply("/api/auth/logout", json={})
    keyring.store(RECORD)
    before = int(time.time() * 1000)
    out = probe(probe_env, "signout")
    assert out == dict(out, result="ok", found=True)
    (req,) = platform.requests("/api/auth/logout")
    assert req.body == ('{"everywhere":true,"refreshToken":"%s"}' % TOKEN).encode()
    assert keyring.count() == 0
    stamp = stamp_of(probe_env)
    assert stamp.endswith("\n") and int(stamp) >= before
    st = os.stat(signin_dir(probe_env))
    assert st.st_mode & 0o777 == 0o700
    assert os.listdir(signin_dir(probe_env)) == ["signed-out-at"]


def test_signout_without_record(keyring, platform, probe_env):
    out = probe(probe_env, "signout")
    assert out == dict(out, result="ok", found=False)
    assert platform.requests("/api/auth/logout") == []
    assert stamp_of(probe_env) is not None


def test_signout_with_invalid_secret(keyring, platform, probe_env):
    keyring.store('{"v":2}')
    out = probe(probe_env, "signout")
    assert out == dict(out, result="ok", found=False)
    assert platform.requests("/api/auth/logout") == []
    assert keyring.count() == 0
    assert stamp_of(probe_env) is not None


def test_signout_with_platform_down(keyring, platform, probe_env):
    platform.stop()
    keyring.store(RECORD)
    out = probe(probe_env, "signout")
    assert out == dict(out, result="ok", found=True)
    assert keyring.count() == 0
    assert stamp_of(probe_env) is not None


def test_signout_stamps_always_increase(keyring, platform, probe_env):
    os.makedirs(signin_dir(probe_env), mode=0o700)
    future = int(time.time() * 1000) + 3600 * 1000
    with open(os.path.join(signin_dir(probe_env), "signed-out-at"), "w") as f:
        f.write("%d\n" % future)
    probe(probe_env, "signout")
    assert stamp_of(probe_env) == "%d\n" % (future + 1)
    probe(probe_env, "signout")
    assert stamp_of(probe_env) == "%d\n" % (future + 2)
    assert probe(probe_env, "stamp")["stamp"] == future + 2


def test_signout_busy_while_another_process_holds_lock(keyring, platform, probe_env):
    keyring.store(RECORD)
    holder = subprocess.Popen([PROBE, "lock", "6000"], env=probe_env, stdout=subprocess.PIPE, text=True)
    try:
        assert json.loads(holder.stdout.readline())["result"] == "held"
        out = probe(probe_env, "signout")
        assert out["error"] == "busy"
        assert 2.9 <= out["wall"] < 4.5
        assert keyring.lookup() == RECORD
        assert stamp_of(probe_env) is None
        assert platform.requests("/api/auth/logout") == []
    finally:
        holder.wait(15)
    assert probe(probe_env, "signout")["found"] is True


def test_signout_refuses_planted_symlink_directory(keyring, platform, tmp_path):
    # Without XDG_RUNTIME_DIR the directory lies in the shared temporary directory, under a predictable name.
    env = harness.make_env(harness.Dirs(), {"XDG_RUNTIME_DIR": None})
    target = tmp_path / "elsewhere"
    target.mkdir()
    planted = harness.signin_dir_for(env["HOME"], env["TMPDIR"])
    os.symlink(target, planted)
    keyring.store(RECORD)
    out = probe(env, "signout")
    assert out["error"] == "busy"
    assert os.listdir(target) == []
    assert keyring.lookup() == RECORD
