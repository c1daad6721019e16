# The Windows build's shared steps; sourced by scripts/test-windows, never run.
# Everything comes from Debian: the mingw-w64 -posix compilers, Wine, and the
# sources of Connector/C, GoogleTest and Qt fetched with apt-get source, built
# once into a cache outside the tree.
# shellcheck shell=bash

CROSS=${SQLPANE_CROSS_CACHE:-$HOME/.cache/sqlpane/cross}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
MINGW_GCC_DLLS=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
MINGW_DLLS=/usr/x86_64-w64-mingw32/lib
WINE=/usr/lib/wine/wine64 # Debian's wine64 puts no command on the PATH

install_windows_tools() {
    install_missing g++-mingw-w64-x86-64-posix wine64 fonts-wine ninja-build dpkg-dev xvfb nsis
}

# Debian's sources, for apt-get source: a deb-src entry for the suites the
# machine already uses.
add_source_entries() {
    local list=/etc/apt/sources.list.d/sqlpane-src.sources
    [ -f "$list" ] && return 0
    sed -n 's/^Types: deb$/Types: deb-src/p; /^Types: /!p' /etc/apt/sources.list.d/debian.sources |
        as_root tee "$list" >/dev/null
    as_root apt-get update -q
}

# Fetches one source package into $CROSS/src (its newest version that
# downloads whole: a security mirror can lag behind its index).
fetch_source() {
    local package=$1 version
    mkdir -p "$CROSS/src"
    ls "$CROSS/src/${package}"_*.dsc >/dev/null 2>&1 && return 0
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        (cd "$CROSS/src" && apt-get source --download-only "$package=$version") && return 0
    done
    echo "cannot fetch the sources of $package" >&2
    return 1
}

# Unpacks a fetched source package's upstream tarball into $CROSS/src/NAME;
# further arguments pick what of it (tar's own).
unpack_source() { # package [tar arguments...]
    local package=$1 tarball
    shift
    fetch_source "$package"
    tarball=$(ls "$CROSS/src/${package}"_*.orig.tar.* | grep -v '\.asc$' | sort -V | tail -n 1)
    rm -rf "$CROSS/src/$package"
    mkdir -p "$CROSS/src/$package"
    tar -xf "$tarball" -C "$CROSS/src/$package" --strip-components=1 "$@"
}

cross_configure() { # source-dir build-dir install-dir [cmake arguments...]
    local src=$1 build=$2 prefix=$3
    shift 3
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
}

# Configures, builds and installs one cross library, and says how long it took.
cross_build() { # name source-dir build-dir install-dir [cmake arguments...]
    local name=$1 started=$SECONDS
    shift
    cross_configure "$@"
    cmake --build "$2" --parallel "$(nproc)" >/dev/null
    cmake --install "$2" >/dev/null
    echo "$name for Windows built in $((SECONDS - started)) s"
}

# Connector/C with the Windows-native TLS (SCHANNEL), and its plugins.
build_mariadb() {
    [ -f "$CROSS/mariadb/lib/mariadb/libmariadb.dll" ] && return 0
    unpack_source mariadb --wildcards '*/libmariadb'
    cross_build "Connector/C" "$CROSS/src/mariadb/libmariadb" "$CROSS/build/mariadb" "$CROSS/mariadb" \
        -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=OFF
}

build_gtest() {
    [ -f "$CROSS/gtest/lib/libgtest.a" ] && return 0
    unpack_source googletest
    cross_build "GoogleTest" "$CROSS/src/googletest" "$CROSS/build/gtest" "$CROSS/gtest"
}

# Qt's base for Windows: Core, Gui, Widgets, PrintSupport (QScintilla needs
# it), Test and the platform plugins, with its bundled third-party code; the
# host's own Qt (the same version) gives moc, rcc and uic. OpenGL stays on:
# without it the windows platform plugin of 6.4.2 does not compile. About a
# thousand compile steps: close to an hour at two jobs here.
QT_PREFIX=$CROSS/qt-6.4.2-mingw
build_qt() {
    # Network carries ssh's questions to the window (a local socket); a
    # cache built before it had no Network and is built again.
    [ -f "$QT_PREFIX/lib/cmake/Qt6Network/Qt6NetworkConfig.cmake" ] && return 0
    unpack_source qt6-base
    cross_build "Qt" "$CROSS/src/qt6-base" "$CROSS/build/qt" "$QT_PREFIX" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
        -DFEATURE_sql=OFF -DFEATURE_network=ON -DFEATURE_openssl=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF
}

# QScintilla's Qt 6 library, with a CMake file of ours (its own is qmake).
build_qscintilla() {
    [ -f "$CROSS/qscintilla/bin/libqscintilla2_qt6.dll" ] && return 0
    unpack_source qscintilla2
    cross_build "QScintilla" "$ROOT/cmake/qscintilla" "$CROSS/build/qscintilla" "$CROSS/qscintilla" \
        -DQSCINTILLA_SOURCE="$CROSS/src/qscintilla2" "-DSQLPANE_CROSS_PREFIX=$QT_PREFIX" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
}

# QtKeychain for the saved connections' passwords, in the Credential Manager
# (never its plain settings-file store). A small library, built on demand;
# its qmake module file goes under its own prefix, with no qmake asked.
build_qtkeychain() {
    [ -f "$CROSS/qtkeychain/lib/cmake/Qt6Keychain/Qt6KeychainConfig.cmake" ] && return 0
    unpack_source qtkeychain
    cross_build "QtKeychain" "$CROSS/src/qtkeychain" "$CROSS/build/qtkeychain" "$CROSS/qtkeychain" \
        "-DSQLPANE_CROSS_PREFIX=$QT_PREFIX" -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF \
        -DBUILD_TEST_APPLICATION=OFF -DBUILD_SHARED_LIBS=ON -DUSE_CREDENTIAL_STORE=ON \
        -DKDE_INSTALL_USE_QT_SYS_PATHS=OFF \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
}

# A Wine prefix made once, with Wine's own fonts (Tahoma, the interface font
# Windows programs ask for) where its programs find them: Debian's Wine does
# not load them from where fonts-wine puts them.
prepare_prefix() { # prefix
    local prefix=$1
    if [ ! -d "$prefix/drive_c/windows/Fonts" ]; then
        WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
            timeout 300 "$WINE" wineboot --init >/dev/null 2>&1 || true
        WINEPREFIX=$prefix "$(dirname "$WINE")/wineserver" -w 2>/dev/null || true
    fi
    [ -f "$prefix/drive_c/windows/Fonts/tahoma.ttf" ] ||
        cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
}

# Runs a Windows program under Wine in a prefix of the build's own, with
# the mingw runtime, Connector/C, Qt and QScintilla on its path; a start-up error that would
# wait on a message box forever ends at the time-out.
run_windows() { # seconds program [arguments...]
    local seconds=$1
    shift
    prepare_prefix "${WINEPREFIX:-$WINDOWS_BUILD_DIR/wineprefix}"
    WINEPREFIX=${WINEPREFIX:-$WINDOWS_BUILD_DIR/wineprefix} WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" \
        WINEPATH="$CROSS/mariadb/lib/mariadb;$QT_PREFIX/bin;$CROSS/qscintilla/bin;$CROSS/qtkeychain/bin;$MINGW_GCC_DLLS;$MINGW_DLLS" \
        timeout "$seconds" "$WINE" "$@"
}

# The copyright files of the Debian sources whose builds ship with the
# program, for its licences folder.
collect_licences() {
    local package
    mkdir -p "$CROSS/licences"
    for package in qt6-base qscintilla2 mariadb qtkeychain; do
        tar -xOf "$(ls "$CROSS/src/${package}"_*.debian.tar.* | sort -V | tail -n 1)" \
            debian/copyright >"$CROSS/licences/$package.copyright.txt"
    done
}

# Everything the Windows program and its tests need, then the program and
# its tests themselves, in Release, into WINDOWS_BUILD_DIR.
build_windows() {
    install_windows_tools
    add_source_entries
    build_mariadb
    build_gtest
    build_qt
    build_qscintilla
    build_qtkeychain
    collect_licences
    # A build configured against another cache holds its paths: start afresh.
    if [ "$(cat "$WINDOWS_BUILD_DIR/cross-cache" 2>/dev/null)" != "$CROSS" ]; then
        rm -rf "$WINDOWS_BUILD_DIR"
        mkdir -p "$WINDOWS_BUILD_DIR"
        echo "$CROSS" >"$WINDOWS_BUILD_DIR/cross-cache"
    fi
    cross_configure "$ROOT" "$WINDOWS_BUILD_DIR" "$WINDOWS_BUILD_DIR/tree" \
        "-DSQLPANE_CROSS_PREFIX=$CROSS/mariadb;$CROSS/gtest;$QT_PREFIX;$CROSS/qscintilla;$CROSS/qtkeychain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "-DSQLPANE_LICENCE_FOLDER=$CROSS/licences" -DSQLPANE_WERROR=ON \
        -DSQLPANE_BUILD_UI=ON -DSQLPANE_BUILD_BENCH=ON
    cmake --build "$WINDOWS_BUILD_DIR" --parallel "$(nproc)"
}

# The installed tree, the setup program and the zip, from a built
# WINDOWS_BUILD_DIR; prints the paths of the two.
package_windows() {
    local tree=$WINDOWS_BUILD_DIR/tree version name remove size
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WINDOWS_BUILD_DIR/CMakeCache.txt")
    name=sqlpane-$version-win64
    rm -rf "$tree"
    cmake --install "$WINDOWS_BUILD_DIR" --strip >/dev/null
    # The libraries shipped as built carry their symbols: a third the size without.
    find "$tree" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
    # What the uninstaller takes out: the installed files one by one, then
    # their folders, deepest first (a folder the user chose may hold more).
    remove=$WINDOWS_BUILD_DIR/setup-remove.nsh
    (cd "$tree" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|Delete "$INSTDIR\\&"|'
        find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|RMDir "$INSTDIR\\&"|'
    ) >"$remove"
    size=$(du -sk "$tree" | cut -f1)
    makensis -V2 -DVERSION="$version" -DTREE="$tree" -DOUT="$WINDOWS_BUILD_DIR/$name-setup.exe" \
        -DREMOVE="$remove" -DSIZE_KB="$size" "$ROOT/packaging/windows/sqlpane.nsi"
    rm -rf "${WINDOWS_BUILD_DIR:?}/$name" "$WINDOWS_BUILD_DIR/$name.zip"
    cp -r "$tree" "$WINDOWS_BUILD_DIR/$name"
    (cd "$WINDOWS_BUILD_DIR" && cmake -E tar cf "$name.zip" --format=zip "$name")
    rm -rf "${WINDOWS_BUILD_DIR:?}/$name"
    echo "$WINDOWS_BUILD_DIR/$name-setup.exe"
    echo "$WINDOWS_BUILD_DIR/$name.zip"
}

# A virtual X display for Wine's windows (under Wine a window needs one, even
# in tests): sets display_pid for the caller to stop, and has the tests'
# Qt draw there with its windows platform plugin (Wine hides QT_ variables).
start_display() {
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 2560x1440x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    export DISPLAY=":$n" SQLPANE_TEST_PLATFORM=windows
    for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        sleep 0.1
    done
    echo "Xvfb did not start on :$n" >&2
    return 1
}

# Runs each test of a GoogleTest program in a process of its own, as ctest
# does (each window test process has a history of its own); prints the
# output of those that fail, and a count.
run_each_test() { # program
    local program=$1 name suite passed=0 failed=() log
    log=$(mktemp)
    while IFS= read -r name; do
        case $name in
        "") ;;
        " "*) name=${name%%#*}; name=${name// /}
            if run_windows 600 "$program" --gtest_brief=1 "--gtest_filter=$suite$name" \
                >"$log" 2>&1; then
                passed=$((passed + 1))
            else
                failed+=("$suite$name")
                cat "$log"
            fi ;;
        *) suite=$name ;;
        esac
    done < <(run_windows 120 "$program" --gtest_list_tests | tr -d '\r')
    rm -f "$log"
    echo "$(basename "$program"): $passed passed, ${#failed[@]} failed ${failed[*]}"
    [ ${#failed[@]} = 0 ]
}

# Whether the cross libraries are built and cached here already.
windows_cache_ready() {
    [ -f "$QT_PREFIX/lib/cmake/Qt6Network/Qt6NetworkConfig.cmake" ] &&
        [ -f "$CROSS/qscintilla/bin/libqscintilla2_qt6.dll" ] &&
        [ -f "$CROSS/mariadb/lib/mariadb/libmariadb.dll" ] && [ -f "$CROSS/gtest/lib/libgtest.a" ] &&
        [ -f "$CROSS/qtkeychain/lib/cmake/Qt6Keychain/Qt6KeychainConfig.cmake" ]
}
