"""Start-up: the start address, the title by locale, the main window and the page globals."""
import os
import signal
import subprocess

import pytest

from appcore import (ENGLISH_TITLE, NO_SIGNIN, PANEL_ADDRESS, PERSIAN_TITLE, descendants,
                     environ_of, main_window, screenshot, wait_for)


@pytest.mark.parametrize("locale, title, boot_lang", [
    ({"LANG": "fa_IR.UTF-8"}, PERSIAN_TITLE, "fa"),
    ({"LANG": "en_US.UTF-8"}, ENGLISH_TITLE, "en"),
    ({"LANG": "fa_IR.UTF-8", "LANGUAGE": "en_US:fa"}, ENGLISH_TITLE, "fa"),
    ({"LC_ALL": "C.UTF-8", "LANG": "fa_IR.UTF-8", "LANGUAGE": "fa"}, ENGLISH_TITLE, "fa"),
])
def test_main_window_opens_the_panel_maximized_titled_by_locale(app, platform, locale, title, boot_lang):
    proc = app(env=dict(NO_SIGNIN, **locale))
    hello = proc.hello
    assert hello["href"] == PANEL_ADDRESS
    assert hello["host"] == "app.velka.ir"
    # The page globals exist before the page's first own script.
    assert hello["panel_url"] == PANEL_ADDRESS
    assert hello["boot_lang"] == boot_lang
    assert hello["shell"] is True
    window = main_window(proc)
    assert window["title"] == title
    wait_for(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= set(
        proc.window_geometry(wid=window["id"])["states"]), what="maximized")
    assert platform.requests("/app/dbconsole")[0].host == "app.velka.ir"
    if title == PERSIAN_TITLE:
        screenshot(proc, "main-window-persian")


def test_minimum_inner_size_is_480_by_360(app, platform):
    proc = app(env=NO_SIGNIN)
    window = main_window(proc)
    hints = subprocess.run(["xprop", "-id", window["id"], "WM_NORMAL_HINTS"], capture_output=True,
                           text=True).stdout
    assert "minimum size: 480 by 360" in hints, hints


@pytest.mark.parametrize("argument", [
    "https://app.velka.ir:8443/app/dbconsole?x=1",
    "https://app.velka.ir/other/page?q=%41#top",
])
def test_accepted_start_address_is_kept_as_typed(app, platform, argument):
    proc = app(args=[argument], env=NO_SIGNIN)
    assert proc.hello["panel_url"] == argument
    assert proc.hello["href"] == argument


@pytest.mark.parametrize("args", [
    ["http://app.velka.ir/app/dbconsole?x=1"],
    ["https://play.velka.ir/app/dbconsole"],
    ["https://evil.example/"],
    # A Cyrillic a: a look-alike of the panel host.
    ["https://\u0430pp.velka.ir/app/dbconsole"],
    # The NUL ends the host for no one: the host does not parse.
    ["https://app.velka.ir%00\u00e9/second"],
    ["--velka-signout=now"],
    ["-velka-signin-state"],
    ["junk", "https://app.velka.ir/second"],
])
def test_unusable_first_argument_falls_back_to_the_panel(app, platform, args):
    proc = app(args=args, env=NO_SIGNIN)
    assert proc.hello["href"] == PANEL_ADDRESS
    assert proc.hello["panel_url"] == PANEL_ADDRESS
    assert not platform.requests("/second")
    assert [r.host for r in platform.requests()] and all(
        r.host == "app.velka.ir" for r in platform.requests())


def test_non_utf8_first_argument_falls_back_to_the_panel(app, platform):
    proc = app(args=[os.fsdecode(b"https://app.velka.ir/\xff")], env=NO_SIGNIN)
    assert proc.hello["href"] == PANEL_ADDRESS


def test_capital_scheme_is_accepted_but_opens_the_stub_page(app, platform):
    proc = app(args=["HTTPS://APP.VELKA.IR/app/dbconsole?x=1"], env=NO_SIGNIN, wait=False)
    window = main_window(proc)
    assert window["title"] == ENGLISH_TITLE
    with pytest.raises(TimeoutError):
        platform.wait_page(timeout=3)
    assert platform.requests() == []
    assert proc.alive()


def test_webkit_variables_are_set_only_when_absent(app, platform):
    def web_process_env(proc):
        def probe():
            pids = [pid for pid, name in descendants(proc.pid) if name.startswith("WebKitWebProces")]
            return pids and environ_of(pids[0])
        return wait_for(probe, what="a web process")

    default = app(env=NO_SIGNIN)
    env = web_process_env(default)
    assert env["WEBKIT_DISABLE_DMABUF_RENDERER"] == "1"
    assert env["WEBKIT_DISABLE_COMPOSITING_MODE"] == "1"
    default.stop()

    chosen = app(env=dict(NO_SIGNIN, WEBKIT_DISABLE_DMABUF_RENDERER="",
                          WEBKIT_DISABLE_COMPOSITING_MODE="0"))
    for env in (environ_of(chosen.pid), web_process_env(chosen)):
        assert env["WEBKIT_DISABLE_DMABUF_RENDERER"] == ""
        assert env["WEBKIT_DISABLE_COMPOSITING_MODE"] == "0"


def test_closed_standard_descriptors_do_not_break_start_up(platform, tmp_path):
    import harness
    dirs = harness.Dirs()
    env = harness.make_env(dirs, NO_SIGNIN)
    # stdin, stdout and stderr all closed at exec.
    script = 'exec 0<&- 1>&- 2>&-; exec "$0"'
    proc = subprocess.Popen(["/bin/sh", "-c", script, harness.APP], env=env, start_new_session=True)
    try:
        hello = platform.wait_page(timeout=30)
        assert hello["href"] == PANEL_ADDRESS
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(10)


def test_shell_that_cannot_start_is_fatal_with_101_after_the_switches(run_cli, keyring):
    # Without a display the shell cannot be built: no window, status 101 and the shell's report.
    no_display = dict(NO_SIGNIN, DISPLAY=None, WAYLAND_DISPLAY=None)
    failed = run_cli(["https://app.velka.ir/app/dbconsole"], env=no_display)
    assert failed.returncode == 101
    assert any(line.startswith("error while running velka desktop shell: ")
               for line in failed.stderr.splitlines()), failed.stderr
    assert failed.stdout == ""
    # The sign-in switches come first and need no display.
    state = run_cli(["--velka-signin-state"], env=no_display)
    assert (state.returncode, state.stdout) == (0, "shared sign-in: signed out\n"), state.stderr
