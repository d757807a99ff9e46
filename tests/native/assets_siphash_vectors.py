#!/usr/bin/env python3
"""Independent SipHash-128 used only to derive the expected values in assets_siphash_test.cpp.

It first checks itself against the published 2-4 and 1-3 vectors (key 00..0f), then prints
1-3 values for the asset table's keying (k0 = 0, k1 = the map's hash key).
"""
M = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & M


def siphash128(data, k0, k1, c=1, d=3):
    v = [0x736F6D6570736575 ^ k0, 0x646F72616E646F6D ^ k1 ^ 0xEE,
         0x6C7967656E657261 ^ k0, 0x7465646279746573 ^ k1]

    def rnd():
        v[0] = (v[0] + v[1]) & M; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & M; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & M; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & M; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    blocks = [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data) - tail, 8)]
    blocks.append((len(data) & 0xFF) << 56 | int.from_bytes(data[len(data) - tail:], "little"))
    for m in blocks:
        v[3] ^= m
        for _ in range(c):
            rnd()
        v[0] ^= m
    v[2] ^= 0xEE
    for _ in range(d):
        rnd()
    h1 = v[0] ^ v[1] ^ v[2] ^ v[3]
    v[1] ^= 0xDD
    for _ in range(d):
        rnd()
    return h1, v[0] ^ v[1] ^ v[2] ^ v[3]


def as_bytes(h):
    return h[0].to_bytes(8, "little") + h[1].to_bytes(8, "little")


KEY = bytes(range(16))
K0, K1 = int.from_bytes(KEY[:8], "little"), int.from_bytes(KEY[8:], "little")
assert as_bytes(siphash128(b"", K0, K1, 2, 4)).hex() == "a3817f04ba25a8e66df67214c7550293"
assert as_bytes(siphash128(bytes(range(15)), K0, K1, 2, 4)).hex() == "5493e99933b0a8117e08ec0f97cfc3d9"
assert as_bytes(siphash128(b"", K0, K1, 1, 3)).hex() == "e77ebcb22788a5befd62db6add303001"

for key, message in [(0, b""), (0, b"/index.html"), (0x0123456789ABCDEF, b"/index.html"),
                     (0xFFFFFFFFFFFFFFFF, b"/assets/vendor/pdfjs/cmaps/Adobe-Japan1-UCS2.bcmap"),
                     (42, bytes(range(8))), (42, bytes(range(63)))]:
    h1, h2 = siphash128(message, 0, key)
    print(f"{{0x{key:016x}ull, {message!r}, 0x{h1:016x}ull, 0x{h2:016x}ull}},")
