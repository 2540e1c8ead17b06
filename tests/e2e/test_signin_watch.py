"""The signed-out-elsewhere watch: a sign-out everywhere made by another process returns the
running app's main window to its start address with its website data cleared."""
import os
import time

import pytest

from test_signin_common import (PANEL_ADDRESS, PREFIX, SIGNED_OUT_ELSEWHERE, fresh_dirs, invoke, lines,
                                signin_dir)


def set_site_data(platform, page):
    platform.eval("document.cookie = 'k=v; path=/; max-age=3600'; localStorage.setItem('k', 'v');"
                  "return null", page=page)


def site_data(platform, page):
    return platform.eval("return [document.cookie, localStorage.getItem('k')]", page=page)


def test_sign_out_in_another_process_clears_and_reloads_the_start_address(app, platform, run_cli):
    start = "https://app.velka.ir/app/elsewhere?q=%41"
    proc = app(args=[start])
    first = proc.hello
    set_site_data(platform, first)

    done = run_cli(["--velka-signout"], like=proc)
    assert done.returncode == 0 and done.stdout == "shared sign-in: signed out (no record)\n"
    signed_out = time.time()
    # The start address of this run, not the built-in panel address.
    reloaded = platform.wait_page(lambda h: h["href"] == start, after=first, timeout=5)
    assert time.time() - signed_out < 2.5
    assert site_data(platform, reloaded) == ["", None]
    assert proc.stderr().count(SIGNED_OUT_ELSEWHERE) == 1

    # The same stamp again does nothing.
    time.sleep(3.5)
    assert proc.stderr().count(SIGNED_OUT_ELSEWHERE) == 1
    assert platform.pages()[-1]["id"] == reloaded["id"]

    # A newer one acts again.
    run_cli(["--velka-signout"], like=proc)
    platform.wait_page(lambda h: h["href"] == start, after=reloaded, timeout=5)
    assert proc.stderr().count(SIGNED_OUT_ELSEWHERE) == 2


def test_a_sign_out_before_the_start_does_not_clear_the_new_window(app, platform, run_cli):
    like = fresh_dirs()
    assert run_cli(["--velka-signout"], like=like).returncode == 0
    assert os.path.exists(os.path.join(signin_dir(like), "signed-out-at"))
    proc = app(like=like)
    time.sleep(3.5)
    assert SIGNED_OUT_ELSEWHERE not in proc.stderr()
    assert len(platform.pages()) == 1


def test_smaller_or_broken_stamps_do_nothing(app, platform, run_cli):
    proc = app()
    run_cli(["--velka-signout"], like=proc)
    reloaded = platform.wait_page(lambda h: h["href"] == PANEL_ADDRESS, after=proc.hello, timeout=5)
    stamp = os.path.join(proc.signin_dir, "signed-out-at")
    for text in ("1\n", "garbage\n", ""):
        with open(stamp, "w") as f:
            f.write(text)
        time.sleep(2)
    assert proc.stderr().count(SIGNED_OUT_ELSEWHERE) == 1
    assert platform.pages()[-1]["id"] == reloaded["id"]


def test_closing_the_main_window_ends_the_watch_and_the_process(app, platform):
    proc = app()
    try:
        invoke(platform, "velka_window_ctl", {"op": "close"}, timeout=5)
    except Exception:
        pass  # the page may be gone before it can answer
    assert proc.wait(timeout=10) == 0


def test_switched_off_there_is_no_watch(app, platform, run_cli):
    proc = app(env={"VELKA_SHARED_SIGNIN": "0"})
    run_cli(["--velka-signout"], like=proc)
    time.sleep(3.5)
    assert SIGNED_OUT_ELSEWHERE not in proc.stderr()
    assert lines(proc) == [PREFIX + "start: off\n"]


def test_a_linked_sign_in_directory_setting_is_shared_with_a_peer(app, platform, run_cli, tmp_path):
    own = tmp_path / "own"
    own.mkdir()
    link = tmp_path / "link"
    link.symlink_to(own)
    proc = app(env={"VELKA_SIGNIN_DIR": str(link)})
    first = proc.hello
    # A peer that names the directory itself signs out everywhere.
    done = run_cli(["--velka-signout"], env={"VELKA_SIGNIN_DIR": str(own)})
    assert done.returncode == 0, done.stderr
    platform.wait_page(lambda h: h["href"] == PANEL_ADDRESS, after=first, timeout=5)
    assert proc.stderr().count(SIGNED_OUT_ELSEWHERE) == 1
    # And the other way round: a sign-out through the link reaches the directory itself.
    stamp = (own / "signed-out-at").read_text()
    done = run_cli(["--velka-signout"], env={"VELKA_SIGNIN_DIR": str(link)})
    assert done.returncode == 0, done.stderr
    assert int((own / "signed-out-at").read_text()) > int(stamp)
    assert not (own / "device.lock").exists()


def test_a_linked_sign_in_directory_of_another_user_is_refused(run_cli, tmp_path):
    foreign = tmp_path / "foreign"
    foreign.mkdir(mode=0o777)
    try:
        os.chown(foreign, 65534, 65534)
    except OSError:
        pytest.skip("cannot give a directory to another user here")
    link = tmp_path / "link"
    link.symlink_to(foreign)
    done = run_cli(["--velka-signout"], env={"VELKA_SIGNIN_DIR": str(link)})
    assert (done.returncode, done.stderr) == (2, "shared sign-in: sign-out failed (busy)\n")
    assert os.listdir(foreign) == []
