#!/usr/bin/env python3
"""Self instructions of a callgrind run by stage, per stereo sample.

Reads a callgrind output written with --dump-instr=yes and maps every instruction of the measured
binary through its inline chain (addr2line -i) to the innermost engine source it came from: the
engine inlines its stages into one loop, and the two-lane type (dsp/Lane2.h) and the compiler's
intrinsics are looked through, so each instruction counts under the stage that wrote it. Shapers.h
is split by curve. Code of other objects counts under the object (libm: exp, log, pow).
Prints "<stage>\\t<instructions per stereo sample>" per stage, most first.

    callgrind-stages.py CALLGRIND_OUT STEREO_SAMPLES BINARY
"""
import collections
import os
import re
import subprocess
import sys


def parse(path, binary_name):
    by_address = collections.Counter()
    by_object = collections.Counter()
    names = {}
    obj = ""
    skip = False
    last = [0, 0]

    def resolve(kind, spec):
        m = re.match(r"\((\d+)\)\s*(.*)", spec)
        if not m:
            return spec
        if m.group(2):
            names[kind, m.group(1)] = m.group(2)
        return names.get((kind, m.group(1)), "")

    with open(path) as f:
        for line in f:
            c = line[0]
            if c in "0123456789+-*":
                fields = line.split()
                for i in range(2):
                    v = fields[i] if i < len(fields) else "*"
                    if v == "*":
                        pass
                    elif v[0] in "+-":
                        last[i] += int(v, 0)
                    else:
                        last[i] = int(v, 0)
                if skip:
                    skip = False
                    continue
                cost = int(fields[2]) if len(fields) > 2 else 0
                if os.path.basename(obj) == binary_name:
                    by_address[last[0]] += cost
                else:
                    by_object[obj] += cost
            elif line.startswith("ob="):
                obj = resolve("ob", line[3:].strip())
            elif line.startswith("cob="):
                resolve("ob", line[4:].strip())
            elif line.startswith(("fl=", "fi=", "fe=")):
                resolve("fl", line[3:].strip())
            elif line.startswith(("cfl=", "cfi=", "cfe=")):
                resolve("fl", line[4:].strip())
            elif line.startswith("fn="):
                resolve("fn", line[3:].strip())
            elif line.startswith("cfn="):
                resolve("fn", line[4:].strip())
            elif line.startswith("calls="):
                skip = True
    return by_address, by_object


def stage_of(frames):
    """frames: (function, file) innermost first."""
    for function, file in frames:
        if "/dsp/" not in file or file.endswith("/Lane2.h"):
            continue
        base = os.path.basename(file)
        if base == "Shapers.h":
            m = re.search(r"(RailStage|RailCurve|SoftCeiling|CeilingStage|pade)", function)
            return "Shapers.h: " + (m.group(1) if m else "other")
        return base
    for function, file in frames:
        if re.search(r"/(plugin|state|presets)/", file):
            return "processor (" + os.path.basename(file) + ")"
    return "other (processor, JUCE, C++ library)"


def stages_of(binary, addresses):
    result = {}
    if not addresses:
        return result
    text = "\n".join("0x%x" % a for a in addresses) + "\n"
    out = subprocess.run(["addr2line", "-a", "-i", "-f", "-C", "-e", binary], input=text, capture_output=True,
                         text=True, check=True).stdout.splitlines()
    i = 0
    while i < len(out):
        address = int(out[i], 16)
        i += 1
        frames = []
        while i + 1 < len(out) and not re.match(r"^0x[0-9a-f]+$", out[i]):
            frames.append((out[i], out[i + 1].split(":")[0]))
            i += 2
        result[address] = stage_of(frames)
    return result


def object_stage(obj):
    base = os.path.basename(obj)
    if base.startswith("libm"):
        return "libm (exp, log, pow)"
    if base.startswith("libc"):
        return "libc"
    return "other (" + base + ")"


def main():
    path, samples, binary = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    by_address, by_object = parse(path, os.path.basename(binary))
    stages = collections.Counter()
    mapping = stages_of(binary, sorted(by_address))
    for address, cost in by_address.items():
        stages[mapping.get(address, "other (processor, JUCE, C++ library)")] += cost
    for obj, cost in by_object.items():
        stages[object_stage(obj)] += cost
    for stage, cost in sorted(stages.items(), key=lambda kv: -kv[1]):
        if cost > 0:
            print("%s\t%.1f" % (stage, cost / samples))


if __name__ == "__main__":
    main()
