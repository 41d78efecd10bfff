#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a copy of its seed corpus
# (the repository's corpus is never written to). A finding fails the run and
# is kept under the build folder.
# Usage: run_fuzzer.sh FUZZER CORPUS_DIR SECONDS [libFuzzer options...]
set -euo pipefail
fuzzer=$(realpath "$1") corpus=$(realpath "$2") seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$corpus"/* "$work/corpus/"
findings="$(dirname "$fuzzer")/findings-$(basename "$fuzzer")"
cd "$work"
if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" "$work/corpus" >"$work/log" 2>&1; then
    mkdir -p "$findings"
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$findings/" 2>/dev/null || true
    tail -n 60 "$work/log"
    echo "FAIL: $(basename "$fuzzer") found a fault; inputs kept in $findings"
    exit 1
fi
grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
echo "$(basename "$fuzzer"): no finding in ${seconds} s"
