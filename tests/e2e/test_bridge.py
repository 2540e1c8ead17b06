"""The desktop bridge in the real window: speech messages through the recording spd-say, the
sender check, and the launcher guard sending launcher pages back to the panel."""
import json
import time

from appcore import NO_SIGNIN, PANEL_ADDRESS, wait_for

ORIGIN = "https://app.velka.ir"
PANEL_PATH = "/app/dbconsole"

# Waits for a pong to a ping posted to this window; gives the pong's origin or null.
PING_JS = """
return await new Promise(function (resolve) {
  var pongs = 0;
  window.addEventListener("message", function (e) {
    if (e.data && e.data.type === "velka.tts.pong") pongs++;
  });
  %s
  setTimeout(function () { resolve(pongs); }, 1500);
});
"""


def post_to_self(platform, message, page=None):
    platform.eval("window.postMessage(%s, '*'); return null" % json.dumps(message), page=page)


def spoken(proc, count, timeout=10):
    return wait_for(lambda: proc.recorded("spd-say") if len(proc.recorded("spd-say")) >= count else None,
                    timeout=timeout, what="%d spd-say runs" % count)


def path_of(hello):
    from urllib.parse import urlsplit
    return urlsplit(hello["href"]).path


def test_panel_globals_and_desktop_mark(app, platform):
    proc = app(env=NO_SIGNIN)
    hello = proc.hello
    assert hello["panel_url"] == PANEL_ADDRESS
    assert hello["desktop"] is True
    assert isinstance(hello["boot_lang"], str)
    assert platform.eval("return typeof window.__vqScopeTarget") == "function"
    assert platform.eval("return [window.__VELKA_DESKTOP_BRIDGE_INSTALLED__, window.__VQ_SCOPE_GUARD__]") \
        == [True, True]


def test_speech_messages_reach_spd_say(app, platform):
    proc = app(env=NO_SIGNIN)
    assert platform.eval(PING_JS % "window.postMessage({type: 'velka.tts.ping'}, '*');") == 1
    cases = [
        ({"text": "\u0633\u0644\u0627\u0645", "lang": "fa-IR", "rate": 1},
         ["-r", "0", "-l", "fa", "--", "\u0633\u0644\u0627\u0645"]),
        ({"text": "hello"}, ["-r", "0", "-l", "fa", "--", "hello"]),
        ({"text": "  -5 degrees  ", "lang": "en_US", "rate": 1.5}, ["-r", "50", "-l", "en", "--", "-5 degrees"]),
        ({"text": "slow", "lang": "zh-Hant-TW", "rate": 0.5}, ["-r", "-50", "-l", "zh", "--", "slow"]),
        ({"text": "x", "lang": "", "rate": 2.5}, ["-r", "0", "-l", "", "--", "x"]),
        ({"text": " " * 30 + "y" * 420, "rate": 2}, ["-r", "100", "-l", "fa", "--", "y" * 370]),
    ]
    expected = []
    for fields, args in cases:
        post_to_self(platform, dict(type="velka.tts.speak", **fields))
        expected += [["-C"], args]
        assert spoken(proc, len(expected)) == expected, fields
    # Blank text asks nothing; stop cancels once speech is known.
    post_to_self(platform, {"type": "velka.tts.speak", "text": "   "})
    post_to_self(platform, {"type": "velka.tts.stop"})
    expected.append(["-C"])
    assert spoken(proc, len(expected)) == expected
    time.sleep(0.5)
    assert proc.recorded("spd-say") == expected


def test_speech_commands_pass_text_untrimmed(app, platform):
    proc = app(env=NO_SIGNIN)
    assert platform.eval("return await __SHELL__.invoke('tts_available', {})") is True
    cases = [
        ({"text": "  padded  ", "lang": "fa-IR"}, ["-r", "0", "-l", "fa", "--", "  padded  "]),
        ({"text": "z" * 401, "rate": 0}, ["-r", "-90", "--", "z" * 400]),
        ({"text": "-3", "rate": 100, "lang": None}, ["-r", "100", "--", "-3"]),
    ]
    expected = []
    for args, argv in cases:
        assert platform.eval("return await __SHELL__.invoke('tts_speak', %s)" % json.dumps(args)) is None
        expected += [["-C"], argv]
        assert spoken(proc, len(expected)) == expected
    assert platform.eval("return await __SHELL__.invoke('tts_speak', {text: ' \\n '})") is None
    assert platform.eval("return await __SHELL__.invoke('tts_stop', {})") is None
    assert spoken(proc, len(expected) + 1) == expected + [["-C"]]


def test_speech_cut_on_half_a_surrogate_pair_is_spoken(app, platform):
    proc = app(env=NO_SIGNIN)
    assert platform.eval(PING_JS % "window.postMessage({type: 'velka.tts.ping'}, '*');") == 1
    # The bridge's 400-unit cut leaves the high half of the emoji; the shell reads it as U+FFFD.
    post_to_self(platform, {"type": "velka.tts.speak", "text": "x" * 399 + "\U0001F600 rest", "lang": "en"})
    expected = [["-C"], ["-r", "0", "-l", "en", "--", "x" * 399 + "\ufffd"]]
    assert spoken(proc, len(expected)) == expected
    cases = [
        ("{text: 'a\\ud83d', lang: 'en'}", ["-r", "0", "-l", "en", "--", "a\ufffd"]),
        ("{text: '\\ude00\\ud83d\\ude00', lang: 'en'}", ["-r", "0", "-l", "en", "--", "\ufffd\U0001F600"]),
    ]
    for args, argv in cases:
        assert platform.eval("return await __SHELL__.invoke('tts_speak', %s)" % args) is None
        expected += [["-C"], argv]
        assert spoken(proc, len(expected)) == expected, args


def test_only_trusted_frames_get_pongs_and_speech(app, platform):
    frame_page = "<!doctype html><title>frame</title><script src=\"/__driver.js\"></script>"
    platform.page("/frame", frame_page)
    proc = app(env=NO_SIGNIN)
    main = proc.hello
    results = {}
    for host, trusted in (("evil.example", False), ("a.b.velka.ir", True)):
        last = platform.pages()[-1]
        platform.eval("var f = document.createElement('iframe'); f.src = 'https://%s/frame';"
                      "document.body.appendChild(f); return null" % host, page=main)
        frame = platform.wait_page(lambda h: h["host"] == host and h.get("top") is False, after=last)
        pongs = platform.eval(PING_JS % "parent.postMessage({type: 'velka.tts.ping'}, '*');", page=frame)
        platform.eval("parent.postMessage({type: 'velka.tts.speak', text: 'from %s'}, '*'); return null" % host,
                      page=frame)
        results[host] = pongs
        if trusted:
            assert pongs == 1
            assert spoken(proc, 2)[-1] == ["-r", "0", "-l", "fa", "--", "from " + host]
        else:
            assert pongs == 0
            time.sleep(0.8)
            assert not any("from " + host in argv for argv in proc.recorded("spd-say")), host
    assert results == {"evil.example": 0, "a.b.velka.ir": 1}


def test_window_without_speech_grant_hears_nothing(app, platform):
    proc = app(env=NO_SIGNIN)
    main = proc.hello
    assert platform.eval("return await __SHELL__.invoke('velka_open_window', %s)"
                         % json.dumps({"url": ORIGIN + PANEL_PATH + "?game=1"}), page=main) is None
    game = platform.wait_page(lambda h: "game=1" in h["href"], after=main)
    assert game["desktop"] is True and game["panel_url"] == PANEL_ADDRESS
    assert platform.eval(PING_JS % "window.postMessage({type: 'velka.tts.ping'}, '*');", page=game) == 0
    post_to_self(platform, {"type": "velka.tts.speak", "text": "unheard"}, page=game)
    time.sleep(0.8)
    assert proc.recorded("spd-say") == []


def navigate(platform, address, page=None):
    last = platform.pages()[-1]
    platform.eval("setTimeout(function () { location.href = %s; }, 50); return null" % json.dumps(address),
                  page=page)
    return last


def test_launcher_pages_go_back_to_the_panel(app, platform):
    app(env=NO_SIGNIN)
    for address in ("/", "/home"):
        last = navigate(platform, address)
        back = platform.wait_page(lambda h: path_of(h) == PANEL_PATH, after=last)
        assert back["href"] == PANEL_ADDRESS, address
        assert any(r.path == address for r in platform.requests()), address
    assert platform.eval("return JSON.parse(sessionStorage.getItem('velka.scope.bounce')).n") == 2


def test_launcher_with_next_is_left_alone(app, platform):
    app(env=NO_SIGNIN)
    last = navigate(platform, "/?next=/app/other")
    stayed = platform.wait_page(lambda h: "next=" in h["href"], after=last)
    assert path_of(stayed) == "/"
    time.sleep(1.5)
    assert platform.pages()[-1]["id"] == stayed["id"]
    # A panel's own path below it is left alone too.
    last = navigate(platform, PANEL_PATH + "/tables")
    below = platform.wait_page(lambda h: path_of(h) == PANEL_PATH + "/tables", after=last)
    time.sleep(1.0)
    assert platform.pages()[-1]["id"] == below["id"]


def test_guard_stops_after_three_bounces(app, platform):
    app(env=NO_SIGNIN)
    for bounce in range(3):
        last = navigate(platform, "/")
        platform.wait_page(lambda h: path_of(h) == PANEL_PATH, after=last)
    last = navigate(platform, "/")
    stayed = platform.wait_page(lambda h: path_of(h) == "/", after=last)
    time.sleep(1.5)
    newer = [h for h in platform.pages() if h["seq"] > stayed["seq"]]
    assert newer == []
    assert platform.eval("return JSON.parse(sessionStorage.getItem('velka.scope.bounce')).n", page=stayed) == 3
