#!/usr/bin/env python3
"""The plain comparison that the non-regression check is measured against:
json.load of both files, the records paired by their patient identifier,
then every field compared value by value.

    bench/compare_inclusions.py CURRENT_FILE PREVIOUS_FILE
"""
import json
import sys


def key_of(record):
    return record.get("Patient_Identification", {}).get("Patient_Id")


def main(current_path, previous_path):
    with open(current_path, encoding="utf-8") as f:
        current = json.load(f)
    with open(previous_path, encoding="utf-8") as f:
        previous = json.load(f)
    previous_by_key = {key_of(r): r for r in previous}
    current_keys = set()
    changed = new = 0
    for record in current:
        key = key_of(record)
        current_keys.add(key)
        old = previous_by_key.get(key)
        if old is None:
            new += 1
            continue
        for group, fields in record.items():
            old_fields = old.get(group, {})
            for field, value in fields.items():
                if old_fields.get(field) != value:
                    changed += 1
    deleted = sum(1 for key in previous_by_key if key not in current_keys)
    print("new %d, deleted %d, changed fields %d" % (new, deleted, changed))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
