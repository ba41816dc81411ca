#!/usr/bin/python3
"""Points a copied demo settings file at a running simulator.

    demo_settings.py SETTINGS_FILE READY_JSON

The file is the program's own: windows-1251 with CR LF; the three passwords are stored scrambled
(each byte of the windows-1251 form XOR 0x11, quoted when the first or last byte is a blank or quote).
"""

import json
import sys

CODEPAGE = "cp1251"
SCRAMBLE_KEY = 0x11


def scramble(text):
    """The stored form of a password, as bytes ready for the file."""
    raw = bytes(b ^ SCRAMBLE_KEY for b in text.encode(CODEPAGE, "replace")[:255])
    if raw and (raw[:1] in (b" ", b"\t", b'"', b"'") or raw[-1:] in (b" ", b"\t", b'"', b"'")):
        raw = b'"' + raw + b'"'
    return raw


def unscramble(stored):
    if len(stored) >= 2 and stored[:1] in (b'"', b"'") and stored[-1:] == stored[:1]:
        stored = stored[1:-1]
    return bytes(b ^ SCRAMBLE_KEY for b in stored).decode(CODEPAGE)


def hex_list(items):
    """A template list value: every item + CR LF, windows-1251, upper-case hex."""
    return "".join(item + "\r\n" for item in items).encode(CODEPAGE).hex().upper().encode("ascii")


def set_keys(data, section, values):
    """values: key -> bytes. Replaces the keys in the section, appends the missing ones at its end."""
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    out = []
    in_section = False
    seen = set()
    section_found = False

    def flush_missing():
        for key, value in values.items():
            if key.lower() not in seen:
                out.append(key.encode(CODEPAGE) + b"=" + value)
                seen.add(key.lower())

    for line in lines:
        stripped = line.strip()
        if stripped.startswith(b"[") and stripped.endswith(b"]"):
            if in_section:
                flush_missing()
            in_section = stripped[1:-1].decode(CODEPAGE).lower() == section.lower()
            section_found = section_found or in_section
            out.append(line)
            continue
        if in_section and b"=" in line:
            key = line.split(b"=", 1)[0].strip().decode(CODEPAGE)
            for wanted, value in values.items():
                if wanted.lower() == key.lower():
                    line = wanted.encode(CODEPAGE) + b"=" + value
                    seen.add(wanted.lower())
        out.append(line)
    if in_section:
        flush_missing()
    if not section_found:
        out.append(b"[" + section.encode(CODEPAGE) + b"]")
        flush_missing()
    return b"\r\n".join(out) + b"\r\n"


def main(argv):
    settings_path, ready_path = argv[1], argv[2]
    with open(ready_path, encoding="utf-8") as f:
        ready = json.load(f)
    with open(settings_path, "rb") as f:
        data = f.read()
    data = set_keys(data, "settings", {
        "ServerURL": ready["acs_address"].encode(CODEPAGE),
        "Login": ready["acs_login"].encode(CODEPAGE),
        "Pass": scramble(ready["acs_password"]),
        "SMTPServerURL": b"localhost",
        # A port of no fixed meaning: the listener waits for the TLS hello, so TLS from the first byte.
        "SMTPPort": str(ready["smtp_tls_port"]).encode(),
        "SSL": b"1",
        "NoAuth": b"0",
        "SMTPLogin": ready["smtp_login"].encode(CODEPAGE),
        "SMTPPass": scramble(ready["smtp_password"]),
        "CACertFile": ready["ca_cert"].encode(CODEPAGE),
    })
    tmp = settings_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    import os
    os.replace(tmp, settings_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
