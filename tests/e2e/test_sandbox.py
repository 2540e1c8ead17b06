"""The sandbox itself: names, trust, isolation and the keyring that every other test relies on."""
import socket
import subprocess


def test_platform_names_resolve_to_loopback_and_tls_is_trusted(platform):
    platform.reply("/api/ping", json={"ok": True})
    for host in ("app.velka.ir", "play.velka.ir", "a.b.velka.ir", "velka.ir", "evil.example"):
        assert socket.gethostbyname(host) == "127.0.0.1"
        out = subprocess.run(["curl", "-sS", "--fail", "-X", "POST", "https://%s/api/ping" % host],
                             capture_output=True, text=True, timeout=20)
        assert out.returncode == 0, out.stderr
        assert out.stdout == '{"ok": true}'
    assert [r.host for r in platform.requests("/api/ping")] == [
        "app.velka.ir", "play.velka.ir", "a.b.velka.ir", "velka.ir", "evil.example"]


def test_no_route_off_the_machine():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(2)
    try:
        assert s.connect_ex(("192.0.2.1", 443)) != 0
    finally:
        s.close()


def test_keyring_is_unlocked_and_private(keyring):
    assert keyring.lookup() is None
    keyring.store('{"v":1}')
    assert keyring.lookup() == '{"v":1}'
    assert keyring.count() == 1
