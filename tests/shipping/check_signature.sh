#!/usr/bin/env bash
# The installer's Authenticode signature: osslsigncode verifies it up to the given root, the
# signer is the configured certificate, the signing time is the pinned one, and a copy with one
# byte changed fails verification.
#   check_signature.sh <osslsigncode> <Install_ZEPTAL.exe> <signer certificate PEM>
#                      <signing time, unix> [<root CA file>]
# Without a root CA file osslsigncode verifies against the system's CA bundle.
. "$(dirname "$0")/shipping_lib.sh"
osslsigncode=$1 exe=$2 signer=$3 time=$4 cafile=${5:-}
need_file "$exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

verify() { "$osslsigncode" verify -in "$1" ${cafile:+-CAfile "$cafile"}; }

if verify "$exe" > "$work/verify.txt" 2>&1; then
    pass "osslsigncode verify${cafile:+ -CAfile $(basename "$cafile")}"
else
    fail "osslsigncode verify${cafile:+ -CAfile $(basename "$cafile")}"
    sed 's/^/    /' "$work/verify.txt" >&2
fi
check "the signature covers the file as it is" grep -q '^Signature verification: ok' "$work/verify.txt"

expected_serial=$(openssl x509 -in "$signer" -noout -serial | sed 's/^serial=//')
found_serial=$(awk '/^Signer.s certificate:/{s=1} s && /Serial :/{print $3; exit}' "$work/verify.txt")
check "signed by $(basename "$signer") (serial $expected_serial), found $found_serial" \
    [ "$found_serial" = "$expected_serial" ]

expected_time=$(date -u -d "@$time" '+%b %e %H:%M:%S %Y GMT')
found_time=$(sed -n 's/^[[:space:]]*Signing time: //p' "$work/verify.txt")
check "signing time pinned at $expected_time, found $found_time" [ "$found_time" = "$expected_time" ]

# One byte of the code section changed: the signature must no longer hold.
cp "$exe" "$work/tampered.exe"
printf '\xcc' | dd of="$work/tampered.exe" bs=1 seek=1100 conv=notrunc status=none
if verify "$work/tampered.exe" > "$work/tampered.txt" 2>&1; then
    fail "a tampered copy still verifies"
else
    pass "a tampered copy fails verification"
fi
finish
