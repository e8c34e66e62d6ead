#!/bin/bash
# Runs one libFuzzer target.
#   run_fuzz.sh replay BINARY CORPUS_DIR          each input of the corpus once
#   run_fuzz.sh run    BINARY CORPUS_DIR SECONDS  fuzz for SECONDS
# The run mode writes what it finds into a scratch directory, never into the
# corpus of the tree; a crashing input is kept as fuzz-artifacts/<target>-*
# in the working directory and its path printed, ready to be added to the
# corpus as a regression case.
# Environment of the run mode:
#   FUZZ_JOBS=N     N processes (libFuzzer's fork mode: the stats lines count
#                   the executions of all of them; a crash is kept and the
#                   run goes on)
#   FUZZ_OUTPUT=DIR the inputs found go to DIR/<target> and are kept
set -euo pipefail
# Paths are made absolute: a target may change its working directory.
mode=$1 binary=$(realpath "$2") corpus=$(realpath "$3")
name=$(basename "$binary")
options=(-rss_limit_mb=4096 -timeout=30 -print_final_stats=1)
[ -f "$corpus.dict" ] && options+=(-dict="$corpus.dict")
[ -f "$corpus.options" ] && read -r -a extra < "$corpus.options" && options+=("${extra[@]}")

case $mode in
replay)
    mapfile -t inputs < <(find "$corpus" -type f | sort)
    [ ${#inputs[@]} -gt 0 ] || { echo "no inputs in $corpus" >&2; exit 1; }
    exec "$binary" "${options[@]}" "${inputs[@]}"
    ;;
run)
    seconds=$4
    if [ -n "${FUZZ_OUTPUT:-}" ]; then
        scratch=$(realpath -m "$FUZZ_OUTPUT/$name")
        mkdir -p "$scratch"
    else
        scratch=$(mktemp -d)
        trap 'rm -rf "$scratch"' EXIT
    fi
    jobs=${FUZZ_JOBS:-1}
    [ "$jobs" -gt 1 ] && options+=(-fork="$jobs" -ignore_crashes=1)
    mkdir -p fuzz-artifacts
    "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$PWD/fuzz-artifacts/$name-" \
        "$scratch" "$corpus"
    ;;
*)
    echo "usage: $0 replay|run BINARY CORPUS_DIR [SECONDS]" >&2
    exit 2
    ;;
esac
