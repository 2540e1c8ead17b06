"""Throughput of streaming an installer through velka_update_chunk from the page.

Run inside the end-to-end sandbox:  tests/e2e/run --bench bench/update/bench_update.py [--mib 64]
The page fetches the installer once, encodes every chunk before the clock starts, then sends the
chunks one after the other and waits for each answer. Beside it, the same bytes are written natively
(os.write in the same chunk sizes, open-append-close per chunk like the command, then one open file).
Figures are decoded bytes per second; 1 MB = 10^6 bytes. "bridge_only" sends the same texts behind a
leading "=" (the command then decodes and writes nothing): the cost of carrying the call alone.
Exit status 1 when a page figure misses its target: 100 MB/s with 256 KiB chunks, 120 MB/s with 1 MiB.
"""
import argparse
import json
import os
import sys
import tempfile
import time

import harness

# Decoded MB/s the page must reach, by base64 chunk length.
TARGETS = {256 * 1024: 100, 1024 * 1024: 120}
from appcore import descendants
from standin import Platform

PREPARE_JS = """
const bytes = new Uint8Array(await (await fetch('/bench/installer.bin', {cache: 'no-store'})).arrayBuffer());
const toBase64 = (part) => {
  let text = '';
  for (let i = 0; i < part.length; i += 0x8000) text += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
  return btoa(text);
};
window.__chunks = [];
for (let at = 0; at < bytes.length; at += %(chunk)d) window.__chunks.push(toBase64(bytes.subarray(at, at + %(chunk)d)));
return [bytes.length, window.__chunks.length, window.__chunks[0].length];
"""

RUN_JS = """
await __SHELL__.invoke('velka_update_begin', {filename: 'bench.AppImage', total: %(total)d});
const started = performance.now();
let received = 0;
for (const data of window.__chunks) received = await __SHELL__.invoke('velka_update_chunk', {data});
const elapsed = performance.now() - started;
window.__chunks = [];
return [received, elapsed];
"""

# The same texts behind a leading "=": the command decodes nothing, so this is the bridge's own cost.
BRIDGE_JS = """
await __SHELL__.invoke('velka_update_begin', {filename: 'bridge.AppImage'});
const padded = window.__chunks.map((data) => '=' + data);
const started = performance.now();
for (const data of padded) await __SHELL__.invoke('velka_update_chunk', {data});
return performance.now() - started;
"""


def cpu_seconds(pid):
    """User plus system CPU seconds of the program and of each kind of its helper processes."""
    ticks = os.sysconf("SC_CLK_TCK")
    found = {}
    for child, name in [(pid, "velka-dbconsole")] + descendants(pid):
        try:
            with open("/proc/%d/stat" % child) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        found[name] = found.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / ticks
    return found


def cpu_spent(before, after):
    return {name: round(after[name] - before.get(name, 0.0), 2) for name in after
            if after[name] - before.get(name, 0.0) >= 0.01}


def native_write(content, chunk, directory):
    path = os.path.join(directory, "native-%d.bin" % chunk)
    open(path, "wb").close()
    started = time.perf_counter()
    for at in range(0, len(content), chunk):
        fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        os.write(fd, content[at:at + chunk])
        os.close(fd)
    per_chunk = time.perf_counter() - started
    started = time.perf_counter()
    with open(path, "wb", buffering=0) as f:
        for at in range(0, len(content), chunk):
            f.write(content[at:at + chunk])
    one_file = time.perf_counter() - started
    os.unlink(path)
    return per_chunk, one_file


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    size = options.mib * 1024 * 1024
    content = os.urandom(size)

    platform = Platform().start()
    platform.reply("/bench/installer.bin", body=content, headers={"Content-Type": "application/octet-stream"})
    proc = harness.AppProcess(env={"VELKA_SHARED_SIGNIN": "0"})
    try:
        page = platform.wait_page(timeout=60)
        rows = []
        for encoded_chunk in TARGETS:
            chunk = encoded_chunk // 4 * 3  # decoded bytes per base64 chunk of this length
            best = None
            for _ in range(options.runs):
                total, count, first = platform.eval(PREPARE_JS % {"chunk": chunk}, page=page, timeout=300)
                assert total == size and first == encoded_chunk, (total, first)
                bridge_ms = platform.eval(BRIDGE_JS, page=page, timeout=600)
                bridge_best = bridge_ms if best is None else min(bridge_best, bridge_ms)
                before = cpu_seconds(proc.pid)
                received, elapsed_ms = platform.eval(RUN_JS % {"total": size}, page=page, timeout=600)
                assert received == size, received
                cpu = cpu_spent(before, cpu_seconds(proc.pid))
                best = elapsed_ms if best is None else min(best, elapsed_ms)
            written = os.path.join(proc.tmpdir, "velka-update", "bench.AppImage")
            with open(written, "rb") as f:
                assert f.read() == content, "written bytes differ"
            with tempfile.TemporaryDirectory(dir=proc.tmpdir) as scratch:
                per_chunk, one_file = native_write(content, chunk, scratch)
            rows.append({
                "base64_chunk_bytes": encoded_chunk,
                "target_MB_per_s": TARGETS[encoded_chunk],
                "decoded_chunk_bytes": chunk,
                "chunks": count,
                "page_seconds": round(best / 1000, 3),
                "page_MB_per_s": round(size / (best / 1000) / 1e6, 1),
                "bridge_only_seconds": round(bridge_best / 1000, 3),
                "bridge_only_MB_per_s": round(size / (bridge_best / 1000) / 1e6, 1),
                "cpu_seconds_while_streaming": cpu,
                "native_append_per_chunk_MB_per_s": round(size / per_chunk / 1e6, 1),
                "native_one_file_MB_per_s": round(size / one_file / 1e6, 1),
            })
        report = {"installer_MiB": options.mib, "runs": options.runs, "results": rows}
        print(json.dumps(report, indent=2))
        ok = all(r["page_MB_per_s"] >= r["target_MB_per_s"] for r in rows)
        print("target met" if ok else "target NOT met", file=sys.stderr)
        return 0 if ok else 1
    finally:
        proc.stop()
        platform.stop()


if __name__ == "__main__":
    sys.exit(main())
