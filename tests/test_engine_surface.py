"""The private engine module offers exactly what its type stub declares, and nothing of it
leaks into the public module."""

import ast
import inspect
from pathlib import Path

import _kestrova_engine as engine
import kestrova

STUB = Path(__file__).resolve().parent.parent / "python" / "_kestrova_engine.pyi"


def stub_names():
    tree = ast.parse(STUB.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return names - {"Diagnostic"}  # a TypedDict: plain dicts at run time


def stub_members(class_name):
    tree = ast.parse(STUB.read_text())
    (cls,) = [
        n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == class_name
    ]
    return {n.name for n in cls.body if isinstance(n, ast.FunctionDef)} - {"__init__"}


def test_module_names_match_the_stub():
    public = {name for name in vars(engine) if not name.startswith("_")}
    assert public == stub_names()


def test_class_members_match_the_stub():
    for name in ("CancelToken", "CompiledScenario"):
        members = {m for m in vars(getattr(engine, name)) if not m.startswith("_")}
        assert members == stub_members(name), name


def test_the_stub_ships_beside_the_module():
    assert (Path(engine.__file__).parent / "_kestrova_engine.pyi").is_file()


def test_public_module_keeps_its_three_names():
    assert [n for n in vars(kestrova) if not n.startswith("_")] == [
        "simulate",
        "simulate_local",
        "KestrovaSession",
    ]


def test_keyword_only_options():
    signature = inspect.signature(engine.analyse_request)
    assert (
        str(signature)
        == "(body, *, max_variables=8, max_horizon=24, timeout=None, cancel=None)"
    )
    assert str(inspect.signature(engine.diagnose)) == "(text, *, local=True)"
