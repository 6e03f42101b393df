#!/usr/bin/env python3
"""Tests of the catalogue generator: the checked-in tables give the checked-in
sources (what --check reports), and broken tables are refused with the file
and line of the fault. Run as `gen_declarations_test.py <source root>`."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "gen-declarations", "gen_declarations.py")
TABLES = os.path.join(ROOT, "declarations", "catalogue")
DECLARATIONS = os.path.join(ROOT, "declarations")


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class Check(unittest.TestCase):
    def test_checked_in_sources_match_the_tables(self):
        result = run("--check", TABLES, DECLARATIONS)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("events:", result.stdout)


class BrokenTables(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.tables = os.path.join(self.dir, "declarations", "catalogue")
        shutil.copytree(TABLES, self.tables)
        # The generator reads the engine's own events beside the output folder.
        engine = os.path.join(self.dir, "engine", "base", "object")
        os.makedirs(engine)
        for name in ("qv_base_events.cpp", "qv_object.cpp"):
            shutil.copy(os.path.join(ROOT, "engine", "base", "object", name), engine)
        self.out = os.path.join(self.dir, "declarations")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def append(self, table, text):
        with open(os.path.join(self.tables, table), "a", encoding="utf-8") as f:
            f.write(text)

    def test_each_fault_is_refused_with_its_place(self):
        cases = [
            ("client_local.txt", "bad_letter | dQ | local\n", "a letter outside the alphabet"),
            ("client_local.txt", "two_cells | d\n", "client_local.txt:"),
            ("client_local.txt", "odd_kind | d | sometimes\n", "unknown kind"),
            ("shared_local.txt", "too_long | ddddddddd | local\n", "more than 8 letters"),
            ("server_to_client.txt", "has_pointer | p | CGameUser\n", "a pointer in a network event"),
            ("client_local.txt", "[Again]\n", "has no rows"),
            ("classes.txt", "CNew | CGameObject | id x\n", "not a class row"),
            ("classes.txt", "CNew | CGameObject | -\n    no_such_event\n", "unknown event no_such_event"),
        ]
        for table, text, message in cases:
            with self.subTest(text=text):
                backup = open(os.path.join(self.tables, table), encoding="utf-8").read()
                self.append(table, text)
                result = run(self.tables, self.out)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                with open(os.path.join(self.tables, table), "w", encoding="utf-8") as f:
                    f.write(backup)

    def test_a_name_declared_twice_is_refused(self):
        with open(os.path.join(self.tables, "client_local.txt"), encoding="utf-8") as f:
            first = next(line for line in f if "|" in line and not line.startswith("#"))
        self.append("shared_local.txt", first)
        result = run(self.tables, self.out)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("declared twice", result.stderr)

    def test_a_row_before_any_group_is_refused(self):
        path = os.path.join(self.tables, "client_local.txt")
        text = open(path, encoding="utf-8").read()
        with open(path, "w", encoding="utf-8") as f:
            f.write("early | d | local\n" + text)
        result = run(self.tables, self.out)
        self.assertIn("client_local.txt:1: a row before the first group", result.stderr)


if __name__ == "__main__":
    unittest.main()
