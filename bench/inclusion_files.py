#!/usr/bin/env python3
"""Writes a pair of inclusion data files of the shape that
quality_checks_bench compares (records of 10 groups of about 10 fields, a few
percent of the fields changed, 1% new and 1% dropped inclusions, the previous
file shuffled), in the data files' own layout:

    bench/inclusion_files.py COUNT CURRENT_FILE PREVIOUS_FILE
"""
import json
import random
import sys


def record(patient, generation, rng):
    rec = {"Patient_Identification": {"Patient_Id": "P%06d" % patient, "Organisation_Id": patient % 40}}
    for g in range(10):
        group = {}
        for f in range(8 if g == 0 else 10):
            changed = generation == 1 and rng.randrange(100) < 3
            if f % 3 == 0:
                group["field_%d" % f] = "undefined" if changed else "value %d %d" % (patient, f)
            else:
                group["field_%d" % f] = patient + f + (1 if changed else 0)
        rec["Group_%d" % g] = group
    return rec


def inclusions(count, generation):
    rng = random.Random(42 + generation)
    records = [record(count + i if generation == 1 and i % 100 == 0 else i, generation, rng) for i in range(count)]
    if generation == 0:
        rng.shuffle(records)
    return records


def write(path, records):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(records, out, indent=4, ensure_ascii=False)


if __name__ == "__main__":
    count = int(sys.argv[1])
    write(sys.argv[2], inclusions(count, 1))
    write(sys.argv[3], inclusions(count, 0))
