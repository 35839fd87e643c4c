#!/usr/bin/env bash
# cmake --install into a staging folder (DESTDIR), as a packager does; then the
# tree is moved elsewhere, as a user may, and used from there: the installed
# files against the expected layout, every public header compiled on its own,
# a consumer built with find_package and one with pkg-config, both run, and
# kvlhost run from /.
# Arguments: BUILD SOURCE VERSION LIBDIR SCRATCH [CXXFLAGS]
set -euo pipefail
build=$1 source=$2 version=$3 libdir=$4 scratch=$5 cxxflags=${6:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch"
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/kvlbridge >"$scratch/install.log"
mv "$scratch/stage/opt/kvlbridge" "$scratch/moved"
prefix="$scratch/moved"

# The layout. The exported targets' per-configuration file carries the build
# type in its name; the headers are the staged public set.
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' |
  sed 's|kvlbridgeTargets-[a-z]*\.cmake$|kvlbridgeTargets-CONFIG.cmake|' | LC_ALL=C sort) >"$scratch/actual.txt"
{
  echo bin/kvlhost
  sed 's|^|include/kvlbridge/|' "$build/staged-include/public-headers.txt"
  for f in libkvlbridge.so libkvlbridge.so.1 "libkvlbridge.so.$version" pkgconfig/kvlbridge.pc \
           cmake/kvlbridge/kvlbridgeConfig.cmake cmake/kvlbridge/kvlbridgeConfigVersion.cmake \
           cmake/kvlbridge/kvlbridgeTargets.cmake cmake/kvlbridge/kvlbridgeTargets-CONFIG.cmake; do
    echo "$libdir/$f"
  done
  echo share/man/man1/kvlhost.1.gz
  echo share/doc/kvlbridge/README.md
  echo share/doc/kvlbridge/copyright
  (cd "$source" && ls docs/*.md) | sed 's|^|share/doc/kvlbridge/|'
} | LC_ALL=C sort >"$scratch/expected.txt"
diff -u "$scratch/expected.txt" "$scratch/actual.txt" || fail "the installed files differ from the expected layout"
[ "$(readlink "$prefix/$libdir/libkvlbridge.so.1")" = "libkvlbridge.so.$version" ] || fail "soname link"
[ "$(readlink "$prefix/$libdir/libkvlbridge.so")" = "libkvlbridge.so.1" ] || fail "development link"

# Every public header on its own, with nothing but the install's include folder.
while read -r header; do
  echo "#include <kvlbridge/$header>" |
    c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "kvlbridge/$header does not compile on its own"
done <"$build/staged-include/public-headers.txt"

model="$source/tests/fixtures/obj/worked-example.obj"
expected_line="groups 2, vertices 4, faces 2, thumbnail width 77, version $version"

# find_package, from the moved tree.
cmake -S "$source/tests/install/consumer" -B "$scratch/consumer-cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DKVL_EXPECTED_VERSION="$version" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $cxxflags" \
  >"$scratch/consumer-cmake.log" || { cat "$scratch/consumer-cmake.log"; fail "find_package(kvlbridge $version)"; }
cmake --build "$scratch/consumer-cmake" >>"$scratch/consumer-cmake.log" ||
  { cat "$scratch/consumer-cmake.log"; fail "building the find_package consumer"; }
out=$("$scratch/consumer-cmake/consumer" "$model" "$version") || fail "find_package consumer: $out"
[ "$out" = "$expected_line" ] || fail "find_package consumer printed: $out"

# pkg-config, from the moved tree.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion kvlbridge)" = "$version" ] || fail "kvlbridge.pc has another version"
# shellcheck disable=SC2046,SC2086
c++ -Wall -Wextra -Werror $cxxflags "$source/tests/install/consumer/main.cpp" -o "$scratch/consumer-pc" \
  $(pkg-config --cflags --libs kvlbridge) || fail "building with pkg-config --cflags --libs kvlbridge"
out=$(LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/consumer-pc" "$model" "$version") ||
  fail "pkg-config consumer: $out"
[ "$out" = "$expected_line" ] || fail "pkg-config consumer printed: $out"

# kvlhost finds the library of its own tree, from any folder.
out=$(cd / && "$prefix/bin/kvlhost" --version)
[ "$out" = "kvlhost $version
library $version ($prefix/$libdir/libkvlbridge.so.1)" ] || fail "kvlhost --version printed: $out"
out=$(cd / && "$prefix/bin/kvlhost" info "$model" | head -1)
[ "$out" = "vertices: 4" ] || fail "kvlhost info printed: $out"
echo "install layout, $(wc -l <"$build/staged-include/public-headers.txt") headers, find_package, pkg-config and kvlhost: good"
