#!/usr/bin/env python3
"""Writes seed inputs for ruva-fuzz-open-table from table sets: u16 table length, u16 memo length,
the table, the memo, then the index. Usage: make_seeds.py OUTDIR TABLE [TABLE...]"""
import os
import struct
import sys


def companion(path, ext):
    d, base = os.path.split(path)
    stem = os.path.splitext(base)[0].lower()
    for n in os.listdir(d or "."):
        if os.path.splitext(n)[0].lower() == stem and n.lower().endswith(ext):
            return open(os.path.join(d, n), "rb").read()
    return b""


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for i, t in enumerate(sys.argv[2:]):
    dbf = open(t, "rb").read()
    dbt = companion(t, ".dbt")
    mdx = companion(t, ".mdx")
    if len(dbf) > 65535 or len(dbt) > 65535:
        continue
    with open(os.path.join(out, "seed%02d" % i), "wb") as f:
        f.write(struct.pack("<HH", len(dbf), len(dbt)) + dbf + dbt + mdx)
