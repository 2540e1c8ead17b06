"""The main web view's media settings and permission policy: granted only on the start address's host."""
import pytest

from appcore import NO_SIGNIN, PANEL_ADDRESS

USER_MEDIA = """
try {
  const stream = await navigator.mediaDevices.getUserMedia({video: true, audio: true});
  const kinds = stream.getTracks().map(t => t.kind).sort();
  stream.getTracks().forEach(t => t.stop());
  return kinds;
} catch (e) { return e.name; }
"""
LOCATION = """
return await new Promise(done => navigator.geolocation.getCurrentPosition(
  () => done("position"), e => done(e.code === e.PERMISSION_DENIED ? "denied" : "granted"),
  {timeout: 4000}));
"""
NOTIFICATION = "return await Notification.requestPermission()"


def go(platform, address, host):
    last = platform.pages()[-1]
    platform.eval("setTimeout(() => { location.href = %r }, 50); return null" % address)
    return platform.wait_page(lambda h: h["host"] == host, after=last)


def test_camera_microphone_and_location_granted_on_the_panel_host_only(app, platform):
    app(env=NO_SIGNIN)
    assert platform.eval(USER_MEDIA) == ["audio", "video"]
    assert platform.eval(LOCATION) in ("position", "granted")
    assert platform.eval(NOTIFICATION) == "denied"

    # Another port of the same host counts as the same host.
    go(platform, "https://app.velka.ir:8443/app/other", "app.velka.ir:8443")
    assert platform.eval(USER_MEDIA) == ["audio", "video"]

    for address, host in (("https://play.velka.ir/x", "play.velka.ir"),
                          ("https://a.b.velka.ir/x", "a.b.velka.ir"),
                          ("https://evil.example/x", "evil.example"),
                          ("https://\u0430pp.velka.ir/x", "xn--pp-6kc.velka.ir")):
        go(platform, address, host)
        assert platform.eval(USER_MEDIA) == "NotAllowedError", host
        assert platform.eval(LOCATION) == "denied", host
        assert platform.eval(NOTIFICATION) == "denied", host


def test_policy_follows_the_start_address_host(app, platform):
    # The start address may carry a port; the host alone decides.
    app(args=["https://app.velka.ir:8443/app/dbconsole"], env=NO_SIGNIN)
    assert platform.eval(USER_MEDIA) == ["audio", "video"]
    go(platform, PANEL_ADDRESS, "app.velka.ir")
    assert platform.eval(USER_MEDIA) == ["audio", "video"]
