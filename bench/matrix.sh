#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library with g++ and clang++ at -O2, -O3 and -Os (shared, with
# the project's default flags otherwise: no -march) and runs them side by
# side with libxxhash's XXH64 and XXH3 in one process, printing one report;
# then times the block round beside variants of it (bench/round_shapes.cpp)
# and models each build's block loop on other cores (bench/loop_model.py).
#   bench/matrix.sh [--repetitions N | --quick] [--json PATH]
# Build trees go to build/matrix/, the figures as JSON to build/matrix/matrix.json
# (or PATH), which bench/plot.py draws. Needs scripts/install-deps ci.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a build step without its chatter, but shows all of it if it fails.
quietly() {
    local log
    if ! log=$("$@" 2>&1); then
        printf '%s\n' "$log" >&2
        return 1
    fi
}

root=build/matrix
specs=()
for compiler in g++ clang++; do
    for opt in O2 O3 Os; do
        name=${compiler}-${opt}
        quietly cmake -S . -B "$root/$name" -G Ninja -DCMAKE_BUILD_TYPE=None \
            -DCMAKE_CXX_COMPILER="$compiler" \
            -DCMAKE_CXX_FLAGS="-$opt -DNDEBUG" -DBUILD_SHARED_LIBS=ON \
            -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=OFF
        quietly cmake --build "$root/$name"
        specs+=("$name=$root/$name/src/libhash2.so")
    done
done
quietly cmake -S . -B "$root/driver" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_BENCH=ON \
    -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=OFF
quietly cmake --build "$root/driver" --target hash_matrix round_shapes
echo "Builds: g++ $(g++ -dumpfullversion), clang++ $(clang++ -dumpversion); flags -O2/-O3/-Os -DNDEBUG, -fPIC, no -march."
echo
# The figures also go to a JSON file, for bench/plot.py: build/matrix/matrix.json
# unless the arguments name one with --json. --quick also shortens the runs
# that follow the matrix.
json_args=(--json "$root/matrix.json")
rounds=(--repetitions 11)
shapes_args=()
for arg in "$@"; do
    case $arg in
    --json) json_args=() ;;
    --quick) rounds=(--repetitions 1) shapes_args=(--repetitions 1) ;;
    esac
done
"$root/driver/bench/hash_matrix" "$@" "${json_args[@]}" \
    --meta "g++=$(g++ -dumpfullversion)" --meta "clang++=$(clang++ -dumpversion)" \
    --meta "flags=-O2, -O3 or -Os, -DNDEBUG -fPIC, no -march" "${specs[@]}"

echo
echo "Short keys through the C call, the inline C++ call (hash2::hasher, the"
echo "default) and std::hash<std::string_view>, each build compiling bench/call_paths.cpp"
echo "with its own compiler and flags: ns per lookup of a present key in a table"
echo "of 100000 keys of one length, and ns per hash in throughput (fastest of"
echo "${rounds[1]} rounds)."
echo
echo "| build | length | distinct keys | probe: C call | C++ call | std::hash | C++ / C | throughput: C call | C++ call | std::hash | C++ / C |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for spec in "${specs[@]}"; do
    name=${spec%%=*}
    compiler=${name%-*}
    opt=${name##*-}
    quietly "$compiler" "-$opt" -DNDEBUG -std=c++20 -Iinclude -Ibench bench/call_paths.cpp \
        -o "$root/$name/call_paths" -L"$root/$name/src" -lhash2 -Wl,-rpath,"$PWD/$root/$name/src"
    "$root/$name/call_paths" "$name" "${rounds[@]}"
done

echo
echo "The block round beside variants that each take away one suspected limit"
echo "(bench/round_shapes.cpp, built as the driver, by c++ $(c++ -dumpfullversion) at -O3):"
echo
echo '```'
"$root/driver/bench/round_shapes" "${shapes_args[@]}"
echo '```'

echo
echo "Each build's block loop as llvm-mca's models of other cores run it"
echo "(bench/loop_model.py; cycles per block, models rather than measurements):"
echo
/usr/bin/python3 bench/loop_model.py "${specs[@]}"

