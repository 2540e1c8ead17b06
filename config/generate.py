#!/usr/bin/env python3
"""Turns the application's configuration data into a C++ header of compiled-in constants.

Inputs: app.json (identity, package, assets), commands.json (the application's own page
commands), capability.json (the single grant), the first icon of the icon list (decoded to
RGBA here, so the program carries raw pixels) and the front-end stub files.
"""
import argparse
import json
import os
import re
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class ConfigError(Exception):
    pass


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """Decodes an 8-bit, non-interlaced PNG into (width, height, RGBA bytes)."""
    if not data.startswith(PNG_SIGNATURE):
        raise ConfigError("icon is not a PNG file")
    pos = len(PNG_SIGNATURE)
    header = None
    palette = b""
    transparency = b""
    compressed = bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            raise ConfigError("truncated PNG chunk")
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            raise ConfigError("PNG chunk %r fails its CRC" % kind)
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            transparency = body
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ConfigError("PNG without IHDR")
    width, height, depth, colour, _compression, _filter, interlace = header
    if depth != 8 or interlace != 0:
        raise ConfigError("only 8-bit non-interlaced PNG icons are supported")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None:
        raise ConfigError("unknown PNG colour type %d" % colour)
    raw = zlib.decompress(bytes(compressed))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ConfigError("PNG image data has the wrong size")

    pixels = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 0:
                pass
            elif kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, up_left)) & 0xFF
            else:
                raise ConfigError("unknown PNG filter %d" % kind)
        pixels += line
        previous = line

    rgba = bytearray()
    for i in range(width * height):
        px = pixels[i * channels:(i + 1) * channels]
        if colour == 6:
            rgba += px
        elif colour == 2:
            rgba += px + b"\xff"
        elif colour == 0:
            rgba += bytes((px[0], px[0], px[0], 255))
        elif colour == 4:
            rgba += bytes((px[0], px[0], px[0], px[1]))
        else:
            index = px[0]
            if 3 * index + 3 > len(palette):
                raise ConfigError("PNG palette index out of range")
            alpha = transparency[index] if index < len(transparency) else 255
            rgba += palette[3 * index:3 * index + 3] + bytes((alpha,))
    return width, height, bytes(rgba)


def cxx_string(data):
    """A C++ string literal for arbitrary bytes (octal escapes cannot swallow what follows)."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    out = []
    for byte in data:
        ch = chr(byte)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append('\\n"\n    "')
        elif 0x20 <= byte < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def view(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return "std::string_view{%s, %d}" % (cxx_string(data), len(data))


def view_array(name, items):
    body = "".join("\n    %s," % view(item) for item in items)
    return "inline constexpr std::array<std::string_view, %d> %s{{%s\n}};\n" % (
        len(items), name, body)


def substitute(text, settings):
    def replace(match):
        key = match.group(1)
        if key not in settings:
            raise ConfigError("unknown setting ${%s}" % key)
        return settings[key]
    return re.sub(r"\$\{([A-Z_]+)\}", replace, text)


def own_permissions(commands):
    """One allow and one deny permission per command, in byte order of the identifier."""
    entries = []
    for command in commands:
        if not re.fullmatch(r"[a-z][a-z0-9_]*", command):
            raise ConfigError("bad command name %r" % command)
        stem = command.replace("_", "-")
        entries.append(("allow-" + stem, command, ""))
        entries.append(("deny-" + stem, "", command))
    entries.sort(key=lambda entry: entry[0].encode("utf-8"))
    identifiers = [entry[0] for entry in entries]
    if len(set(identifiers)) != len(identifiers):
        raise ConfigError("two commands give the same permission identifier")
    return entries


def generate(args):
    settings = dict(item.split("=", 1) for item in args.set)
    with open(os.path.join(args.config_dir, "app.json"), encoding="utf-8") as f:
        app = json.load(f)
    with open(os.path.join(args.config_dir, "commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    with open(os.path.join(args.config_dir, "capability.json"), encoding="utf-8") as f:
        capability = json.load(f)

    # The build records icons by absolute path; the running program reads none of them.
    icon_paths = [os.path.abspath(os.path.join(args.source_dir, path)) for path in app["icons"]]
    with open(icon_paths[0], "rb") as f:
        width, height, rgba = decode_png(f.read())
    if len(rgba) != width * height * 4:
        raise ConfigError("decoded icon has the wrong size")

    frontend = os.path.normpath(os.path.join(args.config_dir, app["frontend_dist"]))
    assets = []
    for request_path, asset in sorted(app["assets"].items()):
        with open(os.path.join(frontend, asset["file"]), "rb") as f:
            assets.append((request_path, asset["mime_type"], f.read()))

    permissions = own_permissions(commands["commands"])
    identifiers = {entry[0] for entry in permissions}
    for reference in capability["permissions"]:
        if ":" not in reference and reference not in identifiers:
            raise ConfigError("capability names unknown permission %r" % reference)
    remote_urls = [substitute(url, settings) for url in capability["remote_urls"]]

    package = app["package"]
    out = []
    out.append("// Generated by config/generate.py from config/*.json; do not edit.\n")
    out.append("#pragma once\n\n#include <array>\n#include <cstdint>\n#include <string_view>\n\n")
    out.append("namespace velka::config_data {\n\n")
    out.append("inline constexpr std::string_view PRODUCT_NAME = %s;\n" % view(app["product_name"]))
    out.append("inline constexpr std::string_view VERSION = %s;\n" % view(app["version"]))
    out.append("inline constexpr std::string_view IDENTIFIER = %s;\n" % view(app["identifier"]))
    out.append("inline constexpr std::string_view FRONTEND_DIST = %s;\n" % view(app["frontend_dist"]))
    out.append("inline constexpr bool GLOBAL_SCRIPT_INTERFACE = %s;\n"
               % ("true" if app["global_script_interface"] else "false"))
    out.append(view_array("ICON_PATHS", icon_paths))
    out.append("\ninline constexpr std::string_view AUTHORS = %s;\n" % view(package["authors"]))
    out.append("inline constexpr std::string_view DESCRIPTION = %s;\n" % view(package["description"]))
    out.append("inline constexpr std::string_view PACKAGE_NAME = %s;\n\n" % view(package["package_name"]))

    out.append("struct OwnPermission {\n  std::string_view identifier;\n"
               "  std::string_view allowed;  // empty for a deny permission\n"
               "  std::string_view denied;   // empty for an allow permission\n};\n")
    out.append("inline constexpr std::string_view OWN_MANIFEST_KEY = %s;\n" % view(commands["manifest_key"]))
    out.append(view_array("OWN_COMMANDS", commands["commands"]))
    out.append("inline constexpr std::array<OwnPermission, %d> OWN_PERMISSIONS{{" % len(permissions))
    for identifier, allowed, denied in permissions:
        out.append("\n    {%s, %s, %s}," % (view(identifier), view(allowed), view(denied)))
    out.append("\n}};\n\n")

    out.append(view_array("CAPABILITY_PERMISSIONS", capability["permissions"]))
    out.append(view_array("CAPABILITY_WINDOWS", capability["windows"]))
    out.append(view_array("CAPABILITY_WEBVIEWS", capability["webviews"]))
    out.append("inline constexpr bool CAPABILITY_LOCAL = %s;\n"
               % ("true" if capability["local"] else "false"))
    out.append(view_array("CAPABILITY_REMOTE_URLS", remote_urls))

    out.append("\ninline constexpr int ICON_WIDTH = %d;\ninline constexpr int ICON_HEIGHT = %d;\n"
               % (width, height))
    out.append("alignas(4) inline constexpr std::array<std::uint8_t, %d> ICON_RGBA{{" % len(rgba))
    for i in range(0, len(rgba), 16):
        out.append("\n    " + ", ".join("0x%02x" % b for b in rgba[i:i + 16]) + ",")
    out.append("\n}};\n\n")

    out.append("struct AssetData {\n  std::string_view path;\n  std::string_view mime_type;\n"
               "  std::string_view bytes;\n};\n")
    out.append("inline constexpr std::array<AssetData, %d> ASSETS{{" % len(assets))
    for request_path, mime_type, data in assets:
        out.append("\n    {%s, %s,\n     %s}," % (view(request_path), view(mime_type), view(data)))
    out.append("\n}};\n\n}  // namespace velka::config_data\n")

    text = "".join(out)
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    # Leave an unchanged header alone so dependants do not rebuild.
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--config-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()
    try:
        generate(args)
    except (ConfigError, OSError, KeyError, ValueError, zlib.error) as error:
        print("generate.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
