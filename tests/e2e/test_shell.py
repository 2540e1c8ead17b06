"""The shell's invoke bridge and events, on the small shell-probe program (no application above it)."""
import os
import re

import pytest

import harness
from conftest import PageError

PROBE = os.path.join(os.environ.get("BUILD_DIR", ""), "shell-probe")


@pytest.fixture
def probe(platform):
    """Starts shell-probe at an address, with the same environment the `app` fixture uses."""
    started = []

    def start(url="https://app.velka.ir/probe", timeout=30):
        if not os.path.exists(PROBE):
            pytest.skip("shell-probe is not built")
        proc = harness.AppProcess(args=[url], executable=PROBE)
        started.append(proc)
        try:
            proc.hello = platform.wait_page(lambda h: h["top"], timeout=timeout)
        except TimeoutError:
            raise TimeoutError("no page hello; probe stderr:\n" + proc.stderr())
        return proc

    yield start
    for proc in started:
        proc.stop()
        print("probe stderr:\n" + proc.stderr())


def test_shell_invoke_round_trip_with_json_and_raw_bytes(platform, probe):
    proc = probe()
    assert proc.hello["shell"] is True
    assert platform.eval("return await __SHELL__.invoke('echo', {a: 1, b: ['x', null], c: 'ü'})") == {
        "a": 1, "b": ["x", None], "c": "ü"}
    assert platform.eval("return await __SHELL__.invoke('echo', new Uint8Array([1, 2, 3]))") == {"bytes": 3}
    assert platform.eval("return await __SHELL__.invoke('echo', new ArrayBuffer(5))") == {"bytes": 5}
    # An answer from a worker thread arrives too.
    assert platform.eval("return await __SHELL__.invoke('later', {})") == "from a worker"


def test_shell_arguments_of_every_shape_round_trip(platform, probe):
    probe()
    # Big strings with escapes and multi-byte characters, nesting, numbers at the edges.
    got = platform.eval("""
const pieces = ['plain text ', '"', '\\\\', '\\n', '\\t', '\\u0001', 'é', '中', '😀', '/', '\\u007f'];
let big = '';
for (let i = 0; big.length < (1 << 20); i++) big += pieces[i % pieces.length] + pieces[(i * 7) % pieces.length];
let deep = [];
for (let i = 0; i < 1000; i++) deep = [deep];
const args = {big, deep, n: [0, -0, -1, 1.5, 2 ** 53, 2 ** 64 - 1, 2 ** 64, -(2 ** 63), 1e300, 5e-324],
              t: true, f: false, z: null, a: 1, b: 2};
const echoed = await __SHELL__.invoke('echo', args);
return [echoed.big === big, JSON.stringify(echoed.deep) === JSON.stringify(deep), echoed.n,
        Object.keys(echoed), echoed.t, echoed.f, echoed.z];
""", timeout=60)
    # (the page's JSON text of 2^64 and -2^63 is their shortest double form)
    assert got == [True, True, [0, 0, -1, 1.5, 2 ** 53, 18446744073709552000, 18446744073709552000,
                                -9223372036854776000, 1e300, 5e-324],
                   ["big", "deep", "n", "t", "f", "z", "a", "b"], True, False, None]
    # A lone surrogate is not valid JSON text for the shell.
    text = platform.eval("try { await __SHELL__.invoke('echo', {s: 'a\\udc00'}); return 'resolved'; }"
                         " catch (e) { return e; }")
    assert text == "invalid args for command `echo`: arguments are not valid JSON"


@pytest.mark.parametrize("js, text", [
    ("__SHELL__.invoke('fail', {message: 'it broke'})", "it broke"),
    ("__SHELL__.invoke('fail', {})", "command fail missing required key `message`"),
    ("__SHELL__.invoke('fail', {message: 5})",
     "invalid args `message` for command `fail`: expected a string, got an integer"),
    ("__SHELL__.invoke('fail', new Uint8Array([1]))",
     "invalid args for command `fail`: expected a JSON object, got raw bytes"),
    ("__SHELL__.invoke('nothing', {})", "command nothing not found"),
    ("__SHELL__.invoke('shell:tray.new', {})", "command shell:tray.new not found"),
    ("__SHELL__.invoke('shell:window.set_size', {})", "Command shell:window.set_size not allowed by ACL"),
    ("__SHELL__.invoke('ECHO', {})", "Command ECHO not allowed by ACL"),
])
def test_shell_failures_reject_with_the_error_text_as_a_string(platform, probe, js, text):
    probe()
    got = platform.eval("try { await %s; return 'resolved'; } catch (e) { return [typeof e, e]; }" % js)
    assert got == ["string", text]


def test_shell_builtin_application_and_window_questions(platform, probe):
    probe()
    got = platform.eval("""
      const i = __SHELL__.invoke;
      return [await i('shell:app.name'), await i('shell:app.version'), await i('shell:app.identifier'),
              await i('shell:window.list'), await i('shell:window.title'),
              await i('shell:window.scale_factor'), await i('shell:window.is_visible'),
              await i('shell:window.inner_size', {label: 'main'})];""")
    assert got[:7] == ["shell-probe", "0.0.1", "org.example.shellprobe", ["main"], "shell probe", 1, True]
    assert got[7]["width"] > 0 and got[7]["height"] > 0
    with pytest.raises(PageError) as failure:
        platform.eval("return await __SHELL__.invoke('shell:window.title', {label: 'nope'})")
    assert failure.value.message == "window `nope` not found"


def test_shell_another_origins_iframe_cannot_invoke_and_nothing_runs(platform, probe):
    platform.page("/framed", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body><iframe src="https://evil.example/inner"></iframe></body></html>""")
    probe("https://app.velka.ir/framed")
    inner = platform.wait_page(lambda h: h["host"] == "evil.example")
    assert inner["top"] is False and inner["shell"] is False
    before = platform.eval("return await __SHELL__.invoke('recorded', {})", page=platform.wait_page(
        lambda h: h["top"]))
    # The frame reaches the shared handler, but cannot know the window's key.
    got = platform.eval("""
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_invoke__;
      if (!h) return 'no handler';
      const tries = [['', 'record', '{}'], ['0'.repeat(32), 'record', '{}'], 'record', {c: 'record'}];
      const out = [];
      for (const t of tries) {
        try { out.push(['answered', await Promise.race([h.postMessage(t),
                  new Promise(r => setTimeout(() => r('timeout'), 1000))])]); }
        catch (e) { out.push(['rejected', String(e)]); }
      }
      return out;""", page=inner)
    assert got == "no handler" or all(r[0] == "rejected" or r[1] == "timeout" for r in got), got
    top = platform.wait_page(lambda h: h["top"])
    assert platform.eval("return await __SHELL__.invoke('recorded', {})", page=top) == before
    # The key is not in the interface's source either.
    assert platform.eval("return /[0-9a-f]{32}/.test(String(__SHELL__.invoke) + String(__SHELL__.listen))",
                         page=top) is False


def test_shell_events_reach_only_listening_pages(platform, probe):
    platform.page("/second", """<!doctype html><html><head><title>second</title>
      <script src="/__driver.js"></script></head><body>second</body></html>""")
    probe()
    first = platform.wait_page(lambda h: h["top"])
    platform.eval("await __SHELL__.invoke('open', {label: 'probe-2', url: 'https://app.velka.ir/second'})",
                  page=first)
    second = platform.wait_page(lambda h: h["title"] == "second")
    platform.eval("""
      window.got = [];
      window.stop = await __SHELL__.listen('probe/ping', e => window.got.push([e.event, e.payload]));""",
                  page=first)
    platform.eval("window.got = []", page=second)
    platform.eval("await __SHELL__.invoke('emit', {event: 'probe/ping', payload: {n: 1}})", page=second)
    platform.eval("await __SHELL__.invoke('shell:event.emit', {event: 'probe/ping', payload: 2})", page=second)
    platform.eval("await __SHELL__.invoke('shell:event.emit', {event: 'other', payload: 3})", page=second)
    got = platform.eval("""
      for (let i = 0; i < 50 && window.got.length < 2; i++) await new Promise(r => setTimeout(r, 50));
      return window.got;""", page=first)
    assert got == [["probe/ping", {"n": 1}], ["probe/ping", 2]]
    assert platform.eval("await new Promise(r => setTimeout(r, 300)); return window.got", page=second) == []
    # After unlisten nothing more arrives; emit_to reaches only its target.
    platform.eval("await window.stop(); window.got = []", page=first)
    platform.eval("await __SHELL__.listen('probe/ping', e => window.got.push(e.payload))", page=second)
    platform.eval("await __SHELL__.invoke('shell:event.emit_to', {target: 'probe-2', event: 'probe/ping', "
                  "payload: 'to two'})", page=first)
    platform.eval("await __SHELL__.invoke('emit', {event: 'probe/ping', payload: 'all'})", page=first)
    assert platform.eval("""
      for (let i = 0; i < 50 && window.got.length < 2; i++) await new Promise(r => setTimeout(r, 50));
      return window.got;""", page=second) == ["to two", "all"]
    assert platform.eval("await new Promise(r => setTimeout(r, 300)); return window.got", page=first) == []
    with pytest.raises(PageError) as failure:
        platform.eval("await __SHELL__.invoke('shell:event.emit', {event: 'bad name!'})", page=first)
    assert "invalid event name" in failure.value.message


def test_shell_window_label_outside_the_capability_is_refused(platform, probe):
    platform.page("/other", """<!doctype html><html><head><title>other</title>
      <script src="/__driver.js"></script></head><body>other</body></html>""")
    probe()
    platform.eval("await __SHELL__.invoke('open', {label: 'stranger', url: 'https://app.velka.ir/other'})")
    other = platform.wait_page(lambda h: h["title"] == "other")
    with pytest.raises(PageError) as failure:
        platform.eval("return await __SHELL__.invoke('echo', {})", page=other)
    assert failure.value.message == "Command echo not allowed by ACL"


# Calls with more than 64 KiB of arguments travel as request bodies to the shell's scheme.
LARGE = 70000


# A page whose content policy blocks connections to the scheme still gets its calls (as
# messages); the policy's reports show which calls tried the scheme.
CARRIED = """(window.__carried || []).length"""


@pytest.mark.parametrize("policy", [None, "connect-src 'self'"])
def test_shell_large_calls_round_trip_through_the_scheme(platform, probe, policy):
    meta = '<meta http-equiv="Content-Security-Policy" content="%s">' % policy if policy else ""
    platform.page("/large", """<!doctype html><html><head>%s<script>
      window.__carried = [];
      document.addEventListener('securitypolicyviolation', e => window.__carried.push(e.blockedURI));
      </script><script src="/__driver.js"></script></head><body>large</body></html>""" % meta)
    probe("https://app.velka.ir/large")
    got = platform.eval("""
      const small = await __SHELL__.invoke('echo', {n: 2, s: 'x'.repeat(60000)});
      const afterSmall = %(carried)s;
      const big = 'é中😀"\\\\\\n'.repeat(%(n)d);
      const echoed = await __SHELL__.invoke('echo', {big, n: 1});
      const bytes = new Uint8Array(%(n)d * 9);
      for (let i = 0; i < bytes.length; i++) bytes[i] = i & 255;
      const counted = await __SHELL__.invoke('echo', bytes);
      const fails = [];
      for (const [name, args] of [['fail', {message: 'broke ' + 'x'.repeat(%(n)d)}],
                                  ['echo', {s: 'a\\udc00' + 'x'.repeat(%(n)d)}],
                                  ['nothing', {s: 'x'.repeat(%(n)d)}],
                                  ['fail', bytes]]) {
        try { await __SHELL__.invoke(name, args); fails.push('resolved'); }
        catch (e) { fails.push([typeof e, e.length > 100 ? e.slice(0, 6) + e.length : e]); }
      }
      return [echoed.big === big, echoed.n, counted, small.n, fails, [afterSmall, %(carried)s],
              window.__carried];""" % {
        "n": LARGE // 7, "carried": CARRIED}, timeout=60)
    n = LARGE // 7
    assert got[:4] == [True, 1, {"bytes": n * 9}, 2]
    assert got[4] == [
        ["string", "broke " + str(6 + n)],
        ["string", "invalid args for command `echo`: arguments are not valid JSON"],
        ["string", "command nothing not found"],
        ["string", "invalid args for command `fail`: expected a JSON object, got raw bytes"],
    ]
    # Only the large calls tried the scheme (the small one went as a message).
    # (reports of one blocked address may be merged; none shows the window's key)
    assert not any(re.search("[0-9a-f]{32}", uri) for uri in got[6]), got[6]
    assert got[5][0] == 0 and (got[5][1] > 0 if policy else got[5][1] == 0)


def test_shell_invoke_endpoint_refuses_a_wrong_key_and_runs_nothing(platform, probe):
    platform.page("/framed", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body><iframe src="https://evil.example/inner"></iframe></body></html>""")
    probe("https://app.velka.ir/framed")
    top = platform.wait_page(lambda h: h["top"])
    inner = platform.wait_page(lambda h: h["host"] == "evil.example")
    before = platform.eval("return await __SHELL__.invoke('recorded', {})", page=top)
    tries = """
      const tries = [['POST', ''], ['POST', '0'.repeat(32) + 'j6:record{}'], ['POST', 'j6:record{}'],
                     ['POST', '0'.repeat(32) + 'j6:record{}', '0'.repeat(32)],
                     ['POST', '0'.repeat(32) + 'j6:record' + ' '.repeat(70000) + '{}'], ['GET', null],
                     ['POST', new Blob(['0'.repeat(32) + 'j6:record{}'])],
                     ['POST', new Blob(['0'.repeat(32) + 'j6:record{}']), '0'.repeat(32)]];
      const out = [];
      for (const [method, body, key] of tries) {
        try {
          const headers = key ? {'Content-Language': key} : {};
          const r = await fetch('shell://localhost/__invoke', {method, body, headers});
          out.push([r.status, await r.text()]);
        } catch (e) { out.push(['failed']); }
      }
      return out;"""
    # The page itself, without the key, gets the refusal text.
    # (a blob body is fed by the loop that reads it: it must not stall the program)
    assert platform.eval(tries, page=top) == [[403, "invalid invoke message"]] * 8
    assert platform.eval("return await __SHELL__.invoke('echo', {n: 1})", page=top) == {"n": 1}
    # Another origin's frame gets nothing it can read, or the same refusal.
    got = platform.eval(tries, page=inner)
    assert all(r in (["failed"], [403, "invalid invoke message"]) for r in got), got
    assert platform.eval("return await __SHELL__.invoke('recorded', {})", page=top) == before


def test_shell_invoke_endpoint_applies_the_capability(platform, probe):
    platform.page("/other", """<!doctype html><html><head><title>other</title>
      <script src="/__driver.js"></script></head><body>other</body></html>""")
    platform.page("/evil", """<!doctype html><html><head><title>evil</title>
      <script src="/__driver.js"></script></head><body>evil</body></html>""")
    probe()
    platform.eval("await __SHELL__.invoke('open', {label: 'stranger', url: 'https://app.velka.ir/other'})")
    platform.eval("await __SHELL__.invoke('open', {label: 'probe-2', url: 'https://evil.example/evil'})")
    other = platform.wait_page(lambda h: h["title"] == "other")
    evil = platform.wait_page(lambda h: h["title"] == "evil")
    first = platform.wait_page(lambda h: h["top"] and h["title"] not in ("other", "evil"))
    before = platform.eval("return await __SHELL__.invoke('recorded', {})", page=first)
    call = """
      try { await __SHELL__.invoke('record', {s: 'x'.repeat(%d)}); return 'resolved'; }
      catch (e) { return [typeof e, e]; }""" % LARGE
    # A window label outside the grants, and an origin outside them in a granted window.
    assert platform.eval(call, page=other) == ["string", "Command record not allowed by ACL"]
    assert platform.eval(call, page=evil) == ["string", "Command record not allowed by ACL"]
    assert platform.eval("return await __SHELL__.invoke('recorded', {})", page=first) == before
