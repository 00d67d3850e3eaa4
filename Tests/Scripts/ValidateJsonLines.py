#!/usr/bin/python3
"""Validates each line of a JSON Lines file against a JSON Schema.

usage: ValidateJsonLines.py SCHEMA FILE
Prints one line per object that does not fit (line number, path, reason) and
exits 1 if there is any, 0 if every line fits.
"""

import json
import sys

import jsonschema


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as lSchemaFile:
        lSchema = json.load(lSchemaFile)
    jsonschema.Draft202012Validator.check_schema(lSchema)
    lValidator = jsonschema.Draft202012Validator(lSchema)
    lFailures = 0
    with open(sys.argv[2], encoding="utf-8") as lLines:
        for lNumber, lLine in enumerate(lLines, start=1):
            for lError in lValidator.iter_errors(json.loads(lLine)):
                lPath = "/".join(str(lPart) for lPart in lError.absolute_path)
                print(f"line {lNumber}: /{lPath}: {lError.message}")
                lFailures += 1
    return 1 if lFailures else 0


if __name__ == "__main__":
    sys.exit(main())
