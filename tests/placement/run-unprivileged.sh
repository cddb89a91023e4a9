#!/usr/bin/env bash
# Runs placement_unprivileged_test.exe as the unprivileged user "nobody", in a Wine prefix of that
# user's own, against files and folders owned by root that refuse writing. Wine run as root
# ignores Unix modes (a read-only file is overwritten, a 0555 folder takes new files), so these
# refusals exist for real only for another user.
#
#   run-unprivileged.sh <placement_unprivileged_test.exe> [doctest options]
#
# Needs root (to own the fixtures and to switch users); as another user the test is skipped
# (exit 77). The fixtures, under C:\zeptal-unprivileged of that prefix (one simulator folder each;
# "nobody" owns what is not said to be root's):
#   module-readonly\Modules\ZEPTAL.DLL        root, 0444 (a copy of versions/pv-3_98.dll)
#   module-locked\Modules\ZEPTAL.DLL          root, 0644 (the same copy)
#   modules-readonly\Modules                  root, 0555, empty
#   both-readonly\Modules                     root, 0555, holding ZEPTAL.DLL root, 0444
#   docs-readonly-copy\Modules\ZEPTAL Documents\ZEPTAL History.pdf   root, 0444
#   docs-no-folder\Modules                    root, 0555, holding a stale copy (owned by nobody,
#                                             0644) of every payload file and of
#                                             "Script File System.pdf"
# ZEPTAL_KEEP_PREFIX=1 keeps the work folder of a failed run.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/wine-env.sh"

exe="${1:?usage: run-unprivileged.sh <placement_unprivileged_test.exe> [options]}"
shift
if [ "$(id -u)" != 0 ]; then
    echo "run-unprivileged: needs root to prepare root-owned fixtures; skipped" >&2
    exit 77
fi
: "${ZEPTAL_VERSION_FIXTURES:?run through ctest}" "${ZEPTAL_PAYLOAD_FILES:?run through ctest}"

# The program's PE header picks the Wine (the x86_64 tree's or the shipping i686 tree's).
trap zeptal_xvfb_stop EXIT
zeptal_test_wine "$exe" || exit 1

user=nobody
group="$(id -gn "$user")"
work="$(mktemp -d /tmp/zeptal-unprivileged.XXXXXX)"
chmod 0755 "$work"
chown "$user:$group" "$work"
as_user() { runuser -u "$user" -- env -i PATH="$PATH" HOME="$work" USER="$user" "$@"; }

# The display's cookie, readable by that user.
xauth_env=()
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
    install -o "$user" -g "$group" -m 0600 "$XAUTHORITY" "$work/Xauthority"
    xauth_env=(XAUTHORITY="$work/Xauthority")
fi

prefix="$work/prefix"
as_user ZEPTAL_WINEARCH="$ZEPTAL_WINEARCH" bash -c '. "$1"; zeptal_make_prefix "$2"' make \
    "$here/../../scripts/wine-env.sh" "$prefix" ||
    { echo "run-unprivileged: cannot make the prefix of $user" >&2; rm -rf "$work"; exit 1; }

# ---- fixtures ------------------------------------------------------------------------------
base="$prefix/drive_c/zeptal-unprivileged"
old_module="$ZEPTAL_VERSION_FIXTURES/pv-3_98.dll"
mine() { install -d -o "$user" -g "$group" -m 0755 "$@"; }
roots_folder() { install -d -o root -g root -m 0555 "$1"; }
roots_file() { install -o root -g root -m "$1" "$2" "$3"; }
set -e
mine "$base"
mine "$base/module-readonly" "$base/module-readonly/Modules"
roots_file 0444 "$old_module" "$base/module-readonly/Modules/ZEPTAL.DLL"
mine "$base/module-locked" "$base/module-locked/Modules"
roots_file 0644 "$old_module" "$base/module-locked/Modules/ZEPTAL.DLL"
mine "$base/modules-readonly"
roots_folder "$base/modules-readonly/Modules"
mine "$base/both-readonly"
install -d -o root -g root -m 0755 "$base/both-readonly/Modules"
roots_file 0444 "$old_module" "$base/both-readonly/Modules/ZEPTAL.DLL"
chmod 0555 "$base/both-readonly/Modules"
mine "$base/docs-readonly-copy" "$base/docs-readonly-copy/Modules" "$base/docs-readonly-copy/Modules/ZEPTAL Documents"
printf 'old history, read-only' >"$work/history"
roots_file 0444 "$work/history" "$base/docs-readonly-copy/Modules/ZEPTAL Documents/ZEPTAL History.pdf"
mine "$base/docs-no-folder"
install -d -o root -g root -m 0755 "$base/docs-no-folder/Modules"
for f in "$ZEPTAL_PAYLOAD_FILES"/* "$ZEPTAL_PAYLOAD_FILES/Script File System.pdf"; do
    name="$(basename "$f")"
    [ "$name" = ZEPTAL.DLL ] && continue
    printf 'stale copy of %s' "$name" >"$work/stale"
    install -o "$user" -g "$group" -m 0644 "$work/stale" "$base/docs-no-folder/Modules/$name"
done
chmod 0555 "$base/docs-no-folder/Modules"
set +e

# ---- the run -------------------------------------------------------------------------------
as_user "${xauth_env[@]}" DISPLAY="${DISPLAY:-}" WINEPREFIX="$prefix" WINELOADER="$WINELOADER" \
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES" WINEDEBUG="$WINEDEBUG" \
    ZEPTAL_VERSION_FIXTURES="$ZEPTAL_VERSION_FIXTURES" ZEPTAL_PAYLOAD_FILES="$ZEPTAL_PAYLOAD_FILES" \
    ZEPTAL_UNPRIVILEGED_ROOT='C:\zeptal-unprivileged' \
    "$ZEPTAL_WINE" "$exe" "$@"
rc=$?

as_user env WINEPREFIX="$prefix" "$ZEPTAL_WINESERVER" -k >/dev/null 2>&1
as_user env WINEPREFIX="$prefix" "$ZEPTAL_WINESERVER" -w >/dev/null 2>&1
if [ $rc -ne 0 ] && [ -n "${ZEPTAL_KEEP_PREFIX:-}" ]; then
    echo "run-unprivileged: work folder kept at $work" >&2
else
    rm -rf "$work"
fi
exit $rc
