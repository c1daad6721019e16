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

WINDOWS_TOOLS=(g++-mingw-w64-x86-64-posix wine64 fonts-wine ninja-build dpkg-dev xvfb nsis)
install_windows_tools() {
    install_missing "${WINDOWS_TOOLS[@]}"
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
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# Configures, builds and installs one cross library, and says how long it
# took; when it fails, the end of what the build said.
cross_build() { # name source-dir build-dir install-dir [cmake arguments...]
    local name=$1 started=$SECONDS log
    shift
    mkdir -p "$2"
    log=$2/sqlpane-build.log
    if ! { cross_configure "$@" && cmake --build "$2" --parallel "$(nproc)" &&
        cmake --install "$2"; } >"$log" 2>&1; then
        grep -E -m 20 'error|FAILED' "$log" >&2 || tail -n 40 "$log" >&2
        echo "$name for Windows did not build: $log" >&2
        return 1
    fi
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
# it), Network (ssh's questions reach the window over a local socket), Test
# and the windows platform plugin, with its bundled third-party code; the
# host's own Qt (the same version) gives moc, rcc and uic. What neither the
# program nor QScintilla nor QtKeychain calls is left out: most of the build
# time is Qt's. OpenGL stays on: without it the windows platform plugin of
# 6.4.2 does not compile.
QT_PREFIX=$CROSS/qt-6.4.2-mingw
QT_OPTIONS=(
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON
    -DFEATURE_sql=OFF -DFEATURE_network=ON -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_tabletevent=OFF
    # Network: only the local socket
    -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF -DFEATURE_ssl=OFF -DFEATURE_dtls=OFF -DFEATURE_http=OFF
    -DFEATURE_udpsocket=OFF -DFEATURE_networkproxy=OFF -DFEATURE_socks5=OFF
    -DFEATURE_networkdiskcache=OFF -DFEATURE_dnslookup=OFF -DFEATURE_topleveldomain=OFF
    -DFEATURE_publicsuffix_qt=OFF -DFEATURE_publicsuffix_system=OFF
    -DFEATURE_system_proxies=OFF -DFEATURE_networklistmanager=OFF -DFEATURE_sspi=OFF
    -DFEATURE_gssapi=OFF -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF
    # Gui: DirectWrite draws text; no second font engine, no Direct2D plugin
    -DFEATURE_freetype=OFF -DFEATURE_direct2d1_1=OFF
    -DFEATURE_sessionmanager=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_systemtrayicon=OFF
    -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF -DFEATURE_movie=OFF -DFEATURE_undocommand=OFF
    -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF -DFEATURE_whatsthis=OFF
    # Widgets and dialogs nothing opens; the program draws in Fusion
    -DFEATURE_style_windowsvista=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_mdiarea=OFF
    -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_lcdnumber=OFF
    -DFEATURE_dial=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_colordialog=OFF -DFEATURE_wizard=OFF -DFEATURE_keysequenceedit=OFF
    -DFEATURE_undoview=OFF -DFEATURE_toolbox=OFF -DFEATURE_splashscreen=OFF
    -DFEATURE_commandlinkbutton=OFF -DFEATURE_columnview=OFF -DFEATURE_datawidgetmapper=OFF
    -DFEATURE_dockwidget=OFF -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF
    -DFEATURE_printpreviewwidget=OFF -DFEATURE_printpreviewdialog=OFF
    -DFEATURE_printdialog=OFF
    # Core
    -DFEATURE_jalalicalendar=OFF -DFEATURE_islamiccivilcalendar=OFF
    -DFEATURE_hijricalendar=OFF -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
    -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF
    -DFEATURE_xmlstream=OFF -DFEATURE_xmlstreamreader=OFF -DFEATURE_xmlstreamwriter=OFF
)
build_qt() {
    # A cache built with other options (an earlier one had no Network, and
    # all of Qt's features) is built again.
    [ "$(cat "$QT_PREFIX/sqlpane-options" 2>/dev/null)" = "${QT_OPTIONS[*]}" ] && return 0
    unpack_source qt6-base
    # and what was built against the old one, whose public features differ
    rm -rf "$CROSS/build/qt" "$QT_PREFIX" "$CROSS/build/qscintilla" "$CROSS/qscintilla" \
        "$CROSS/build/qtkeychain" "$CROSS/qtkeychain"
    cross_build "Qt" "$CROSS/src/qt6-base" "$CROSS/build/qt" "$QT_PREFIX" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${QT_OPTIONS[@]}"
    echo "${QT_OPTIONS[*]}" >"$QT_PREFIX/sqlpane-options"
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
# not load them from where fonts-wine puts them. A program that crashes
# prints its backtrace and ends, rather than waiting on a crash dialog that
# nobody will close.
prepare_prefix() { # prefix
    local prefix=$1
    if [ ! -d "$prefix/drive_c/windows/Fonts" ]; then
        WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
            timeout 300 "$WINE" wineboot --init >/dev/null 2>&1 || true
        WINEPREFIX=$prefix "$(dirname "$WINE")/wineserver" -w 2>/dev/null || true
    fi
    if ! grep -q '^"ShowCrashDialog"=dword:00000000' "$prefix/user.reg" 2>/dev/null; then
        WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$WINE" reg add 'HKCU\Software\Wine\WineDbg' \
            /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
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

# The cross libraries, each built once into the cache: Connector/C and
# GoogleTest beside Qt (they fill its long configure, which runs on one
# core), then QScintilla and QtKeychain, which need Qt, beside each other.
build_cross_libraries() {
    local status=0 package qt mariadb gtest qscintilla qtkeychain
    # The sources first, one download at a time.
    for package in mariadb googletest qt6-base qscintilla2 qtkeychain; do
        fetch_source "$package"
    done
    build_qt & qt=$!
    build_mariadb & mariadb=$!
    build_gtest & gtest=$!
    wait "$mariadb" || status=1
    wait "$gtest" || status=1
    wait "$qt" || return 1
    build_qscintilla & qscintilla=$!
    build_qtkeychain & qtkeychain=$!
    wait "$qscintilla" || status=1
    wait "$qtkeychain" || status=1
    [ "$status" = 0 ] && collect_licences
}

# Everything the Windows program and its tests need, then the program and
# its tests themselves, in Release, into WINDOWS_BUILD_DIR.
build_windows() {
    install_windows_tools
    add_source_entries
    build_cross_libraries
    # A build configured against another cache holds its paths: start afresh.
    if [ "$(cat "$WINDOWS_BUILD_DIR/cross-cache" 2>/dev/null)" != "$CROSS" ]; then
        rm -rf "$WINDOWS_BUILD_DIR"
        mkdir -p "$WINDOWS_BUILD_DIR"
        echo "$CROSS" >"$WINDOWS_BUILD_DIR/cross-cache"
    fi
    local launcher=()
    compiler_launcher
    cross_configure "$ROOT" "$WINDOWS_BUILD_DIR" "$WINDOWS_BUILD_DIR/tree" "${launcher[@]}" \
        "-DSQLPANE_CROSS_PREFIX=$CROSS/mariadb;$CROSS/gtest;$QT_PREFIX;$CROSS/qscintilla;$CROSS/qtkeychain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "-DSQLPANE_LICENCE_FOLDER=$CROSS/licences" -DSQLPANE_WERROR=ON \
        -DSQLPANE_BUILD_UI=ON -DSQLPANE_BUILD_BENCH=ON >/dev/null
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

# Virtual X displays for Wine's windows (under Wine a window needs one, even
# in tests), COUNT of them, each on a number Xvfb finds free itself: sets
# `displays` and `display_pids` (for stop_displays), and has the tests' Qt
# draw on the first with its windows platform plugin (Wine hides QT_
# variables).
start_displays() { # count
    local count=${1:-1} file n
    displays=() display_pids=()
    while [ ${#displays[@]} -lt "$count" ]; do
        file=$(mktemp)
        Xvfb -displayfd 1 -screen 0 2560x1440x24 -nolisten tcp >"$file" 2>/dev/null &
        display_pids+=($!)
        for _ in $(seq 1 100); do
            [ -s "$file" ] && break
            sleep 0.1
        done
        n=$(head -n 1 "$file")
        rm -f "$file"
        if [ -z "$n" ]; then
            echo "Xvfb did not start" >&2
            return 1
        fi
        displays+=(":$n")
    done
    export DISPLAY=${displays[0]} SQLPANE_TEST_PLATFORM=windows
}

stop_displays() {
    [ ${#display_pids[@]} = 0 ] || kill "${display_pids[@]}" 2>/dev/null || true
    display_pids=()
}

# Runs each test of a GoogleTest program in a process of its own, as ctest
# does (each window test process has a history of its own), one on each of
# the displays at a time. Wine keeps the active window and the focus per
# prefix, as X does per display, so each display has a Wine prefix of its
# own: the first one's files linked, its registry copied. Prints the output
# of those that fail, and a count.
run_each_test() { # program
    local program=$1 name suite names=() failed=() dir i finished slot prefix
    local base=${WINEPREFIX:-$WINDOWS_BUILD_DIR/wineprefix} prefixes=()
    while IFS= read -r name; do
        case $name in
        "") ;;
        " "*) name=${name%%#*}; names+=("$suite${name// /}") ;;
        *) suite=$name ;;
        esac
    done < <(run_windows 120 "$program" --gtest_list_tests | tr -d '\r')
    prefixes=("$base")
    for slot in "${!displays[@]}"; do
        [ "$slot" = 0 ] && continue
        prefixes+=("$base-$slot")
    done
    for prefix in "${prefixes[@]}"; do
        [ -d "$prefix" ] && { WINEPREFIX=$prefix "$(dirname "$WINE")/wineserver" -w 2>/dev/null || true; }
    done
    for prefix in "${prefixes[@]:1}"; do
        rm -rf "$prefix"
        cp -al "$base" "$prefix"
        rm -f "$prefix"/*.reg
        cp "$base"/*.reg "$prefix/"
    done
    dir=$(mktemp -d)
    # (its own processes only: the caller's displays run in the background too)
    local -A running=() free=()
    for slot in "${!displays[@]}"; do free[$slot]=1; done
    for i in "${!names[@]}"; do
        while [ ${#free[@]} = 0 ]; do
            wait -n -p finished "${!running[@]}" || true
            free[${running[$finished]}]=1
            unset "running[$finished]"
        done
        slot=$(printf '%s\n' "${!free[@]}" | head -n 1)
        unset "free[$slot]"
        (DISPLAY=${displays[$slot]} WINEPREFIX=${prefixes[$slot]} run_windows 600 "$program" \
            --gtest_brief=1 "--gtest_filter=${names[$i]}" >"$dir/$i.log" 2>&1 &&
            touch "$dir/$i.passed") &
        running[$!]=$slot
    done
    for finished in "${!running[@]}"; do wait "$finished" || true; done
    for i in "${!names[@]}"; do
        [ -e "$dir/$i.passed" ] && continue
        failed+=("${names[$i]}")
        cat "$dir/$i.log"
    done
    rm -rf "$dir"
    echo "$(basename "$program"): $((${#names[@]} - ${#failed[@]})) passed, ${#failed[@]} failed ${failed[*]}"
    [ ${#names[@]} -gt 0 ] && [ ${#failed[@]} = 0 ]
}
