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
    # Lone surrogates read as U+FFFD, as the engine writes them into UTF-8.
    assert platform.eval("return await __SHELL__.invoke('echo', {s: 'a\\udc00', t: '\\ud83d', "
                         "u: '\\ud83d\\ud83d\\ude00'})") == {"s": "a\ufffd", "t": "\ufffd", "u": "\ufffd\U0001F600"}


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


# The native function itself, called with what the interface never sends: each gets an error
# and the program answers the next call.
ODD_NATIVE_CALLS = [
    ("__SHELL_INVOKE__()", ["throw", "TypeError"]),
    ("__SHELL_INVOKE__(5, '{}')", ["throw", "TypeError"]),
    ("__SHELL_INVOKE__('echo')", ["throw", "TypeError"]),
    ("__SHELL_INVOKE__('echo', {n: 1})", ["throw", "TypeError"]),
    ("__SHELL_INVOKE__('echo', new Uint16Array(4))", ["throw", "TypeError"]),
    ("__SHELL_INVOKE__('echo', new ArrayBuffer(3), true)", ["throw", "TypeError"]),
    ("__SHELL_INVOKE__('echo', '{\\u0000}')", ["reject", "invalid args for command `echo`: arguments are not valid JSON"]),
    ("__SHELL_INVOKE__('echo', 'x\\0y')", ["reject", "invalid args for command `echo`: arguments are not valid JSON"]),
    ("__SHELL_INVOKE__('echo', new Uint8Array([0x7b, 0, 0x7d]), true)",
     ["reject", "invalid args for command `echo`: arguments are not valid JSON"]),
    ("__SHELL_INVOKE__('echo', new Uint8Array([0x22, 0xff, 0xfe, 0x22]), true)",
     ["reject", "invalid args for command `echo`: arguments are not valid JSON"]),
    ("__SHELL_INVOKE__('echo', new Uint8Array([0x22, 0xed, 0xa0, 0xbd, 0x22]), true)",
     ["reject", "invalid args for command `echo`: arguments are not valid JSON"]),
    ("__SHELL_INVOKE__('echo', new Uint8Array(0), true)",
     ["reject", "invalid args for command `echo`: arguments are not valid JSON"]),
    ("__SHELL_INVOKE__('echo', new TextEncoder().encode('{\"a\":\"\u00e9\"}'), true)", ["resolve", {"a": "\u00e9"}]),
    ("__SHELL_INVOKE__('echo', new Uint8Array([1, 2]), false)", ["resolve", {"bytes": 2}]),
    ("__SHELL_INVOKE__('echo', new Uint8Array([1, 2]), 'yes')", ["resolve", {"bytes": 2}]),
    ("__SHELL_INVOKE__('e\\ud800cho', '{}')", ["reject", "Command e\ufffdcho not allowed by ACL"]),
]


@pytest.mark.parametrize("js,outcome", ODD_NATIVE_CALLS)
def test_shell_native_function_refuses_odd_calls_clearly(platform, probe, js, outcome):
    proc = probe()
    got = platform.eval("""
      let promise;
      try { promise = %s; } catch (e) { return ['throw', e.name]; }
      try { return ['resolve', await promise]; } catch (e) { return ['reject', e]; }""" % js)
    assert got == outcome
    assert platform.eval("return await __SHELL__.invoke('echo', {n: 1})") == {"n": 1}
    assert proc.alive()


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
    # The frame has no function of its own and cannot reach its parent's.
    got = platform.eval("""
      const out = [typeof window.__SHELL_INVOKE__, typeof (window.webkit && window.webkit.messageHandlers)];
      for (const reach of [() => parent.__SHELL_INVOKE__, () => top.__SHELL__, () => parent.__SHELL__.invoke]) {
        try { const f = reach(); out.push(typeof f === 'function' ? await f('record', '{}') : typeof f); }
        catch (e) { out.push(e.name); }
      }
      return out;""", page=inner)
    assert got == ["undefined", "undefined", "SecurityError", "SecurityError", "SecurityError"], got
    top = platform.wait_page(lambda h: h["top"])
    assert platform.eval("return await __SHELL__.invoke('recorded', {})", page=top) == before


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


# Calls of more than 64 KiB of arguments.
LARGE = 70000


# Calls never touch the network: a content policy that blocks the shell's scheme sees none.
CARRIED = """(window.__carried || []).length"""


@pytest.mark.parametrize("policy", [None, "connect-src 'self'"])
def test_shell_large_calls_round_trip_under_any_content_policy(platform, probe, policy):
    meta = '<meta http-equiv="Content-Security-Policy" content="%s">' % policy if policy else ""
    platform.page("/large", """<!doctype html><html><head><script src="/__driver.js"></script>%s<script>
      window.__carried = [];
      document.addEventListener('securitypolicyviolation', e => window.__carried.push(e.blockedURI));
      </script></head><body>large</body></html>""" % meta)
    probe("https://app.velka.ir/large")
    got = platform.eval("""
      const small = await __SHELL__.invoke('echo', {n: 2, s: 'x'.repeat(60000)});
      const big = 'é中😀"\\\\\\n'.repeat(%(n)d);
      const echoed = await __SHELL__.invoke('echo', {big, n: 1});
      const bytes = new Uint8Array(%(n)d * 9);
      for (let i = 0; i < bytes.length; i++) bytes[i] = i & 255;
      const counted = await __SHELL__.invoke('echo', bytes);
      const buffer = await __SHELL__.invoke('echo', bytes.buffer);
      const fails = [];
      for (const [name, args] of [['fail', {message: 'broke ' + 'x'.repeat(%(n)d)}],
                                  ['nothing', {s: 'x'.repeat(%(n)d)}],
                                  ['fail', bytes]]) {
        try { await __SHELL__.invoke(name, args); fails.push('resolved'); }
        catch (e) { fails.push([typeof e, e.length > 100 ? e.slice(0, 6) + e.length : e]); }
      }
      const lone = await __SHELL__.invoke('echo', {s: 'a\\udc00' + 'x'.repeat(%(n)d)});
      return [echoed.big === big, echoed.n, counted, buffer, small.n, fails, %(carried)s,
              lone.s === 'a\\ufffd' + 'x'.repeat(%(n)d)];""" % {
        "n": LARGE // 7, "carried": CARRIED}, timeout=60)
    n = LARGE // 7
    assert got[:5] == [True, 1, {"bytes": n * 9}, {"bytes": n * 9}, 2]
    assert got[7] is True
    assert got[5] == [
        ["string", "broke " + str(6 + n)],
        ["string", "command nothing not found"],
        ["string", "invalid args for command `fail`: expected a JSON object, got raw bytes"],
    ]
    assert got[6] == 0


BODY_TRIES = """
      const big = 'x'.repeat(3 << 20);
      const stream = () => new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode('j6:record{}')); c.close(); }});
      const form = new FormData(); form.append('a', 'j6:record{}'); form.append('f', new Blob(['x'.repeat(70000)]));
      const tries = [['POST', ''], ['POST', 'j6:record{}'], ['GET', null], ['PUT', big],
                     ['POST', new Blob(['j6:record{}'])], ['POST', new Blob([big, new Uint8Array(70000)])],
                     ['POST', form], ['POST', new URLSearchParams({a: 'j6:record{}'})],
                     ['POST', new Uint8Array(5 << 20)], ['POST', new ArrayBuffer(70000)],
                     ['POST', stream(), true]];
      const out = [];
      for (const path of ['/__invoke', '/index.html', '/', '/missing', '/__invoke?x#y']) {
        for (const [method, body, duplex] of tries) {
          try {
            const init = {method, body};
            if (duplex) init.duplex = 'half';
            const r = await Promise.race([fetch('shell://localhost' + path, init),
                                          new Promise(r => setTimeout(() => r('timeout'), 5000))]);
            out.push(r === 'timeout' ? 'timeout' : r.status);
          } catch (e) { out.push('failed'); }
        }
      }
      return out;"""


def test_shell_scheme_reads_no_body_of_any_kind_and_runs_nothing(platform, probe):
    """Requests with bodies of every kind to addresses of the shell's scheme, from its own page and
    from pages of other origins: none reaches a command, and the program answers the next call."""
    platform.page("/framed", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body><iframe src="https://evil.example/inner"></iframe></body></html>""")
    proc = probe("https://app.velka.ir/framed")
    top = platform.wait_page(lambda h: h["top"])
    inner = platform.wait_page(lambda h: h["host"] == "evil.example")
    before = platform.eval("return await __SHELL__.invoke('recorded', {})", page=top)
    for page in (top, inner):
        got = platform.eval(BODY_TRIES, page=page, timeout=120)
        # Other origins may not read the scheme at all; where a request goes through, its body is unread.
        assert set(got) <= {"failed", 200}, got
        assert platform.eval("return await __SHELL__.invoke('echo', {n: 1})", page=top) == {"n": 1}
    assert platform.eval("return await __SHELL__.invoke('recorded', {})", page=top) == before
    assert proc.alive()


def test_shell_large_calls_follow_the_capability(platform, probe):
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


# A hostile page's way to the window key (a getter on Object.prototype that the options of a
# large call's request pass through), and senders of hand-written call texts by both carriers.
# A JSON text handed to the native function as it is, past the interface's own JSON.stringify.
RAW_CALLS_JS = """
window.__raw = {
  post: (command, args) => __SHELL_INVOKE__(command, args),
  bytes: (command, args) => __SHELL_INVOKE__(command, new TextEncoder().encode(args), true),
};
return typeof __SHELL_INVOKE__;
"""


def test_shell_arguments_nested_too_deep_are_refused_as_text_and_as_encoded_text(platform, probe):
    proc = probe()
    assert platform.eval(RAW_CALLS_JS) == "function"
    platform.eval("window.got = []; await __SHELL__.listen('probe/deep', e => window.got.push(e.payload));")
    got = platform.eval("""
      const out = [];
      for (const levels of [60000, 1000000]) {
        const args = '{"event":"probe/deep","payload":' + '['.repeat(levels) + ']'.repeat(levels) + '}';
        try { out.push(['resolved', await __raw.post('shell:event.emit', args)]); } catch (e) { out.push(e); }
        try { out.push(['resolved', await __raw.bytes('shell:event.emit', args)]); } catch (e) { out.push(e); }
        out.push(await __SHELL__.invoke('echo', {levels}));
      }
      await new Promise(r => setTimeout(r, 300));
      out.push(window.got.length);
      return out;""", timeout=120)
    refused = "invalid args for command `shell:event.emit`: "
    assert [type(r).__name__ for r in got] == ["str", "str", "dict"] * 2 + ["int"], got
    for at, levels in ((0, 60000), (3, 1000000)):
        assert got[at].startswith(refused), got[at]
        assert got[at + 1].startswith(refused), got[at + 1]
        assert got[at + 2] == {"levels": levels}
    assert got[6] == 0
    assert proc.proc.poll() is None


@pytest.mark.parametrize("levels, how", [
    (40000, "invoke"),  # as deep as the page's JSON.stringify reliably writes
    (50000, "raw"),     # the deepest the shell takes
])
def test_shell_the_deepest_arguments_are_delivered_and_answered(platform, probe, levels, how):
    proc = probe()
    if how == "raw":
        assert platform.eval(RAW_CALLS_JS) == "function"
    got = platform.eval("""
      // Arguments `levels` deep in all: an object holding arrays one level less deep.
      const inner = %(levels)d - 1;
      window.got = [];
      await __SHELL__.listen('probe/deep', e => window.got.push(e.payload));
      let send;
      if ('%(how)s' === 'raw') {
        const arrays = '['.repeat(inner) + ']'.repeat(inner);
        send = (command, args) => __raw.post(command, JSON.stringify(args).replace('"@"', arrays));
      } else {
        let arrays = [];
        for (let i = 1; i < inner; i++) arrays = [arrays];
        send = (command, args) => __SHELL__.invoke(command, args.payload === '@' ? {...args, payload: arrays} : {deep: arrays});
      }
      const depth = (value) => { let seen = 0; for (; Array.isArray(value); value = value.length ? value[0] : 0) seen++; return seen; };
      const out = [];
      try { out.push(await send('shell:event.emit', {event: 'probe/deep', payload: '@'})); } catch (e) { out.push(e); }
      try { out.push(depth((await send('echo', {deep: '@'})).deep)); } catch (e) { out.push(String(e)); }
      // (the event's delivery script may be too deep for the page's own parser: it is not checked)
      await new Promise(r => setTimeout(r, 300));
      out.push(window.got.map(depth));
      out.push(await __SHELL__.invoke('echo', {after: 1}));
      return out;""" % {"levels": levels, "how": how}, timeout=120)
    assert got[0] is None
    assert got[1] == levels - 1
    assert got[3] == {"after": 1}
    assert proc.proc.poll() is None
