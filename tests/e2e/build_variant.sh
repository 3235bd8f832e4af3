#!/usr/bin/env bash
# Configures and builds the program alone into a build folder of its own, from the same source
# tree, with other build values: the end-to-end tests' test builds.
#
#     bash build_variant.sh SOURCE BUILD_DIR [-DNAME=VALUE ...]
set -euo pipefail
source_dir=$1
build_dir=$2
shift 2
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake -S "$source_dir" -B "$build_dir" -DBUILD_TESTING=OFF "$@" > /dev/null
cmake --build "$build_dir" -j "$jobs" --target tavrelo > "$build_dir/build.log" 2>&1 ||
    { cat "$build_dir/build.log" >&2; exit 1; }
echo "built $build_dir/tavrelo"
