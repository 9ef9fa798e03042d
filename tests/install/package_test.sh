#!/bin/bash
# Builds the Debian package with CPack; checks its name, file list,
# dependencies and maintainer scripts with dpkg-deb, runs lintian on it,
# validates the desktop entry and the AppStream metadata, and runs the
# program unpacked from it.
# Usage: package_test.sh <build dir> <version> <private libdir relative to the prefix>
source "$(dirname "$0")/common.sh"
build=$1 version=$2 libdir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 \
    || fail "cpack: $(cat "$work/cpack.log")"
grep -qi 'warning' "$work/cpack.log" && fail "cpack warned: $(cat "$work/cpack.log")"

deb=$work/out/korvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

[ "$(dpkg-deb -f "$deb" Package)" = korvane ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"

# The files of an install, under /usr; the library in the program's private folder.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
[ "$files" = "$(installed_files "$libdir")" ] || fail "file list differs:
$(diff <(installed_files "$libdir") <(echo "$files"))"

# Nothing to run at install or removal: the private library needs no ldconfig.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vx -e '' -e control -e md5sums)
[ -z "$scripts" ] || fail "control archive holds $scripts"

# Depends: Debian's Qt 6, the C/C++ runtimes and the captions' font, each a
# package dpkg knows; no Qt 5, no development package, nothing for our own library.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u)
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-liberation2; do
    grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done
for name in $names; do
    case $name in
        libqt5*|*-dev|*veldox*) fail "Depends names $name" ;;
    esac
    dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 \
        || fail "Depends names $name, which is no Debian package"
done

# lintian at its default level: no error, no warning. It says that it runs as
# root when it does; that line is no finding.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 \
    || fail "lintian: $(grep -v 'running with root privileges' "$work/lintian.log")"
grep -v 'running with root privileges' "$work/lintian.log"

dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
check_icon_sizes "$usr"

desktop=$usr/share/applications/korvane.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=korvane' "$desktop" && grep -qx 'Icon=korvane' "$desktop" \
    && grep -qx 'Categories=Development;Electronics;' "$desktop" || fail "desktop entry: $(cat "$desktop")"

# The metainfo file alone, then with the tree around it (its name against its
# id, the desktop entry it launches). Warnings fail as errors do.
metainfo=$usr/share/metainfo/org.korvane.korvane.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 \
    && appstreamcli validate-tree --no-net "$work/root" >>"$work/appstream.log" 2>&1 \
    || fail "appstreamcli: $(cat "$work/appstream.log")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo file has no release $version"

changelog_version=$(zcat "$usr/share/doc/korvane/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's newest entry is $changelog_version, not $version"

start_installed_korvane "$usr" "$libdir" "$work"
echo "package $(basename "$deb"), $(stat -c %s "$deb") bytes, lintian and appstreamcli clean, runs unpacked"
