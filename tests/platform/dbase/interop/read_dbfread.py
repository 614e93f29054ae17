#!/usr/bin/python3
"""Prints a table as python3-dbfread reads it, as JSON on standard output.

    read_dbfread.py TABLE

{"encoding": ..., "fields": [...], "records": [...], "deleted": [...]}; every record maps a field
name to null, {"hex": ...} for bytes, or {"text": ..., "hex": ...} for text, where hex is the
bytes dbfread decoded (encoded back with the table's encoding, so undecodable bytes survive) and
text is what it decoded them to (undecodable bytes shown as U+FFFD).
"""
import json
import sys

from dbfread import DBF


def value(v, encoding):
    if v is None:
        return None
    if isinstance(v, bytes):
        return {"hex": v.hex()}
    if isinstance(v, str):
        raw = v.encode(encoding, "surrogateescape")
        shown = "".join("\ufffd" if "\udc80" <= c <= "\udcff" else c for c in v)
        return {"text": shown, "hex": raw.hex()}
    return {"text": str(v)}


def main():
    table = DBF(sys.argv[1], load=True, char_decode_errors="surrogateescape")
    enc = table.encoding

    def record(r):
        return {k: value(v, enc) for k, v in r.items()}

    out = {
        "encoding": enc,
        "fields": table.field_names,
        "records": [record(r) for r in table.records],
        "deleted": [record(r) for r in table.deleted],
    }
    json.dump(out, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
