#!/bin/bash
# No run-time search path (RUNPATH or RPATH) of a program or shared library
# of the build, or of an install of it, holds an empty entry or a relative
# one: the loader takes those from the folder the program is started in,
# which for the panel is a folder of data. Entries are absolute or start
# with $ORIGIN.
# Usage: runpath_test.sh <build dir> <file listing the build's ELF files, one a line>
source "$(dirname "$0")/common.sh"
build=$1 list=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bad=()
# Checks the search paths of <file>; adds what is wrong with them to bad.
check_file() {
    local file=$1 kind path entry
    while IFS=$'\t' read -r kind path; do
        # A trailing ':' is an empty last entry, so split keeping empty fields.
        while IFS= read -r entry; do
            if [ -z "$entry" ]; then
                bad+=("$file: $kind [$path] has an empty entry")
            elif [[ "$entry" != /* && "$entry" != '$ORIGIN' && "$entry" != '$ORIGIN/'* &&
                    "$entry" != '${ORIGIN}' && "$entry" != '${ORIGIN}/'* ]]; then
                bad+=("$file: $kind [$path] has the relative entry '$entry'")
            fi
        done < <(awk -v s="$path" 'BEGIN { n = split(s, e, ":"); for (i = 1; i <= n; i++) print e[i] }')
    done < <(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)) *Library r[a-z]*path: \[\(.*\)\]$/\1\t\2/p')
}

[ -s "$list" ] || fail "no list of the build's files at $list"
checked=0
while IFS= read -r file; do
    [ -n "$file" ] || continue
    [ -f "$file" ] || fail "$file is not built"
    check_file "$file"
    checked=$((checked + 1))
done <"$list"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
    || fail "cmake --install: $(cat "$work/install.log")"
while IFS= read -r -d '' file; do
    # Programs and shared libraries: ELF files of type EXEC or DYN.
    readelf -h "$file" 2>/dev/null | grep -qE 'Type: +(EXEC|DYN)' || continue
    check_file "$file"
    checked=$((checked + 1))
done < <(find "$work/prefix" -type f -print0)

if [ ${#bad[@]} -gt 0 ]; then
    printf '%s\n' "${bad[@]}" >&2
    fail "${#bad[@]} search paths with an empty or a relative entry"
fi
echo "$checked files, no empty or relative entry in their search paths"
