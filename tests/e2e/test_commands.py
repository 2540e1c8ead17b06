"""Page commands of the application core: dispatch, capability, own-page check, gate, ready and
the second application window."""
import pytest

from appcore import NO_SIGNIN, PANEL_ADDRESS, descendants, screenshot, wait_for
from conftest import PageError

OWN_PAGE_COMMANDS = {
    "velka_gate_open": "gate: not the application's own page",
    "velka_gate_show": "gate: not the application's own page",
    "velka_app_ready": "ready: not the application's own page",
}


def invoke(platform, name, args=None, page=None):
    return platform.eval("return await __SHELL__.invoke(%r, %s)" % (name, _js(args or {})), page=page)


def refusal(platform, name, args=None, page=None):
    with pytest.raises(PageError) as caught:
        invoke(platform, name, args, page)
    return caught.value.message


def _js(value):
    import json
    return json.dumps(value)


def go(platform, address, host):
    last = platform.pages()[-1]
    platform.eval("setTimeout(() => { location.href = %r }, 50); return null" % address)
    return platform.wait_page(lambda h: h["host"] == host, after=last)


def test_gate_and_ready_from_the_own_page(app, platform):
    proc = app(env=NO_SIGNIN)
    for name in OWN_PAGE_COMMANDS:
        assert invoke(platform, name) is None
    # Any path or query of the panel's host in the main window passes.
    go(platform, "https://app.velka.ir/elsewhere?q=1", "app.velka.ir")
    for name in OWN_PAGE_COMMANDS:
        assert invoke(platform, name) is None
    screenshot(proc, "main-window-own-page")


def test_own_page_refusals_by_origin(app, platform):
    app(env=NO_SIGNIN)
    # Granted origins that are not the panel's host reach the command, which refuses.
    for address, host in (("https://play.velka.ir/", "play.velka.ir"),
                          ("https://a.b.velka.ir/", "a.b.velka.ir"),
                          ("https://\u0430pp.velka.ir/", "xn--pp-6kc.velka.ir")):
        go(platform, address, host)
        for name, text in OWN_PAGE_COMMANDS.items():
            assert refusal(platform, name) == text, (host, name)
    # Origins outside the capability never reach the command.
    for address, host in (("http://app.velka.ir/app/dbconsole", "app.velka.ir"),
                          ("https://velka.ir/", "velka.ir"),
                          ("https://evil.example/", "evil.example")):
        go(platform, address, host)
        for name in OWN_PAGE_COMMANDS:
            assert refusal(platform, name) == "Command %s not allowed by ACL" % name, (address, name)


def test_gate_and_ready_refused_in_another_window(app, platform):
    app(env=NO_SIGNIN)
    main = platform.pages()[-1]
    assert invoke(platform, "velka_open_window",
                  {"url": "https://app.velka.ir/app/dbconsole?second=1", "label": "velka-battle-7"}) is None
    second = platform.wait_page(lambda h: "second=1" in h["href"], after=main)
    for name, text in OWN_PAGE_COMMANDS.items():
        assert refusal(platform, name, page=second) == text
    # The main window is still its own page.
    assert invoke(platform, "velka_app_ready", page=main) is None


def test_permission_only_names_pass_the_capability_and_are_not_found(app, platform):
    app(env=NO_SIGNIN)
    for name in ("tavo_devtools", "tavo_private_window", "tavo_set_options"):
        text = refusal(platform, name)
        assert name in text
        assert "not allowed by ACL" not in text
    # Names outside the table and the capability are stopped by the capability.
    assert refusal(platform, "velka_gate_open ") == "Command velka_gate_open  not allowed by ACL"


def test_open_app_window_starts_a_second_instance_at_the_serialised_address(app, platform):
    proc = app(env=NO_SIGNIN)
    first = platform.pages()[-1]
    assert invoke(platform, "velka_open_app_window",
                  {"url": "HTTPS://APP.VELKA.IR/app/dbconsole?x=1"}) is None
    hello = platform.wait_page(lambda h: h["href"] != first["href"], after=first, timeout=30)
    assert hello["href"] == "https://app.velka.ir/app/dbconsole?x=1"
    assert hello["panel_url"] == "https://app.velka.ir/app/dbconsole?x=1"
    children = wait_for(lambda: [pid for pid, name in descendants(proc.pid) if name == "velka-dbconsole"],
                        what="the second instance")
    with open("/proc/%d/cmdline" % children[0], "rb") as f:
        argv = f.read().split(b"\0")[:-1]
    assert argv[1:] == [b"https://app.velka.ir/app/dbconsole?x=1"]
    # The first instance stays as it was.
    assert invoke(platform, "velka_app_ready", page=first) is None


@pytest.mark.parametrize("url, text", [
    ("http://app.velka.ir/app/dbconsole", "foreign host refused"),
    ("https://a.b.velka.ir/app/dbconsole", "foreign host refused"),
    ("https://evil.example/", "foreign host refused"),
    ("https://\u0430pp.velka.ir/app/dbconsole", "foreign host refused"),
    ("https://app.velka.ir%00\u00e9/app/dbconsole", "bad address"),
    ("/app/dbconsole", "bad address"),
])
def test_open_app_window_refusals_start_nothing(app, platform, url, text):
    proc = app(env=NO_SIGNIN)
    assert refusal(platform, "velka_open_app_window", {"url": url}) == text
    assert not [pid for pid, name in descendants(proc.pid) if name == "velka-dbconsole"]
    assert len(platform.pages()) == 1


def test_open_app_window_argument_error(app, platform):
    app(env=NO_SIGNIN)
    text = refusal(platform, "velka_open_app_window", {"url": 7})
    assert "url" in text and "velka_open_app_window" in text
