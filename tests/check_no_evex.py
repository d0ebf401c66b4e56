#!/usr/bin/env python3
"""Fails if a binary holds any EVEX-encoded (AVX-512) instruction.

Usage: check_no_evex.py OBJDUMP [--kernels BINARY]... [BINARY]...

Each binary's executable sections are disassembled with objdump.  An
instruction is EVEX-encoded when its first byte after the legacy prefixes is
0x62 (in 64-bit mode that byte is nothing else), which catches every AVX-512
instruction, those on xmm and ymm registers included; the text is also
searched for what only EVEX can name (zmm, mask registers, xmm16-31/ymm16-31,
embedded broadcasts, zeroing).  So that the check is seen to read real code,
each binary named with --kernels must show 256-bit fused multiply-adds, the
likelihood kernel's.
"""
import re
import subprocess
import sys

LEGACY_PREFIXES = {"f0", "f2", "f3", "2e", "36", "3e", "26", "64", "65", "66", "67"}
# objdump -w: "  address:\tbyte byte ... \tmnemonic operands"
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")
EVEX_ONLY_TEXT = re.compile(r"%zmm|%k[0-7]\b|%[xy]mm(1[6-9]|2[0-9]|3[01])\b|\{1to|\{z\}")
YMM_FMA = re.compile(r"^vf(n?m(add|sub)|maddsub|msubadd)\d{3}[ps]d\b.*%ymm")


def scan(objdump, path):
    """(instruction count, 256-bit FMA count, EVEX findings) of one binary."""
    listing = subprocess.run([objdump, "-d", "-w", path], check=True,
                             capture_output=True, text=True).stdout
    count, fmas, evex = 0, 0, []
    for line in listing.splitlines():
        match = INSTRUCTION.match(line)
        if not match:
            continue
        count += 1
        raw, text = match.group(1).split(), match.group(2)
        opcode = next((b for b in raw if b not in LEGACY_PREFIXES), None)
        if opcode == "62" or EVEX_ONLY_TEXT.search(text):
            evex.append(line.strip())
        if YMM_FMA.search(text):
            fmas += 1
    return count, fmas, evex


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    objdump, rest = argv[1], argv[2:]
    binaries = []  # (path, must show 256-bit FMAs)
    while rest:
        if rest[0] == "--kernels":
            binaries.append((rest[1], True))
            rest = rest[2:]
        else:
            binaries.append((rest[0], False))
            rest = rest[1:]
    if not binaries:
        sys.exit(__doc__)
    failed = False
    for path, kernels in binaries:
        count, fmas, evex = scan(objdump, path)
        print(f"{path}: {count} instructions, {fmas} 256-bit FMAs, {len(evex)} EVEX")
        for line in evex[:10]:
            print(f"  EVEX: {line}")
        if evex or count == 0 or (kernels and fmas == 0):
            failed = True
            if count == 0 or (kernels and fmas == 0):
                print(f"  no {'instructions' if count == 0 else '256-bit FMA'} found: "
                      "the disassembly is not the kernel's code")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv)
