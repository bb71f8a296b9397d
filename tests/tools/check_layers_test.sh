#!/usr/bin/env bash
# tools/check-layers on small trees: a folder circle and a module circle are found and named
# by the includes that make them; a header and its .cpp are one module; one-way layers pass.
set -u
check=$(cd "$(dirname "$0")/../.." && pwd)/tools/check-layers
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

put() {   # put FILE [INCLUDE...]
    local file=$1
    shift
    mkdir -p "$tree/$(dirname "$file")"
    : >"$tree/$file"
    for inc in "$@"; do echo "#include \"$inc\"" >>"$tree/$file"; done
}

expect() {   # expect STATUS TEXT...: the check's status, and texts its output must hold
    local want=$1
    shift
    local out status
    out=$("$check" "$tree" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ]; then
        echo "FAIL: status $status, expected $want"; echo "$out"; failures=$((failures + 1))
    fi
    for text in "$@"; do
        if ! grep -qF -- "$text" <<<"$out"; then
            echo "FAIL: output lacks: $text"; echo "$out"; failures=$((failures + 1))
        fi
    done
}

# One way: app above core, a header with its own .cpp, includes from outside ignored.
put gemb/core/store.h "pc/disk.h"
put gemb/core/store.cpp "gemb/core/store.h" "gtest/gtest.h"
put gemb/app/menu.cpp "gemb/core/store.h" "menu.h"
put gemb/app/menu.h
put pc/disk.h
put pc/disk.cpp "disk.h"
expect 0 "no folder or module circle"

# Two folders that use each other through different modules: a folder circle only.
put pc/beep.cpp "gemb/app/menu.h"
expect 1 "folder circle of gemb/app, gemb/core, pc: gemb/app -> gemb/core -> pc -> gemb/app" \
    'pc/beep.cpp:1: #include "gemb/app/menu.h"' 'gemb/app/menu.cpp:1: #include "gemb/core/store.h"'
if "$check" "$tree" | grep -q "module circle"; then
    echo "FAIL: a module circle where there is none"; failures=$((failures + 1))
fi
rm "$tree/pc/beep.cpp"

# Two modules of one folder, found through an include relative to the file.
put gemb/core/index.h
put gemb/core/index.cpp "gemb/core/index.h" "store.h"
put gemb/core/store.cpp "gemb/core/store.h" "gemb/core/index.h"
expect 1 "module circle of gemb/core/index, gemb/core/store: gemb/core/index -> gemb/core/store -> gemb/core/index" \
    'gemb/core/index.cpp:2: #include "store.h"' 'gemb/core/store.cpp:2: #include "gemb/core/index.h"'

# No sources at all is an error, never a pass.
rm -rf "${tree:?}"/*
expect 2 "no sources"

[ "$failures" -eq 0 ] && echo "check-layers: every case as expected"
exit $((failures > 0))
