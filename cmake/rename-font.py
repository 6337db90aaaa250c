#!/usr/bin/env python3
"""Copies a TrueType or OpenType font under a family name of its own.

    rename-font.py IN OUT OLD NEW

Every name record that names the family (family, full name, unique ID, PostScript name, typographic and WWS
family) has OLD replaced by NEW, and OLD without spaces by NEW without spaces (the PostScript name has none).
The outlines and every other table are copied byte for byte; the table checksums and the font's checksum
adjustment are made again. The app's fonts get names no installed font has, so the system's font matching can
never hand a text the installed copy of the same family in place of the app's own.
Fails (exit 1, a line on standard error) on anything but a single sfnt font, or when no record names OLD.
"""
import re
import struct
import sys

FAMILY_NAME_IDS = {1, 3, 4, 6, 16, 21}
SFNT_VERSIONS = {0x00010000, 0x4F54544F, 0x74727565}  # TrueType, 'OTTO' (CFF), 'true'


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def codec(platform, encoding):
    if platform == 0 or (platform == 3 and encoding in (0, 1, 10)):
        return "utf-16-be"
    if platform == 1 and encoding == 0:
        return "mac_roman"
    return None


def rename_table(name, old, new):
    fmt, count, storage = struct.unpack_from(">HHH", name, 0)
    if fmt not in (0, 1):
        raise ValueError("name table format %d" % fmt)
    records = [list(struct.unpack_from(">6H", name, 6 + 12 * i)) for i in range(count)]
    end = 6 + 12 * count
    tags = []
    if fmt == 1:
        (tag_count,) = struct.unpack_from(">H", name, end)
        tags = [list(struct.unpack_from(">2H", name, end + 2 + 4 * i)) for i in range(tag_count)]
        end += 2 + 4 * tag_count
    old_joined, new_joined = old.replace(" ", ""), new.replace(" ", "")
    either = re.compile("|".join(re.escape(n) for n in dict.fromkeys([old, old_joined])))

    def renamed(text, name_id):
        if name_id == 6:  # the PostScript name, which has no spaces
            return text.replace(old_joined, new_joined)
        return either.sub(lambda m: new if m.group(0) == old else new_joined, text)

    strings = bytearray()
    placed = {}
    changed = 0

    def place(raw):
        if raw not in placed:
            placed[raw] = len(strings)
            strings.extend(raw)
        return placed[raw]

    for r in records:
        platform, encoding, _, name_id, length, offset = r
        raw = name[storage + offset:storage + offset + length]
        enc = codec(platform, encoding)
        if name_id in FAMILY_NAME_IDS and enc:
            text = renamed(raw.decode(enc), name_id).encode(enc)
            changed += text != raw
            raw = text
        r[4], r[5] = len(raw), place(raw)
    for t in tags:
        raw = name[storage + t[1]:storage + t[1] + t[0]]
        t[0], t[1] = len(raw), place(raw)
    if not changed:
        raise ValueError("no name record names %r" % old)
    head = struct.pack(">HHH", fmt, count, end)
    body = b"".join(struct.pack(">6H", *r) for r in records)
    if fmt == 1:
        body += struct.pack(">H", len(tags)) + b"".join(struct.pack(">2H", *t) for t in tags)
    return head + body + bytes(strings)


def rename(font, old, new):
    version, count = struct.unpack_from(">IH", font, 0)
    if version not in SFNT_VERSIONS:
        raise ValueError("not a single TrueType or OpenType font")
    directory = [struct.unpack_from(">4sIII", font, 12 + 16 * i) for i in range(count)]
    tables = {tag: font[offset:offset + length] for tag, _, offset, length in directory}
    if b"name" not in tables or b"head" not in tables:
        raise ValueError("no name or head table")
    tables[b"name"] = rename_table(tables[b"name"], old, new)
    head = bytearray(tables[b"head"])
    head[8:12] = b"\0\0\0\0"  # the adjustment is summed as zero
    tables[b"head"] = bytes(head)

    out = bytearray(font[:12])
    offset = 12 + 16 * count
    records, data = [], bytearray()
    # The tables keep their order in the file; the directory stays sorted by tag, as it was.
    for tag, _, _, _ in sorted(directory, key=lambda d: d[2]):
        body = tables[tag]
        records.append((tag, checksum(body), offset + len(data), len(body)))
        data += body + b"\0" * (-len(body) % 4)
    by_tag = {r[0]: r for r in records}
    for tag, _, _, _ in directory:
        out += struct.pack(">4sIII", *by_tag[tag])
    out += data
    head_at = by_tag[b"head"][2]
    struct.pack_into(">I", out, head_at + 8, (0xB1B0AFBA - checksum(bytes(out))) & 0xFFFFFFFF)
    return bytes(out)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write("usage: rename-font.py IN OUT OLD NEW\n")
        return 2
    source, target, old, new = argv[1:]
    try:
        with open(source, "rb") as f:
            renamed = rename(f.read(), old, new)
    except (OSError, ValueError, struct.error, UnicodeError) as e:
        sys.stderr.write("rename-font.py: %s: %s\n" % (source, e))
        return 1
    with open(target, "wb") as f:
        f.write(renamed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
