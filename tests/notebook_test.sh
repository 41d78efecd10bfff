#!/usr/bin/env bash
# The example notebook as Jupyter runs it, headless (nbconvert --execute):
# every cell runs, a row shows its matrix as a table and a phrase its piano
# roll as SVG.
# Usage: notebook_test.sh NOTEBOOK   (with the module on PYTHONPATH)
set -euo pipefail
notebook=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v jupyter >/dev/null || fail "no jupyter here (scripts/install-deps test installs jupyter-nbconvert)"
# The debugger's remark on frozen modules is no concern of the test's.
export PYDEVD_DISABLE_FILE_VALIDATION=1
(cd "$work" && jupyter nbconvert --to notebook --execute --ExecutePreprocessor.timeout=120 \
    --output-dir="$work" --output ran.ipynb "$notebook") >"$work/log" 2>&1 \
    || { cat "$work/log"; fail "the notebook did not run"; }
/usr/bin/python3 - "$work/ran.ipynb" <<'PY'
import sys
import nbformat
notebook = nbformat.read(sys.argv[1], 4)
kinds = [kind for cell in notebook.cells if cell.cell_type == "code" for out in cell.outputs
         for kind in out.get("data", {})]
errors = [out for cell in notebook.cells if cell.cell_type == "code" for out in cell.outputs
          if out.output_type == "error"]
assert not errors, errors
html = [out["data"]["text/html"] for cell in notebook.cells if cell.cell_type == "code" for out in cell.outputs
        if "text/html" in out.get("data", {})]
assert any("rangeserialism-matrix" in h for h in html), "no row showed its matrix"
assert kinds.count("image/svg+xml") >= 1, "no phrase showed its piano roll"
print(f"ran {len(notebook.cells)} cells: {kinds.count('text/html')} tables, {kinds.count('image/svg+xml')} pictures")
PY
