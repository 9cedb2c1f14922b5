#!/usr/bin/env python3
"""Prints the names of the test classes of an end-to-end script, one a line:
the classes that define test_ methods of their own. CMake registers each as
a CTest entry of its own, so that they run in parallel and fail on their
own. Read with ast, not imported: a script may need what is not here.

Usage: list_cases.py SCRIPT.py
"""
import ast
import sys
from pathlib import Path

tree = ast.parse(Path(sys.argv[1]).read_text())
for node in tree.body:
    if isinstance(node, ast.ClassDef) and any(
            isinstance(item, ast.FunctionDef) and item.name.startswith("test_") for item in node.body):
        print(node.name)
