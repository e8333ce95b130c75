#!/usr/bin/env python3
"""The guest instructions a program executed, from the log qemu's user-mode
emulation writes with -d in_asm,exec,nochain: each translated block's
instructions (in_asm) times the times it ran (exec, one line a run with
chaining off).

Usage: benchmarks/count_instructions.py QEMU_LOG
"""
import re
import sys

BLOCK_START = re.compile(r"^IN:")
INSTRUCTION = re.compile(r"^0x([0-9a-f]+):")
TRACE = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


def main():
    sizes, runs = {}, {}
    block_pc, in_block = None, False
    with open(sys.argv[1], errors="replace") as log:
        for line in log:
            if BLOCK_START.match(line):
                block_pc, in_block = None, True
                continue
            if in_block:
                match = INSTRUCTION.match(line)
                if match:
                    pc = int(match.group(1), 16)
                    if block_pc is None:
                        block_pc = pc
                        sizes[pc] = 0
                    sizes[block_pc] += 1
                    continue
                if not line.strip():
                    in_block = False
                continue
            match = TRACE.match(line)
            if match:
                pc = int(match.group(1), 16)
                runs[pc] = runs.get(pc, 0) + 1
    print(sum(sizes.get(pc, 0) * n for pc, n in runs.items()))


if __name__ == "__main__":
    main()
