#!/usr/bin/env python3
"""The programs that run the web engine export no function: a library that the program exported
one to would bind to it in place of its own copy (libstdc++'s templates that JavaScriptCore
instantiates too), and run the program's build of it.

check_exports.py PROGRAM...
"""
import subprocess
import sys
import unittest

PROGRAMS = []


def exported_functions(program):
    """The functions that the program's dynamic symbol table defines for other files to bind to."""
    table = subprocess.run(["readelf", "--dyn-syms", "--wide", program], check=True, capture_output=True,
                           text=True).stdout
    functions = []
    for line in table.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if (len(fields) >= 8 and fields[0].endswith(":") and fields[3] in ("FUNC", "IFUNC") and fields[4] != "LOCAL"
                and fields[6] != "UND"):
            functions.append(fields[7])
    return functions


class ProgramExports(unittest.TestCase):
    def test_no_function_of_a_program_is_there_for_a_library_to_bind_to(self):
        self.assertTrue(PROGRAMS)
        for program in PROGRAMS:
            with self.subTest(program=program):
                functions = exported_functions(program)
                shown = subprocess.run(["c++filt"], input="\n".join(functions[:5]), capture_output=True,
                                       text=True).stdout
                self.assertEqual(len(functions), 0, f"{len(functions)} exported, among them:\n{shown}")


if __name__ == "__main__":
    PROGRAMS = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
