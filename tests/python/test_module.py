"""The module as a user meets it: help() explains every name, the type
stubs beside it name exactly what it holds, and the README's Python runs
as written."""

import ast
import dataclasses
import inspect
import os
import re

import pytest

import rangeserialism as rs

SHOWN = {"_repr_html_", "_repr_svg_"}  # what Jupyter calls, also documented


def public(names):
    return {n for n in names if not n.startswith("_") or n in SHOWN}


def runtime_names():
    return public(n for n in dir(rs) if not inspect.ismodule(getattr(rs, n)))


def explained(doc):
    """A docstring with words of its own, beyond the signature pybind11 writes."""
    if not doc:
        return False
    lines = [line for line in doc.splitlines() if line.strip()]
    signatures = re.compile(r"^\s*(\d+\. )?\w+\(.*\)( -> .*)?$|^Overloaded function\.$")
    return any(not signatures.match(line) for line in lines)


def fields(cls):
    return {f.name for f in dataclasses.fields(cls)} if dataclasses.is_dataclass(cls) else set()


def members(cls):
    return fields(cls) | public(n for n in vars(cls) if n not in ("__init__",))


def test_help_explains_every_name():
    assert explained(rs.__doc__)
    missing = []
    for name in sorted(runtime_names()):
        thing = getattr(rs, name)
        if not callable(thing):
            continue
        if not explained(thing.__doc__):
            missing.append(name)
        if inspect.isclass(thing) and not issubclass(thing, BaseException):
            for member in members(thing) - fields(thing):  # a dataclass's fields: its docstring
                attribute = inspect.getattr_static(thing, member)
                doc = getattr(attribute, "__doc__", None)
                if not explained(doc):
                    missing.append(f"{name}.{member}")
    assert missing == []


def stub():
    path = os.path.join(os.path.dirname(rs.__file__), "rangeserialism.pyi")
    with open(path) as f:
        return ast.parse(f.read())


def declared(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return public(names)


def test_the_stubs_beside_the_module_name_exactly_what_it_holds():
    tree = stub()
    assert declared(tree.body) == runtime_names()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            cls = getattr(rs, node.name)
            if issubclass(cls, BaseException):
                continue
            assert declared(node.body) - {"__init__"} == members(cls), node.name


def test_the_readmes_python_runs_as_written(source, work):
    with open(os.path.join(source, "README.md")) as f:
        blocks = re.findall(r"^```python\n(.*?)^```", f.read(), re.S | re.M)
    assert blocks, "the README shows the module"
    with rs.RecordingOutputs():  # what it plays goes nowhere
        for block in blocks:
            exec(compile(block, "README.md", "exec"), {})
    assert os.path.exists("row.wav")


def test_the_version_is_the_packages():
    assert re.fullmatch(r"\d+\.\d+\.\d+", rs.__version__)
    with pytest.raises(TypeError):
        rs.Row(3.5)
