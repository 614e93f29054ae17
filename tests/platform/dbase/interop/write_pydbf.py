#!/usr/bin/python3
"""Writes a dBASE III table with python3-dbf from a JSON description.

    write_pydbf.py TABLE.json

TABLE.json: {"path": ..., "fields": "NAME C(40); NOTE M", "codepage": "cp1252",
            "records": [{"values": [...], "deleted": false}, ...]}
Prints {"codepage": ..., "version": ..., "ldid": ...} as JSON once the table is closed.
"""
import json
import sys

import dbf


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        wanted = json.load(f)
    table = dbf.Table(wanted["path"], wanted["fields"], dbf_type="db3", codepage=wanted["codepage"])
    table.open(dbf.READ_WRITE)
    for rec in wanted["records"]:
        table.append(tuple(rec["values"]))
    for i, rec in enumerate(wanted["records"]):
        if rec.get("deleted"):
            dbf.delete(table[i])
    codepage = str(table.codepage)
    table.close()
    with open(wanted["path"], "rb") as f:
        head = f.read(32)
    json.dump({"codepage": codepage, "version": head[0], "ldid": head[29]}, sys.stdout)


if __name__ == "__main__":
    main()
