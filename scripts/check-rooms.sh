#!/usr/bin/env bash
# Fails when the tree breaks the rules between its rooms (docs/architecture.md says why):
#   - a source includes a header of a room that it may not reach (the matrix below);
#   - program code includes a system header other than the standard library's;
#   - a folder's CMake builds a file of another folder, globs its sources, sets a global include
#     path, or leaves one of its own sources out of every target;
#   - a CMake target links what the "Library graph" of docs/architecture.md does not show, or
#     the graph shows a link or a target that CMake does not make.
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
    # wglUseFontBitmaps is a WGL call whose work is GL: it compiles the glyphs into display lists.
    "platform/core/         platform/core/ platform/win32.h platform/gl.h platform/notice/notice.h"
    "platform/egl/          platform/egl/ platform/notice/notice.h"
    "platform/headless/     platform/headless/ platform/core/backend.h platform/core/core_testing.h platform/testing.h platform/win32.h platform/egl/ platform/pango/ platform/notice/notice.h"
    "platform/x11/          platform/x11/ platform/core/backend.h platform/keys/ platform/gtk/gtk_dialog_view.h platform/win32.h platform/egl/ platform/pango/ platform/notice/notice.h"
    "platform/wayland/      platform/wayland/ platform/core/backend.h platform/keys/ platform/gtk/gtk_dialog_view.h platform/win32.h platform/egl/ platform/pango/ platform/notice/notice.h"
    "platform/gtk/          platform/gtk/ platform/core/backend.h platform/win32.h platform/notice/notice.h"
    "platform/keys/         platform/keys/ platform/win32.h"
    # The executable's main(): it picks one of the two display backends, as x11_main.cpp selects
    # the one it has.
    "platform/select/       platform/select/ platform/core/backend.h platform/x11/x11_backend.h platform/wayland/wayland_backend.h platform/win32.h"
    "platform/notice/       platform/notice/"
    "platform/pango/        platform/pango/ platform/core/backend.h platform/win32.h platform/notice/notice.h"
    # The hack is the X11 build's second main(): it selects the backend and sets the command line
    # and stored-value overrides before WinMain, as x11_main.cpp does for the saver; the overrides
    # name the stored values as the settings store does.
    "hack/                  hack/ scene/ config/settings_names.h platform/win32.h platform/core/registry_store.h platform/x11/x11_backend.h platform/notice/notice.h"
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

# The CMake files read without their comments, line for line, so that a name in a comment counts
# for nothing: what a "#" starts outside a quoted string, and #[[ ]] bracket comments.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
uncommented() {
    awk '
    {
        rest = $0; out = ""
        while (rest != "") {
            if (closer != "") {
                at = index(rest, closer)
                if (at == 0) { rest = ""; break }
                rest = substr(rest, at + length(closer)); closer = ""
            } else if (match(rest, /^"([^"\\]|\\.)*"?/)) {
                out = out substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1)
            } else if (match(rest, /^#\[=*\[/)) {
                closer = "]" substr(rest, 3, RLENGTH - 3) "]"; rest = substr(rest, RLENGTH + 1)
            } else if (substr(rest, 1, 1) == "#") {
                rest = ""
            } else {
                out = out substr(rest, 1, 1); rest = substr(rest, 2)
            }
        }
        print out
    }' "$1"
}

# Each folder's CMake names the files of that folder only, each of them, and no glob. A source of
# its own folder is written as its bare name, or after ${CMAKE_CURRENT_SOURCE_DIR}/ or
# ${CMAKE_CURRENT_LIST_DIR}/; one made at build time lies under ${CMAKE_CURRENT_BINARY_DIR}/.
# Any other path or variable (${CMAKE_SOURCE_DIR}, ${PROJECT_SOURCE_DIR}, "..", a folder) names
# a file of another folder.
own_source='^((\$\{CMAKE_CURRENT_(SOURCE|LIST)_DIR\}/)?[^/$]+|\$\{CMAKE_CURRENT_BINARY_DIR\}/.+)$'
mapfile -t cmake_files < <(git ls-files -co --exclude-standard 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake')
for cmake in "${cmake_files[@]}"; do
    [ -f "$cmake" ] || continue
    mkdir -p "$work/$(dirname "$cmake")"
    uncommented "$cmake" >"$work/$cmake"
    if grep -nE 'file\(GLOB' "$work/$cmake" >/dev/null; then
        fail "$cmake: globs its sources; list them"
    fi
    if grep -nE '^[[:space:]]*include_directories\(' "$work/$cmake" >/dev/null; then
        fail "$cmake: sets a global include path; give each target its own"
    fi
    while IFS=: read -r line source; do
        if ! [[ $source =~ $own_source ]]; then
            fail "$cmake:$line: builds a source of another folder: $source"
        fi
    done < <(grep -noE '[^[:space:]"()]+\.(cpp|c)([[:space:]")]|$)' "$work/$cmake" |
        sed -E 's/[[:space:]")]$//' || true)
done
for dir in $(printf '%s\n' "${cmake_files[@]}" | grep 'CMakeLists.txt$' | xargs -n1 dirname | sort -u); do
    lists=("$work/$dir"/CMakeLists.txt)
    mapfile -t -O 1 lists < <(find "$work/$dir" -maxdepth 1 -name '*.cmake')
    for src in "$dir"/*.cpp "$dir"/*.c; do
        [ -f "$src" ] || continue
        name=$(basename "$src")
        if ! grep -qE "(^|[[:space:]/(])${name//./\\.}([[:space:])]|$)" "${lists[@]}"; then
            fail "$src: no target of $dir builds it"
        fi
    done
done

# Who links whom: CMake's link graph of the Linux build, tests and benchmarks left out, is the one
# that the "Library graph" of docs/architecture.md draws, edge for edge. There, "A -> B, C" is what
# A passes on to whoever links it (PUBLIC, or INTERFACE for an interface library), "A = B + C"
# what A links for itself (PRIVATE), and "A -> nothing" a target that links nothing.
# The doc's graph as lines "target A", "A -> B" and "A = B".
graph_doc() {
    awk '/^## /{inside = ($0 == "## Library graph")} inside && /^    [^ ]/' docs/architecture.md |
        while read -r left arrow right; do
            # Several targets may share a line: "A, B -> C".
            while [[ $arrow == *, ]] || [[ $left == *, ]]; do
                left="${left%,} ${arrow%,}"
                read -r arrow right <<<"$right"
            done
            for target in $left; do
                echo "target ${target%,}"
                for dep in ${right//[,+]/ }; do
                    [ "$dep" = nothing ] || echo "${target%,} $arrow $dep"
                done
            done
        done
}
# CMake's graph as the same lines, from the graph file it wrote.
graph_cmake() {
    # The project's targets: no imported (A::B) or plain library (a septagon: a path, -ldl).
    sed -nE 's/^ *"node[0-9]+" \[ label = "([^":]+)", shape = ([a-z]+) \];$/\1 \2/p' "$1" |
        awk '$2 != "septagon" {print "target " $1}'
    sed -nE 's/^ *"node[0-9]+" -> "node[0-9]+" *(\[ style = ([a-z]+) \])? *\/\/ (.+) -> (.+)$/\3 style\2 \4/p' \
        "$1" | while read -r from style to; do
        case $style in
        styledotted) arrow="=" ;; # PRIVATE
        *) arrow="->" ;;          # PUBLIC (no style), or INTERFACE (dashed)
        esac
        [ "$from" = "$to" ] || echo "$from $arrow $to"
    done
}
# Each edge that one graph has and the other lacks.
compare_graphs() {
    graph_doc | LC_ALL=C sort -u >"$work/doc.edges"
    graph_cmake "$work/graph.dot" | LC_ALL=C sort -u >"$work/cmake.edges"
    # Only edges from the project's own targets count; imported targets link what their package
    # says.
    { grep '^target ' "$work/cmake.edges" || true; } | cut -d' ' -f2 >"$work/targets"
    local edge
    while read -r edge; do
        if [[ $edge == target* ]]; then
            fail "docs/architecture.md: the Library graph lacks the target ${edge#target }"
        elif grep -qxF "${edge%% *}" "$work/targets"; then
            fail "docs/architecture.md: the Library graph lacks the link $edge"
        fi
    done < <(LC_ALL=C comm -13 "$work/doc.edges" "$work/cmake.edges")
    while read -r edge; do
        if [[ $edge == target* ]]; then
            fail "docs/architecture.md: the Library graph names ${edge#target }, which CMake does not build"
        else
            fail "docs/architecture.md: the Library graph shows $edge, which CMake does not link"
        fi
    done < <(LC_ALL=C comm -23 "$work/doc.edges" "$work/cmake.edges")
}
if cmake -S . -B "$work/graph" -DZEPHYLS_TESTS=OFF -DZEPHYLS_BENCH=OFF -DZEPHYLS_TOOLS=ON \
    --graphviz="$work/graph.dot" >"$work/configure.log" 2>&1; then
    compare_graphs
else
    cat "$work/configure.log" >&2
    fail "CMake cannot configure the tree, so its link graph is unknown"
fi

if ((failures > 0)); then
    echo "$failures room rule(s) broken" >&2
    exit 1
fi
