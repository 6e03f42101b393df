#!/usr/bin/env python3
"""Writes the seed inputs of the scene file fuzz targets (fixed contents).

Usage: make_fuzz_seeds.py <engine/scene/testdata/fuzz>
"""
import os
import struct
import sys


def rle(data, width):
    """The block files' run-length code of data (bytes, elements of width bytes)."""
    elems = [data[i:i + width] for i in range(0, len(data), width)]
    out = bytearray()
    n = len(elems)

    def run_at(i):
        return n - i >= 3 and elems[i] == elems[i + 1] == elems[i + 2]

    i = 0
    while i < n:
        if run_at(i):
            length = 3
            while length < 128 and i + length < n and elems[i + length] == elems[i]:
                length += 1
            out.append(0x80 | (length - 1))
            out += elems[i]
        else:
            length = 1
            while length < 128 and i + length < n and not run_at(i + length):
                length += 1
            out.append(length - 1)
            for e in elems[i:i + length]:
                out += e
        i += length
    return bytes(out)


def chunk(tag, body):
    return struct.pack('<HI', tag, len(body)) + body


def coded(data, width):
    code = rle(data, width)
    return struct.pack('<I', len(code)) + code


def main():
    root = sys.argv[1]
    seeds = {}
    seeds['scene_rle/runs'] = bytes([5]) + rle(bytes([5, 5, 5, 1, 2, 7, 7]), 1)
    seeds['scene_rle/pairs'] = bytes([7]) + rle(bytes([1, 2] * 5 + [3, 4]), 2)
    # A 2 x 2 logical scene with one block entry: 205 bytes.
    info = struct.pack('<IIIIii', 1286, 2, 2, 1, 1, 0) + b'sample'.ljust(20, b'\0')
    entry = struct.pack('<II', 1, 0) + b'b01'.ljust(20, b'\0') + b'first'.ljust(20, b'\0') + bytes(80) + b'\x01'
    magic = struct.pack('<I', 0x002DDFC3)
    seeds['scene_scene_file/one_block'] = (magic + chunk(0x101, info) + chunk(0x102, b'') + chunk(0x103, entry) +
                                           chunk(0x104, b'') + magic)
    # A zero base file: 1052 bytes.
    blb = struct.pack('<I', 0x000ADFC3)
    seeds['scene_base_file/zero'] = (blb + struct.pack('<I', 1286) + chunk(0x211, b'') +
                                     chunk(0x212, coded(bytes(65536), 1)) + blb)
    # A flat graph file with one ground layer and no objects.
    blc = struct.pack('<I', 0x001ADFC3)
    verts = 129 * 129
    vertices = (coded(bytes([10, 10]) * verts, 2) + coded(b'\xff\x80\x80\x80\xff\x80\x80\x80' * verts, 8) +
                coded((b'\xff' + bytes(7)) * verts, 8))
    maps = b''.join(coded(bytes(512 * 512), 1) for _ in range(3))
    layers = struct.pack('<8I', 1, 0, 0, 0, 0, 0, 0, 0)
    cells = bytearray(struct.pack('<BII', 1, 1, 0))
    for i in range(256):
        cells += struct.pack('<ffBHB', 80.0, 80.0, 0, 0, 0) + bytes([1 if i == 0 else 0, 4]) + struct.pack('<I', 0)
    seeds['scene_graph_file/flat'] = (blc + struct.pack('<I', 1286) + chunk(0x221, struct.pack('<ff', 80, 80)) +
                                      chunk(0x222, vertices) + chunk(0x225, maps) + chunk(0x223, layers) +
                                      chunk(0x224, bytes(cells)) + blc)
    for name, data in seeds.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
