#!/usr/bin/env python3
"""Digests of a front-end directory computed without the generator's code:
one line per script file ("G", path, digest) and per inline script of each
page ("P", path, digest, in document order)."""
import base64
import hashlib
import os
import re
import sys

SCRIPT = re.compile(rb"<script\b([^>]*)>(.*?)</script\s*>", re.S | re.I)
SRC = re.compile(rb"(^|\s)src\s*(=|\s|$)", re.I)


def source(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


root = sys.argv[1]
for folder, _, files in os.walk(root):
    for name in sorted(files):
        full = os.path.join(folder, name)
        key = "/" + os.path.relpath(full, root).replace(os.sep, "/")
        with open(full, "rb") as handle:
            data = handle.read()
        if name.endswith(".js"):
            print("G", key, source(data), sep="\t")
        if name.endswith(".html"):
            for match in SCRIPT.finditer(data):
                if not SRC.search(match.group(1)):
                    text = match.group(2).replace(b"\r\n", b"\n").replace(b"\r", b"\n")
                    print("P", key, source(text), sep="\t")
