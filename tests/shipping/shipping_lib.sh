# Helpers of the shipping checks (sourced). Each check counts its failures in $failures and ends
# with finish, which prints the verdict and sets the exit code.
set -u
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() {   # check <description> <command...>: passes when the command succeeds
    local what=$1; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
    exit 0
}
need_file() { [ -f "$1" ] || { echo "FAIL: missing $1 (build the target first)" >&2; exit 1; }; }

# Little-endian unsigned integers read from a file: u16 <file> <offset>, u32 <file> <offset>.
u16() { od -An -v -tu2 -j "$2" -N 2 "$1" | tr -d ' \n'; }
u32() { od -An -v -tu4 -j "$2" -N 4 "$1" | tr -d ' \n'; }

# Resources of a compiled .res file whose type and name are both numeric: one line per resource,
# "<type> <name> <language> <data offset> <data size>". Entries with a named type or name are
# skipped (the payload blobs have named types).
res_numeric_entries() {
    local res=$1 size offset=0 data_size header_size type name lang
    size=$(stat -c %s "$res")
    while [ $((offset + 32)) -le "$size" ]; do
        data_size=$(u32 "$res" "$offset")
        header_size=$(u32 "$res" $((offset + 4)))
        if [ "$(u16 "$res" $((offset + 8)))" = 65535 ] && [ "$(u16 "$res" $((offset + 12)))" = 65535 ]; then
            type=$(u16 "$res" $((offset + 10)))
            name=$(u16 "$res" $((offset + 14)))
            lang=$(u16 "$res" $((offset + 22)))
            # The empty entry that opens every .res file has type 0.
            [ "$type" != 0 ] && echo "$type $name $lang $((offset + header_size)) $data_size"
        fi
        offset=$(( (offset + header_size + data_size + 3) & ~3 ))
    done
}
