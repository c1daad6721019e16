# Shared by the project's scripts; sourced, never run.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${SQLPANE_BUILD_DIR:-$ROOT/build}

PACKAGES=(build-essential cmake pkg-config qt6-base-dev libqscintilla2-qt6-dev libmariadb-dev mariadb-server
    mariadb-client libgtest-dev libbenchmark-dev openssl python3 ccache tzdata openssh-server openssh-client
    qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus libsecret-tools lld)

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whatever of PACKAGES (and any extra names given) is missing.
install_missing() {
    local missing=() p
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} = 0 ] && return 0
    echo "installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}

# Sets the caller's `launcher` to the CMake options that compile through
# ccache, where it is installed: a machine that built before rebuilds in a
# few minutes.
compiler_launcher() {
    command -v ccache >/dev/null &&
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # (what it must overlook to cache files compiled with a precompiled header)
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
}

# Configures and builds into BUILD_DIR with the given build type and any
# further CMake arguments.
build() {
    build_in "$BUILD_DIR" "$@"
}

# The same into another folder: build_in DIR TYPE [cmake arguments...]
build_in() {
    local dir=$1 type=${2:-RelWithDebInfo}
    shift 2 || shift $#
    local launcher=()
    compiler_launcher
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# The build's default password, as configured in the CMake cache.
default_password() {
    local cache="$BUILD_DIR/CMakeCache.txt" line
    if [ -f "$cache" ]; then
        line=$(grep '^SQLPANE_DEFAULT_PASSWORD:' "$cache") && { echo "${line#*=}"; return; }
    fi
    sed -n 's/^set(SQLPANE_DEFAULT_PASSWORD "\([^"]*\)".*/\1/p' "$ROOT/CMakeLists.txt"
}

# Makes the Debian package from a configured and built folder; prints its path.
package_in() {
    local dir=$1
    (cd "$dir" && cpack -G DEB >/dev/null)
    ls "$dir"/sqlpane_*.deb
}
