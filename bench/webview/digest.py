#!/usr/bin/env python3
"""Prints the length and the FNV-1a digest of a file's bytes as JSON, the digest
the bench page takes of the array it receives."""
import json
import sys

data = open(sys.argv[1], "rb").read()
h = 0x811C9DC5
for b in data:
    h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
print(json.dumps({"length": len(data), "digest": f"{h:08x}"}))
