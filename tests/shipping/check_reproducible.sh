#!/usr/bin/env bash
# Two clean builds of the same sources, in two build folders of different path lengths, with
# different time zones, locales and umasks, give byte-identical signed installers; and the
# installer of the build tree under test is that same file.
#   check_reproducible.sh <cmake> <source dir> <toolchain file> <Install_ZEPTAL.exe of the tree>
#                         [-D<setting>=<value>...]
# The settings are the build tree's own (build type, payload folder, signer, signing
# certificate), so that the fresh builds are configured as the tree is.
. "$(dirname "$0")/shipping_lib.sh"
cmake=$1 source=$2 toolchain=$3 tree_exe=$4
shift 4
settings=("$@")
need_file "$tree_exe"
work=$(mktemp -d /tmp/zeptal-repro.XXXXXX)

build() {   # build <folder> <umask> <environment...>
    local dir=$1 mask=$2
    shift 2
    echo "building in $dir ($*, umask $mask)"
    ( umask "$mask"
      env "$@" "$cmake" -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DBUILD_TESTING=OFF "${settings[@]}" > "$dir.log" 2>&1 &&
      env "$@" "$cmake" --build "$dir" --target Install_ZEPTAL -j2 >> "$dir.log" 2>&1 ) ||
        { echo "FAIL: the build in $dir failed; its output:" >&2; tail -40 "$dir.log" >&2; exit 1; }
}

first=$work/a
second=$work/second-build-folder-with-a-much-longer-path
SECONDS=0
build "$first" 022 TZ=UTC LC_ALL=C
build "$second" 002 TZ=Pacific/Auckland LC_ALL=C.UTF-8
echo "two builds took ${SECONDS} s"

compare() {   # compare <description> <file> <file> [<hint on failure>]
    if cmp -s "$2" "$3"; then
        pass "$1 ($(stat -c %s "$2") bytes)"
    else
        fail "$1: $2 and $3 differ${4:+ ($4)}"
        cmp -l "$2" "$3" 2>&1 | head -5 | sed 's/^/    differing byte (offset, octal values): /' >&2
        echo "    sizes: $(stat -c %s "$2") and $(stat -c %s "$3")" >&2
    fi
}
compare "two clean builds give the same Install_ZEPTAL.exe" \
    "$first/Install_ZEPTAL.exe" "$second/Install_ZEPTAL.exe"
compare "the build tree's Install_ZEPTAL.exe is that same file" \
    "$first/Install_ZEPTAL.exe" "$tree_exe" "is the tree built from the current sources?"

if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "kept for inspection: $work" >&2; fi
finish
