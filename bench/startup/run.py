"""Start-up benchmark: time from exec to the panel page's first script, and resident memory of the
UI process with its WebKit helpers, each as a ratio to a minimal WebKitGTK program.

With --handoff it measures instead what the start-up sign-in hand-off adds: a run with a shared record
in the keyring and the platform answering at once (exec to the hand-off page's first script) against
a run with the shared sign-in switched off (exec to the panel page's first script).

Runs inside the end-to-end sandbox:  tests/e2e/run --bench bench/startup/run.py [--runs N] [--handoff]
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time

import harness
from standin import Platform

PANEL_ADDRESS = "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12"
WEBKIT_HELPERS = ("WebKitWebProces", "WebKitNetworkP")  # command names are cut to 15 bytes


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def resident_set(ui_pid):
    """RSS of the UI process plus every WebKit web and network process below it, in KiB."""
    helpers = [pid for pid, name in harness.descendants(ui_pid) if name.startswith(WEBKIT_HELPERS)]
    return rss_kib(ui_pid) + sum(rss_kib(pid) for pid in helpers), len(helpers)


HANDOFF_PAGE = "https://app.velka.ir/api/sso/session?"
RECORD = '{"v":1,"user_id":"u1","refresh_token":"refresh-token-old-0001","updated_at":1}'


def one_run(platform, argv, settle, env=None, page=PANEL_ADDRESS):
    dirs = harness.Dirs()
    env = harness.make_env(dirs, env)
    last = platform.pages()[-1] if platform.pages() else None
    start = time.time()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        hello = platform.wait_page(lambda h: h["href"].startswith(page), timeout=60, after=last)
        elapsed = hello["time"] - start
        time.sleep(settle)
        rss, helpers = resident_set(proc.pid)
        if helpers < 2:
            raise RuntimeError("%s: expected a web and a network process, found %d" % (argv[0], helpers))
        return elapsed, rss
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(10)
        time.sleep(0.3)


def handoff(options, app):
    keyring = harness.Keyring()
    platform = Platform().start()
    platform.reply("/api/auth/refresh", json={"token": "access-token", "refreshToken": "refresh-token-new-0002"})
    platform.reply("/api/sso/ticket", json={"ticket": "ticket-0123456789abcdef"})

    def signin_off():
        return one_run(platform, app, 0.2, env={"VELKA_SHARED_SIGNIN": "0"})

    def with_record():
        keyring.store(RECORD)
        return one_run(platform, app, 0.2, page=HANDOFF_PAGE)

    runs = {"signin_off": signin_off, "handoff": with_record}
    try:
        for run in runs.values():  # warm the page cache, not counted
            run()
        samples = {name: [] for name in runs}
        for _ in range(options.runs):
            for name, run in runs.items():
                samples[name].append(run()[0])
    finally:
        platform.stop()
        keyring.clear()
    median = {name: statistics.median(v) for name, v in samples.items()}
    added_ms = (median["handoff"] - median["signin_off"]) * 1000
    json.dump({"runs": options.runs, "median_seconds": median, "added_ms": added_ms, "samples": samples},
              sys.stdout, indent=2)
    print()
    print("hand-off adds %.0f ms to start-up (median of %d runs each)" % (added_ms, options.runs), file=sys.stderr)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=1.5, help="seconds after the page before RSS")
    parser.add_argument("--handoff", action="store_true", help="measure the sign-in hand-off's cost")
    options = parser.parse_args()
    build = os.environ["BUILD_DIR"]
    if options.handoff:
        return handoff(options, [os.path.join(build, "velka-dbconsole")])
    programs = {
        "app": [os.path.join(build, "velka-dbconsole")],
        "minimal": [os.path.join(build, "bench", "bench-startup-minimal"), PANEL_ADDRESS],
    }
    platform = Platform().start()
    try:
        for argv in programs.values():  # warm the page cache, not counted
            one_run(platform, argv, 0.2)
        samples = {name: {"seconds": [], "rss_kib": []} for name in programs}
        for _ in range(options.runs):  # alternate, so that drift hits both alike
            for name, argv in programs.items():
                seconds, rss = one_run(platform, argv, options.settle)
                samples[name]["seconds"].append(seconds)
                samples[name]["rss_kib"].append(rss)
    finally:
        platform.stop()

    median = {name: {k: statistics.median(v) for k, v in s.items()} for name, s in samples.items()}
    report = {
        "runs": options.runs,
        "median": median,
        "ratio": {
            "startup_time": median["app"]["seconds"] / median["minimal"]["seconds"],
            "resident_memory": median["app"]["rss_kib"] / median["minimal"]["rss_kib"],
        },
        "samples": samples,
    }
    json.dump(report, sys.stdout, indent=2)
    print()
    ok = all(r <= 1.10 for r in report["ratio"].values())
    print("startup time ratio %.3f, resident memory ratio %.3f (target <= 1.10): %s" % (
        report["ratio"]["startup_time"], report["ratio"]["resident_memory"], "met" if ok else "NOT met"),
        file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
