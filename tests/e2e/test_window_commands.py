"""The window commands: sizing, frames, focus and closing of the calling window, and further panel
windows with their labels, titles, sizes and page scripts."""
import json
import re
import subprocess

import pytest

from appcore import NO_SIGNIN, PANEL_ADDRESS, wait_for, window_title
from conftest import PageError

DEFAULT_TITLE = "\u0648\u0644\u06a9\u0627"


def invoke(platform, name, args=None, page=None, timeout=15):
    return platform.eval("return await __SHELL__.invoke(%s, %s)" % (json.dumps(name), json.dumps(args or {})),
                         page=page, timeout=timeout)


def refusal(platform, name, args=None, page=None):
    with pytest.raises(PageError) as caught:
        invoke(platform, name, args, page)
    return caught.value.message


def labels(platform, page=None):
    return invoke(platform, "shell:window.list", page=page)


def open_second(platform, url, **options):
    """Opens a window and gives the hello of its first page."""
    last = platform.pages()[-1]
    main = platform.pages()[0]
    assert invoke(platform, "velka_open_window", dict(url=url, **options), page=main) is None
    return platform.wait_page(lambda h: h["href"] == url, after=last)


def xwindow(proc, title):
    """The X window of the program with this title (decoded from _NET_WM_NAME)."""
    def probe():
        for wid in proc.window_ids():
            if window_title(wid) == title:
                info = proc.window_geometry(wid=wid)
                if info and info["map_state"] == "IsViewable":
                    return info
        return None
    return wait_for(probe, what="window titled %r" % title)


def titles(proc):
    """The titles of the program's mapped windows ("" for a window without a name)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        pid = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True, text=True).stdout
        if not re.search(r"= %d$" % proc.pid, pid.strip()):
            continue
        info = proc.window_geometry(wid=wid)
        if info and info["map_state"] == "IsViewable":
            found.append(window_title(wid) or "")
    return sorted(found)


def settled(probe, expected, what):
    wait_for(lambda: probe() == expected, timeout=10, what=what)
    return probe()


@pytest.mark.parametrize("args, size", [
    ({}, (1280, 800)),
    ({"width": 100, "height": 100}, (320, 240)),
    ({"width": 10000, "height": 10000}, (7680, 4320)),
    ({"height": 500}, (1280, 500)),
    ({"width": 1000, "height": None}, (1000, 800)),
])
def test_size_leaves_maximised_sizes_and_centres(app, platform, args, size):
    # A second window: the main window keeps its own minimum of 480 by 360.
    proc = app(env=NO_SIGNIN)
    page = open_second(platform, "https://app.velka.ir/app/dbconsole?sized=1", label="velka-battle-s",
                       width=700, height=500, title="sized")
    assert invoke(platform, "velka_window_ctl", {"op": "maximize"}, page=page) is None
    settled(lambda: invoke(platform, "shell:window.is_maximized", page=page), True, "maximised")
    assert invoke(platform, "velka_window_ctl", dict(op="size", **args), page=page) is None

    def inner():
        answer = invoke(platform, "shell:window.inner_size", page=page)
        return (answer["width"], answer["height"])
    assert settled(inner, size, "inner size %s" % (size,)) == size
    assert invoke(platform, "shell:window.is_maximized", page=page) is False
    assert invoke(platform, "shell:window.is_fullscreen", page=page) is False
    geometry = xwindow(proc, "sized")
    assert (geometry["width"], geometry["height"]) == size
    assert "MAXIMIZED_VERT" not in geometry["states"]


def test_size_centres_the_window_on_its_new_size(app, platform):
    proc = app(env=NO_SIGNIN)
    page = open_second(platform, "https://app.velka.ir/app/dbconsole?centred=1", label="velka-battle-s",
                       width=700, height=500, title="centred")
    assert invoke(platform, "velka_window_ctl", {"op": "maximize"}, page=page) is None
    settled(lambda: invoke(platform, "shell:window.is_maximized", page=page), True, "maximised")
    assert invoke(platform, "velka_window_ctl", {"op": "size", "width": 1200, "height": 700}, page=page) is None
    settled(lambda: invoke(platform, "shell:window.inner_size", page=page), {"width": 1200, "height": 700}, "sized")
    geometry = xwindow(proc, "centred")
    # Centred on the 1920x1200 screen (the frame may shift it by its own size).
    assert abs(geometry["x"] + 1200 / 2 - 960) <= 40
    assert abs(geometry["y"] + 700 / 2 - 600) <= 40


def test_size_of_the_main_window_stops_at_its_minimum(app, platform):
    app(env=NO_SIGNIN)
    assert invoke(platform, "shell:window.is_maximized") is True
    assert invoke(platform, "velka_window_ctl", {"op": "size", "width": 100, "height": 100}) is None
    settled(lambda: invoke(platform, "shell:window.inner_size"), {"width": 480, "height": 360}, "minimum")
    assert invoke(platform, "shell:window.is_maximized") is False


def test_fullscreen_maximize_frames_and_front(app, platform):
    proc = app(env=NO_SIGNIN)
    title = titles(proc)[0]

    assert invoke(platform, "velka_window_ctl", {"op": "fullscreen"}) is None
    settled(lambda: invoke(platform, "shell:window.is_fullscreen"), True, "full screen")
    wait_for(lambda: "FULLSCREEN" in xwindow(proc, title)["states"], what="full-screen state")
    # Sizing leaves full screen first.
    assert invoke(platform, "velka_window_ctl", {"op": "size", "width": 900, "height": 600}) is None
    settled(lambda: invoke(platform, "shell:window.is_fullscreen"), False, "full screen left")
    settled(lambda: invoke(platform, "shell:window.inner_size"), {"width": 900, "height": 600}, "sized")

    assert invoke(platform, "velka_window_ctl", {"op": "maximize"}) is None
    settled(lambda: invoke(platform, "shell:window.is_maximized"), True, "maximised")

    assert invoke(platform, "velka_window_ctl", {"op": "frameless"}) is None
    assert invoke(platform, "shell:window.is_decorated") is False
    assert invoke(platform, "velka_window_ctl", {"op": "framed"}) is None
    assert invoke(platform, "shell:window.is_decorated") is True

    assert invoke(platform, "velka_window_ctl", {"op": "front"}) is None
    settled(lambda: invoke(platform, "shell:window.is_focused"), True, "focused")
    assert invoke(platform, "shell:window.is_visible") is True


def test_unknown_ops_and_argument_errors_change_nothing(app, platform):
    app(env=NO_SIGNIN)
    for op in ("Size", "SIZE", " close", "close ", "", "minimize", "fullScreen"):
        assert refusal(platform, "velka_window_ctl", {"op": op}) == "velka_window_ctl: unknown op", op
    # Every argument is read before the operation is looked at.
    text = refusal(platform, "velka_window_ctl", {"op": "close", "width": "wide"})
    assert "width" in text and "velka_window_ctl" in text
    text = refusal(platform, "velka_window_ctl", {"width": 5})
    assert "op" in text
    assert labels(platform) == ["main"]
    assert invoke(platform, "shell:window.is_maximized") is True


def test_close_closes_the_calling_window_only(app, platform):
    app(env=NO_SIGNIN)
    main = platform.pages()[0]
    second = open_second(platform, "https://app.velka.ir/app/dbconsole?closing=1", label="velka-battle-c")
    assert sorted(labels(platform, page=main)) == ["main", "velka-battle-c"]
    # The window goes away with the page, so the answer is not waited for.
    platform.eval("setTimeout(() => __SHELL__.invoke('velka_window_ctl', {op: 'close'}), 100); return null",
                  page=second)
    settled(lambda: labels(platform, page=main), ["main"], "second window closed")


@pytest.mark.parametrize("url, text", [
    ("http://app.velka.ir/app/dbconsole", "velka_open_window: foreign host refused"),
    ("https://evil.example/app/dbconsole", "velka_open_window: foreign host refused"),
    ("https://a.app.velka.ir/app/dbconsole", "velka_open_window: foreign host refused"),
    ("https://play.velka.ir/", "velka_open_window: foreign host refused"),
    ("https://\u0430pp.velka.ir/app/dbconsole", "velka_open_window: foreign host refused"),
    ("https://app.velka.ir%00\u00e9/app/dbconsole", "velka_open_window: bad address"),
    ("/app/dbconsole", "velka_open_window: bad address"),
    ("https://", "velka_open_window: bad address"),
])
def test_open_window_refusals_create_nothing(app, platform, url, text):
    app(env=NO_SIGNIN)
    assert refusal(platform, "velka_open_window", {"url": url, "label": "main"}) == text
    assert labels(platform) == ["main"]
    assert len(platform.pages()) == 1


def test_new_window_on_another_port_gets_the_panel_address(app, platform):
    app(env=NO_SIGNIN)
    url = "https://app.velka.ir:8443/app/arena?port=1"
    second = open_second(platform, url, label="velka-battle-p")
    assert second["host"] == "app.velka.ir:8443"
    assert second["panel_url"] == PANEL_ADDRESS
    assert second["boot_lang"] is None
    assert second["desktop"] is True


def test_new_window_gets_title_size_focus_and_is_reused(app, platform):
    proc = app(env=NO_SIGNIN)
    main = platform.pages()[0]
    # A size below the range is clamped.
    second = open_second(platform, "https://app.velka.ir/app/arena?x=1", label="velka-battle-x",
                         width=100, height=100)
    assert second["panel_url"] == PANEL_ADDRESS
    assert DEFAULT_TITLE in wait_for(lambda: titles(proc), what="titles")
    settled(lambda: invoke(platform, "shell:window.inner_size", page=second),
            {"width": 480, "height": 360}, "new window size")
    assert xwindow(proc, DEFAULT_TITLE)["width"] == 480
    settled(lambda: invoke(platform, "shell:window.is_focused", page=second), True, "new window focused")

    # The same label again: brought to the front, neither navigated, resized nor retitled.
    assert invoke(platform, "velka_open_window",
                  {"url": "https://app.velka.ir/app/other", "label": "velka-battle-x", "width": 2000,
                   "height": 1000, "title": "other"}, page=main) is None
    assert sorted(labels(platform, page=main)) == ["main", "velka-battle-x"]
    assert invoke(platform, "shell:window.inner_size", page=second) == {"width": 480, "height": 360}
    assert DEFAULT_TITLE in titles(proc) and "other" not in titles(proc)
    assert platform.pages()[-1]["id"] == second["id"]

    # "main" brings the main window forward and creates nothing.
    assert invoke(platform, "velka_open_window", {"url": "https://app.velka.ir/x", "label": "main"},
                  page=second) is None
    settled(lambda: invoke(platform, "shell:window.is_focused", page=main), True, "main focused")
    assert sorted(labels(platform, page=main)) == ["main", "velka-battle-x"]


def test_titles_sizes_and_label_sanitising(app, platform):
    proc = app(env=NO_SIGNIN)
    main = platform.pages()[0]
    main_title = titles(proc)[0]
    empty = open_second(platform, "https://app.velka.ir/app/t?empty=1", label="velka-battle-e", title="",
                        width=1700, height=1000)
    settled(lambda: invoke(platform, "shell:window.inner_size", page=empty),
            {"width": 1700, "height": 1000}, "given size")
    named = open_second(platform, "https://app.velka.ir/app/t?named=1", label="private-1", title="Arena 1")
    settled(lambda: invoke(platform, "shell:window.inner_size", page=named),
            {"width": 1280, "height": 800}, "default size")
    assert settled(lambda: titles(proc), sorted([main_title, "", "Arena 1"]), "titles")

    # Labels keep only ASCII letters, digits, "-" and "_", at most 48 of them.
    open_second(platform, "https://app.velka.ir/app/t?l=1", label="Ab 1/c\u00e9\u00e8!d2.e")
    open_second(platform, "https://app.velka.ir/app/t?l=2", label="q" * 60)
    open_second(platform, "https://app.velka.ir/app/t?l=3", label=" ./!? ")
    assert sorted(labels(platform, page=main)) == sorted(
        ["main", "velka-battle-e", "private-1", "Ab1cd2e", "q" * 48, "velka-game"])


def test_default_label_window_is_refused_every_command(app, platform):
    app(env=NO_SIGNIN)
    game = open_second(platform, "https://app.velka.ir/app/game?g=1")
    assert game["panel_url"] == PANEL_ADDRESS
    assert game["shell"] is True
    for name, args in (("tts_available", {}), ("velka_window_ctl", {"op": "front"}),
                       ("velka_open_window", {"url": "https://app.velka.ir/"}),
                       ("velka_update_begin", {"filename": "a.deb"}),
                       ("shell:window.inner_size", {}), ("shell:event.listen", {"event": "x", "handler": 1})):
        assert refusal(platform, name, args, page=game) == "Command %s not allowed by ACL" % name
    assert "velka-game" in labels(platform, page=platform.pages()[0])
    # An admitted label in the same origin calls commands.
    battle = open_second(platform, "https://app.velka.ir/app/game?g=2", label="velka-battle-x")
    assert invoke(platform, "velka_window_ctl", {"op": "front"}, page=battle) is None
    assert invoke(platform, "shell:window.inner_size", page=battle) == {"width": 1280, "height": 800}


def test_concurrent_opens_of_one_new_label_make_one_window(app, platform):
    app(env=NO_SIGNIN)
    main = platform.pages()[0]
    answers = platform.eval("""
        const open = () => __SHELL__.invoke('velka_open_window',
            {url: 'https://app.velka.ir/app/race?r=1', label: 'velka-battle-r'}).then(v => ['ok', v], e => ['err', e]);
        return await Promise.all([open(), open()]);
    """, page=main)
    assert ["ok", None] in answers
    for kind, value in answers:
        assert kind == "ok" or isinstance(value, str) and value
    assert sorted(labels(platform, page=main)) == ["main", "velka-battle-r"]
