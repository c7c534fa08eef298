#!/usr/bin/env bash
# Start-to-exit time of the tool beside an empty C program and xxhsum, and
# time and peak memory of the tool on large standard input.
#   bench/tool_bench.sh [WORDHASH]     (default: build/release/bin/wordhash)
set -euo pipefail
tool=${1:-build/release/bin/wordhash}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'int main(void) { return 0; }\n' >"$work/empty.c"
cc -O2 "$work/empty.c" -o "$work/empty"
printf 'abc' >"$work/word"

echo "## Start to exit"
hyperfine -N --warmup 300 --runs 3000 --style none --export-json "$work/start.json" \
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
echo "## Large standard input"
echo "| input | wall time (s) | peak resident memory (MiB) | peak / input |"
echo "|---:|---:|---:|---:|"
for mib in 256 1024; do
    head -c $((mib << 20)) /dev/zero | tr '\0' a >"$work/input"
    /usr/bin/time -f '%e %M' -o "$work/usage" "$tool" <"$work/input" >/dev/null
    read -r seconds kib <"$work/usage"
    awk -v m="$mib" -v s="$seconds" -v k="$kib" \
        'BEGIN { printf "| %d MiB | %.2f | %.0f | %.3f |\n", m, s, k / 1024, k / 1024 / m }'
    rm -f "$work/input"
done
