#!/usr/bin/env python3
"""Configures a second build with another PLATFORM_DOMAIN, generates the embedded page script and
the compiled-in capability, and checks that both follow the setting, as in the build under test."""
import argparse
import os
import re
import subprocess
import sys

OTHER_DOMAIN = "example.org"


def embedded_text(path):
    """The bytes of the string constant that scripts/embed.py wrote."""
    source = open(path, encoding="ascii").read()
    return bytes(int(h, 16) for h in re.findall(r"\\x([0-9a-f]{2})", source)).decode("utf-8")


def generated(build):
    script = embedded_text(os.path.join(build, "generated", "velka", "desktop_bridge_script.cpp"))
    config = open(os.path.join(build, "generated", "velka_config", "config_data.h"), encoding="utf-8").read()
    return script, config


def check(build, domain, others):
    script, config = generated(build)
    problems = []
    if script.count('var PLATFORM_DOMAIN = "%s";' % domain) != 1:
        problems.append("%s: the page script does not carry %s" % (build, domain))
    if "@PLATFORM_DOMAIN@" in script:
        problems.append("%s: the page script kept its placeholder" % build)
    if "https://*.%s" % domain not in config:
        problems.append("%s: the capability does not follow %s" % (build, domain))
    for other in others:
        if other in script:
            problems.append("%s: the page script still names %s" % (build, other))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()
    cache = open(os.path.join(options.build, "CMakeCache.txt"), encoding="utf-8").read()
    domain = re.search(r"^PLATFORM_DOMAIN:STRING=(.*)$", cache, re.M).group(1)
    assert domain != OTHER_DOMAIN
    for command in (["cmake", "-S", options.source, "-B", options.scratch, "-DPLATFORM_DOMAIN=" + OTHER_DOMAIN,
                     "-UPLATFORM_APP_HOST", "-UPLATFORM_ORIGIN", "-UPANEL_ADDRESS", "-USIBLING_SERVICE_ORIGIN"],
                    ["cmake", "--build", options.scratch, "--target", "velka_bridge_script", "velka_config_data"]):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print(done.stdout)
            return 1
    problems = check(options.build, domain, [OTHER_DOMAIN]) + check(options.scratch, OTHER_DOMAIN, [domain])
    print("\n".join(problems) or "both builds follow their PLATFORM_DOMAIN")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
