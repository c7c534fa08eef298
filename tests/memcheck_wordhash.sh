#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the tool under valgrind memcheck on every path it has: the argument,
# standard input small and across many buffer growths, and each failure.
# Any leak, invalid access or use of an uninitialised value fails the run.
set -uo pipefail
tool=$1
failures=0

check() {
    local expected=$1 what=$2
    shift 2
    local status=0
    "$@" >/dev/null 2>"$log" || status=$?
    if [[ $status -ne $expected ]]; then
        echo "FAIL: $what: exit status $status, expected $expected" >&2
        cat "$log" >&2
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=all --track-origins=yes "$tool")

check 0 "argument" "${memcheck[@]}" abc
check 0 "standard input" "${memcheck[@]}" <<<"abc"
check 0 "standard input across buffer growths" \
    bash -c 'head -c 300000 /dev/zero | tr "\0" a | "$@"' _ "${memcheck[@]}"
check 1 "usage" "${memcheck[@]}" a b
check 1 "non-ASCII argument" "${memcheck[@]}" $'caf\xc3\xa9'
check 1 "non-ASCII input" "${memcheck[@]}" <<<$'caf\xc3\xa9'
# (without LD_PRELOAD: a preloaded library such as libfaketime may open a
# file at the lowest free descriptor, which would become the input)
check 1 "closed standard input" env -u LD_PRELOAD "${memcheck[@]}" <&-
check 1 "directory as standard input" "${memcheck[@]}" </
check 1 "full output device" bash -c '"$@" >/dev/full' _ "${memcheck[@]}" abc

echo "$((9 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
