# Shared by the scripts: where things are, and the package check.
KVL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KVL_BUILD=${KVL_BUILD:-$KVL_ROOT/build}
KVL_JOBS=${KVL_JOBS:-$(nproc)}

kvl_missing_packages() {
  local pkg missing=()
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
    [ -z "$pkg" ] && continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$KVL_ROOT/scripts/packages.txt"
  echo "${missing[@]:-}"
}

kvl_ensure_packages() {
  local missing
  missing=$(kvl_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    # shellcheck disable=SC2086
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
  else
    echo "missing Debian packages: $missing" >&2
    echo "install them with: sudo apt-get install $missing" >&2
    return 1
  fi
}

kvl_configure_and_build() {  # build-dir, extra cmake args...
  local dir=$1; shift
  local gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$KVL_ROOT" -B "$dir" "${gen[@]}" "$@"
  else
    cmake -S "$KVL_ROOT" -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$KVL_JOBS"
}
