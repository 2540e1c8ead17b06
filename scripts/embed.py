#!/usr/bin/env python3
"""Embeds a file as a C++ string_view constant."""
import argparse
import re
import sys

ap = argparse.ArgumentParser()
ap.add_argument("--namespace", required=True)
ap.add_argument("--name", required=True)
ap.add_argument("--input", required=True)
ap.add_argument("--output", required=True)
ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                help="replace every @NAME@ in the input with VALUE (a host name: letters, digits, '.', '-')")
a = ap.parse_args()

data = open(a.input, "rb").read()
for setting in a.set:
    name, _, value = setting.partition("=")
    # Settings land inside script string literals: only what a host name holds may go there.
    if not re.fullmatch(r"[A-Z][A-Z0-9_]*", name) or not re.fullmatch(r"[A-Za-z0-9.-]+", value):
        sys.exit("embed.py: bad setting %r" % setting)
    marker = ("@%s@" % name).encode()
    if marker not in data:
        sys.exit("embed.py: %s does not use @%s@" % (a.input, name))
    data = data.replace(marker, value.encode())
chunks = []
for i in range(0, len(data), 16000):  # keep each literal well under compiler limits
    part = data[i:i + 16000]
    chunks.append('"' + "".join("\\x%02x" % b for b in part) + '"')
body = "\n".join(chunks) if chunks else '""'
with open(a.output, "w") as f:
    f.write("// Generated from %s; do not edit.\n" % a.input.rsplit("/", 1)[-1])
    f.write("#include <string_view>\n")
    f.write("namespace %s {\n" % a.namespace)
    f.write("extern const std::string_view %s;\n" % a.name)
    f.write("const std::string_view %s(\n%s,\n%d);\n" % (a.name, body, len(data)))
    f.write("}\n")
