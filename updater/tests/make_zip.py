#!/usr/bin/env python3
"""Writes a zip archive for the extraction tests from a JSON description (argument 1).

{"out": path, "zip64": false, "reverse_directory": false,
 "entries": [{"name": "pkg/App.MSI", "method": 8, "size": 1000 | "text": "..." | "file": path,
              "zeros": n, "stated_size": n, "bad_crc": false, "encrypted_flag": false}]}
"zeros" is a payload of n zero bytes; "raw_from": {"zip": path, "cut": n, "set_bits": [offset, mask]} copies the
first entry of another zip as it is stored (method, CRC, size), cut to n bytes or with bits set in one byte;
"raw_hex" stores the given bytes as the compressed stream of "method", with the CRC and size of the payload; "stated_size" replaces the size the headers give (Zip64 above 4 GiB).
Methods: 0 stored, 8 deflate, 12 bzip2, 14 lzma (through zipfile), 93 zstd (zstd tool), 95 xz.
"""
import bz2, json, lzma, struct, subprocess, sys, zipfile, zlib


def payload(e):
    if "text" in e:
        return e["text"].encode()
    if "zeros" in e:
        return bytes(e["zeros"])
    if "file" in e:
        with open(e["file"], "rb") as f:
            return f.read()
    n = e["size"]
    return bytes((i * 7 + (i >> 9)) & 0xFF for i in range(n))


def compress(method, data):
    if method == 0:
        return data
    if method == 8:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    if method == 12:
        return bz2.compress(data)
    if method == 93:
        return subprocess.run(["zstd", "-q", "-c", "-3"], input=data, stdout=subprocess.PIPE, check=True).stdout
    if method == 95:
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    raise SystemExit("unsupported method %d" % method)


def main():
    spec = json.loads(sys.argv[1])
    entries = spec["entries"]
    if any(e.get("method") == 14 for e in entries) or spec.get("zip64"):
        methods = {0: zipfile.ZIP_STORED, 8: zipfile.ZIP_DEFLATED, 12: zipfile.ZIP_BZIP2, 14: zipfile.ZIP_LZMA}
        with zipfile.ZipFile(spec["out"], "w") as z:
            for e in entries:
                info = zipfile.ZipInfo(e["name"], (2020, 1, 1, 0, 0, 0))
                info.compress_type = methods[e["method"]]
                with z.open(info, "w", force_zip64=spec.get("zip64", False)) as f:
                    f.write(payload(e))
        return
    out = bytearray()
    central = []
    for e in entries:
        if "raw_hex" in e:
            data = payload(e)
            method, comp, crc = e["method"], bytes.fromhex(e["raw_hex"]), zlib.crc32(data)
        elif "raw_from" in e:
            r = e["raw_from"]
            with zipfile.ZipFile(r["zip"]) as z:
                info = z.infolist()[0]
            with open(r["zip"], "rb") as f:
                f.seek(info.header_offset)
                head = f.read(30)
                nlen, xlen = struct.unpack("<HH", head[26:30])
                f.seek(info.header_offset + 30 + nlen + xlen)
                comp = bytearray(f.read(info.compress_size))
            if "cut" in r:
                comp = comp[:r["cut"]]
            if "set_bits" in r:
                comp[r["set_bits"][0]] |= r["set_bits"][1]
            comp = bytes(comp)
            method, crc, data = info.compress_type, info.CRC ^ (0xDEADBEEF if r.get("bad_crc") else 0), b"\0" * info.file_size
        else:
            data = payload(e)
            method = e["method"]
            comp = compress(method, data)
            crc = zlib.crc32(data) ^ (0xDEADBEEF if e.get("bad_crc") else 0)
        flags = 0x800 | (1 if e.get("encrypted_flag") else 0)
        name = e["name"].encode()
        offset = len(out)
        version = 63 if method in (93, 95) else 20
        size = e.get("stated_size", len(data))
        extra = b""
        if size >= 0xFFFFFFFF:
            extra = struct.pack("<HHQ", 1, 8, size)
            size = 0xFFFFFFFF
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x5021, crc, len(comp), size, len(name), len(extra))
        out += name + extra + comp
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, version, flags, method, 0, 0x5021, crc,
                                   len(comp), size, len(name), len(extra), 0, 0, 0, 0o100644 << 16, offset) + name + extra)
    if spec.get("reverse_directory"):
        central.reverse()
    cd_offset = len(out)
    for c in central:
        out += c
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central), len(central), len(out) - cd_offset, cd_offset, 0)
    with open(spec["out"], "wb") as f:
        f.write(out)


main()
