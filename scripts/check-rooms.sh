#!/usr/bin/env bash
# Fails when the tree breaks the rules between its rooms (docs/architecture.md says why):
#   - a source includes a header of a room that it may not reach (the matrix below);
#   - program code includes a system header other than the standard library's;
#   - a folder's CMake builds a file of another folder, globs its sources, sets a global include
#     path, or leaves one of its own sources out of every target.
set -euo pipefail
cd "$(dirname "$0")/.."

# A room (a folder, or a single header) and the project headers its files may include: a folder
# ending in / allows every header in it. The most specific room that holds a file applies; tests/,
# bench/ and anything not named here are free.
rules=(
    "scene/                 scene/"
    "render/                scene/ render/ platform/win32.h platform/gl.h"
    "config/                scene/ render/ config/ resources/resource_ids.h platform/win32.h platform/gl.h"
    "host/                  scene/ render/ config/ host/ resources/resource_ids.h platform/win32.h platform/gl.h"
    "tools/                 scene/ render/ config/ tools/ platform/win32.h platform/gl.h platform/egl/"
    "resources/             resources/"
    "platform/win32.h       "
    "platform/gl.h          platform/win32.h"
    "platform/testing.h     platform/win32.h"
    "platform/core/         platform/core/ platform/win32.h"
    "platform/egl/          platform/egl/"
    "platform/headless/     platform/headless/ platform/core/backend.h platform/core/core_testing.h platform/testing.h platform/win32.h platform/egl/"
    "platform/x11/          platform/x11/ platform/core/backend.h platform/win32.h"
    # The hack is the X11 build's second main(): it selects the backend and sets the command line
    # and stored-value overrides before WinMain, as x11_main.cpp does for the saver; the overrides
    # name the stored values as the settings store does.
    "hack/                  hack/ scene/ config/settings_names.h platform/win32.h platform/core/registry_store.h platform/x11/x11_backend.h"
)
# Program code builds against the real Win32 headers too, so beyond platform/ it includes the
# C++ standard library only (and the compiler's intrinsics).
program_rooms="scene/ render/ config/ host/"
system_headers_allowed='^<([a-z_0-9]+|immintrin\.h)>$'

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

# The rule of the most specific room that holds the file; empty when none does.
rule_for() {
    local file=$1 best="" best_len=0 rule room
    for rule in "${rules[@]}"; do
        room=${rule%% *}
        if [[ $file == "$room"* ]] && ((${#room} > best_len)); then
            best=$rule
            best_len=${#room}
        fi
    done
    echo "$best"
}

allowed() {
    local header=$1 entry
    shift
    for entry in "$@"; do
        if [[ $entry == */ ]]; then
            [[ $header == "$entry"* ]] && return 0
        else
            [[ $header == "$entry" ]] && return 0
        fi
    done
    return 1
}

mapfile -t sources < <(git ls-files -co --exclude-standard '*.cpp' '*.h' '*.c')
for file in "${sources[@]}"; do
    [ -f "$file" ] || continue
    rule=$(rule_for "$file")
    [ -n "$rule" ] || continue
    room=${rule%% *}
    read -r -a allow <<<"${rule#"$room"}"
    program=false
    for p in $program_rooms; do
        [[ $file == "$p"* ]] && program=true
    done
    while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            header=${BASH_REMATCH[1]}
            if ! allowed "$header" "${allow[@]}"; then
                fail "$file:$line: includes \"$header\", which $room may not reach"
            fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*(\<[^\>]+\>) ]]; then
            header=${BASH_REMATCH[1]}
            if $program && ! [[ $header =~ $system_headers_allowed ]]; then
                fail "$file:$line: program code includes the system header $header"
            fi
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done

# Each folder's CMake names the files of that folder only, each of them, and no glob.
mapfile -t cmake_files < <(git ls-files -co --exclude-standard 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake')
for cmake in "${cmake_files[@]}"; do
    [ -f "$cmake" ] || continue
    if grep -nE 'file\(GLOB' "$cmake" >/dev/null; then
        fail "$cmake: globs its sources; list them"
    fi
    if grep -nE '^[[:space:]]*include_directories\(' "$cmake" >/dev/null; then
        fail "$cmake: sets a global include path; give each target its own"
    fi
    while IFS=: read -r line text; do
        fail "$cmake:$line: builds a source of another folder: ${text#"${text%%[![:space:]]*}"}"
    done < <(grep -nE '(PROJECT_SOURCE_DIR\}|\.\.)/[^ )]*\.(cpp|c)\b' "$cmake" || true)
done
for dir in $(printf '%s\n' "${cmake_files[@]}" | grep 'CMakeLists.txt$' | xargs -n1 dirname | sort -u); do
    lists=("$dir"/CMakeLists.txt)
    mapfile -t -O 1 lists < <(find "$dir" -maxdepth 1 -name '*.cmake')
    for src in "$dir"/*.cpp "$dir"/*.c; do
        [ -f "$src" ] || continue
        name=$(basename "$src")
        if ! grep -qE "(^|[[:space:]/(])${name//./\\.}([[:space:])]|$)" "${lists[@]}"; then
            fail "$src: no target of $dir builds it"
        fi
    done
done

if ((failures > 0)); then
    echo "$failures room rule(s) broken" >&2
    exit 1
fi
