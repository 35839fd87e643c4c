#!/usr/bin/env bash
# Builds the Debian packages from this build tree with CPack into a scratch
# folder, lists them (dpkg-deb -c) against the expected files, checks their
# control fields, unpacks the runtime package (dpkg-deb -x) and runs kvlhost
# from the unpacked tree. Nothing is installed into the system.
# Arguments: BUILD SOURCE VERSION LIBDIR SCRATCH. Exit status 77: a tool is missing.
set -euo pipefail
build=$1 source=$2 version=$3 libdir=$4 scratch=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool not found"; exit 77; }
done

rm -rf "$scratch" && mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
runtime="$scratch/kvlbridge_${version}_${arch}.deb"
dev="$scratch/kvlbridge-dev_${version}_${arch}.deb"
[ -f "$runtime" ] && [ -f "$dev" ] || { ls "$scratch"; fail "the package files are not named as expected"; }

listing() {  # the files and links of a package, one a line, links with their target
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|^\./||; s|kvlbridgeTargets-[a-z]*\.cmake$|kvlbridgeTargets-CONFIG.cmake|' | LC_ALL=C sort
}
{
  echo usr/bin/kvlhost
  echo "usr/$libdir/libkvlbridge.so.1 -> libkvlbridge.so.$version"
  echo "usr/$libdir/libkvlbridge.so.$version"
  echo usr/share/doc/kvlbridge/README.md
  echo usr/share/doc/kvlbridge/copyright
  (cd "$source" && ls docs/*.md) | sed 's|^|usr/share/doc/kvlbridge/|'
  echo usr/share/man/man1/kvlhost.1.gz
} | LC_ALL=C sort >"$scratch/runtime-expected.txt"
{
  sed 's|^|usr/include/kvlbridge/|' "$build/staged-include/public-headers.txt"
  echo "usr/$libdir/libkvlbridge.so -> libkvlbridge.so.1"
  for f in kvlbridgeConfig.cmake kvlbridgeConfigVersion.cmake kvlbridgeTargets.cmake kvlbridgeTargets-CONFIG.cmake; do
    echo "usr/$libdir/cmake/kvlbridge/$f"
  done
  echo "usr/$libdir/pkgconfig/kvlbridge.pc"
} | LC_ALL=C sort >"$scratch/dev-expected.txt"
listing "$runtime" >"$scratch/runtime-actual.txt"
listing "$dev" >"$scratch/dev-actual.txt"
diff -u "$scratch/runtime-expected.txt" "$scratch/runtime-actual.txt" || fail "kvlbridge's files"
diff -u "$scratch/dev-expected.txt" "$scratch/dev-actual.txt" || fail "kvlbridge-dev's files"

# Control fields: the names and version, the runtime's dependencies found by
# dpkg-shlibdeps (kvlhost's decoders among them), -dev on exactly this runtime.
[ "$(dpkg-deb -f "$runtime" Package Version | tr '\n' ' ')" = "Package: kvlbridge Version: $version " ] ||
  fail "runtime name or version: $(dpkg-deb -f "$runtime" Package Version)"
depends=$(dpkg-deb -f "$runtime" Depends)
for needed in libc6 libstdc++6 libspng0 libturbojpeg0; do
  [[ ", $depends," == *", $needed "* ]] || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$dev" Depends)" = "kvlbridge (= $version)" ] || fail "-dev Depends: $(dpkg-deb -f "$dev" Depends)"

# The unpacked runtime works from any folder: kvlhost finds the library of
# its own tree, and a recipe runs.
dpkg-deb -x "$runtime" "$scratch/root"
host="$scratch/root/usr/bin/kvlhost"
out=$(cd / && "$host" --version)
[ "$out" = "kvlhost $version
library $version ($scratch/root/usr/$libdir/libkvlbridge.so.1)" ] || fail "kvlhost --version printed: $out"
out=$(cd / && "$host" info "$source/examples/figure.obj" | head -3 | tr '\n' ' ')
[ "$out" = "vertices: 26 faces: 24 groups: 5 " ] || fail "kvlhost info printed: $out"
echo "packages $(basename "$runtime") and $(basename "$dev"): files, fields and the unpacked kvlhost good"
