#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-to-exit time of the tool beside an empty C program and xxhsum, and
# time and peak memory of the tool on large standard input beside xxhsum and
# b3sum, as a ratio to xxhsum -H1 on the same input.
#   bench/tool_bench.sh [WORDHASH]     (default: build/release/bin/wordhash)
# TOOL_BENCH_RUNS (default 3000) and TOOL_BENCH_MIB (default "256 1024 2048")
# shorten a run; the large inputs are written to a temporary file first.
set -euo pipefail
tool=${1:-build/release/bin/wordhash}
runs=${TOOL_BENCH_RUNS:-3000}
sizes=${TOOL_BENCH_MIB:-256 1024 2048}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'int main(void) { return 0; }\n' >"$work/empty.c"
cc -O2 "$work/empty.c" -o "$work/empty"
printf 'abc' >"$work/word"

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
    "family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')" \
    "model $(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')," \
    "$(nproc) cores; $(uname -r)"
echo
echo "## Start to exit"
hyperfine -N --warmup $((runs / 10)) --runs "$runs" --style none --export-json "$work/start.json" \
    -n "empty C program" "$work/empty" \
    -n "wordhash abc" "$tool abc" \
    -n "xxhsum -H1 (one-word file)" "xxhsum -H1 $work/word" >/dev/null 2>&1
python3 - "$work/start.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]
print("| command | mean (µs) | median (µs) | min (µs) | median / empty program |")
print("|---|---:|---:|---:|---:|")
for r in results:
    print(f"| {r['command']} | {r['mean'] * 1e6:.0f} ± {r['stddev'] * 1e6:.0f} "
          f"| {r['median'] * 1e6:.0f} | {r['min'] * 1e6:.0f} | {r['median'] / base['median']:.3f} |")
PY
echo
echo "## Large input, from a file and from a pipe"
# Wall time is the fastest of three runs: a first touch of fresh memory in a
# virtual machine can cost the host far more than the tool's own work. The
# peak resident memory is the hashing command's own (for a pipe, not cat's).
# fastest COMMAND...: "seconds kib" of the fastest of three runs of COMMAND.
fastest() {
    local best="" start seconds kib
    for _ in 1 2 3; do
        start=$EPOCHREALTIME
        /usr/bin/time -f '%M' -o "$work/usage" "$@" >/dev/null
        seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
        read -r kib <"$work/usage"
        if [[ -z $best ]] || awk -v a="$seconds" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
            best="$seconds $kib"
        fi
    done
    echo "$best"
}
echo "| input | command | wall time, fastest of 3 (s) | / xxhsum -H1 | peak resident memory (MiB) |"
echo "|---:|---|---:|---:|---:|"
# xxhsum -H1 first: the others are given as ratios to it.
peers=("xxhsum -H1" "$tool" "xxhsum -H3")
command -v b3sum >/dev/null && peers+=("b3sum --num-threads 1")
for mib in $sizes; do
    head -c $((mib << 20)) /dev/zero | tr '\0' a >"$work/input"
    for source in file pipe; do
        base=""
        for peer in "${peers[@]}"; do
            if [[ $source == file ]]; then
                read -r seconds kib <<<"$(fastest sh -c "exec $peer <\"\$1\"" _ "$work/input")"
            else
                read -r seconds kib <<<"$(fastest sh -c "cat \"\$1\" | /usr/bin/time -f '%M' -o \"\$2\" $peer" _ "$work/input" "$work/usage.inner")"
                read -r kib <"$work/usage.inner"
            fi
            base=${base:-$seconds}
            awk -v m="$mib" -v c="${peer##*/} < $source" -v s="$seconds" -v b="$base" -v k="$kib" \
                'BEGIN { printf "| %d MiB | %s | %.3f | %.2f | %.0f |\n", m, c, s, s / b, k / 1024 }'
        done
    done
    rm -f "$work/input"
done
