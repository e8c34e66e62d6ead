#!/bin/bash
# Runs one libFuzzer target.
#   run_fuzz.sh replay BINARY CORPUS_DIR          each input of the corpus once
#   run_fuzz.sh run    BINARY CORPUS_DIR SECONDS  fuzz for SECONDS
# The run mode writes what it finds into a scratch directory, never into the
# corpus of the tree; a crashing input is kept as fuzz-artifacts/<target>-*
# in the working directory and its path printed, ready to be added to the
# corpus as a regression case.
# Environment of the run mode:
#   FUZZ_JOBS=N     N processes side by side, all writing what they find
#                   into one directory; each logs to
#                   fuzz-artifacts/<target>-<i>.log, and the total number of
#                   executions is printed at the end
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
    # Whole inputs: -max_len limits what a run makes, and would cut the seeds
    # of over-long lines and move lists here.
    exec "$binary" "${options[@]}" -max_len=1048576 "${inputs[@]}"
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
    mkdir -p fuzz-artifacts
    options+=(-max_total_time="$seconds" -artifact_prefix="$PWD/fuzz-artifacts/$name-")
    if [ "$jobs" -le 1 ]; then
        "$binary" "${options[@]}" "$scratch" "$corpus"
        exit
    fi
    # Separate processes rather than libFuzzer's fork mode: a fork-mode job
    # replays its share of the corpus at every start, which cost a third of
    # the executions here. Each keeps its own corpus (-reload=0): taking in
    # the others' finds made every corpus the union of all and halved each
    # process's rate.
    pids=()
    for i in $(seq 1 "$jobs"); do
        "$binary" "${options[@]}" -reload=0 "$scratch" "$corpus" > "fuzz-artifacts/$name-$i.log" 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    total=0
    for i in $(seq 1 "$jobs"); do
        log="fuzz-artifacts/$name-$i.log"
        grep -a -E '^(#[0-9]+[[:space:]]+DONE|SUMMARY|==[0-9]+==ERROR)' "$log" | sed "s|^|$name-$i: |" || true
        n=$(grep -a -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
        total=$((total + n))
    done
    echo "$name: $jobs processes, $total executions in $seconds s"
    exit $status
    ;;
*)
    echo "usage: $0 replay|run BINARY CORPUS_DIR [SECONDS]" >&2
    exit 2
    ;;
esac
