#!/usr/bin/env python3
"""Reads a saved CSV file with Python's csv module and compares it, row by row
and value by value, with what `mariadb -B` prints for the same select.

    compare_csv.py FILE DATABASE QUERY

The server is the one MYSQL_UNIX_PORT names; MYSQL_PWD holds the password.
An empty unquoted CSV field and the command-line client's NULL both stand for
NULL, so the select must hold no empty strings and no text 'NULL'."""
import csv
import subprocess
import sys

ESCAPES = {"n": "\n", "t": "\t", "0": "\0", "\\": "\\", "r": "\r", "b": "\b", "Z": "\x1a"}


def unescape(field):
    if field == "NULL":
        return None
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            out.append(ESCAPES.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    path, database, query = sys.argv[1:4]
    batch = subprocess.run(
        ["mariadb", "--no-defaults", "-uroot", "-B", "--default-character-set=utf8mb4",
         "-e", query, database],
        check=True, capture_output=True).stdout.decode("utf-8")
    lines = batch.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    expected = [[unescape(f) for f in line.split("\t")] for line in lines]
    expected[0] = [f if f is not None else "NULL" for f in expected[0]]

    with open(path, newline="", encoding="utf-8") as f:
        got = [[v if v != "" else None for v in row] for row in csv.reader(f)]

    if len(got) != len(expected):
        sys.exit(f"{len(got)} rows in the CSV file, {len(expected)} from mariadb -B")
    for n, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            sys.exit(f"line {n + 1} differs:\n  csv:        {g!r}\n  mariadb -B: {e!r}")
    print(f"{len(got) - 1} rows and their names agree")


main()
