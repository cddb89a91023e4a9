#!/usr/bin/env bash
# Makes the test PKI that signs the stand-in module and the signature fixtures.
# Its outputs are committed: the build only reads them, so every build signs with the same
# keys and gives the same bytes. Run it again only to replace the whole PKI (new keys, same
# names and serials); then commit every file it wrote. See README.md for what each file is for.
#
# Serials are written as openssl prints them (big-endian). Windows keeps them in CERT_INFO
# least-significant byte first, so the installer's expected 11-byte serial prefix is the LAST
# 11 bytes below, reversed. The identity fixtures change the serial on either side of that line.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Far enough apart that no test run falls outside them (UTCTime ends with 2049).
start=20200101000000Z
end=20491231235959Z

cat >"$work/openssl.cnf" <<'EOF'
[ca]
default_ca = ca_default
[ca_default]
database = $ENV::PKI_DB/index.txt
new_certs_dir = $ENV::PKI_DB
serial = $ENV::PKI_DB/serial
policy = policy_any
unique_subject = no
copy_extensions = none
email_in_dn = no
[policy_any]
organizationName = optional
commonName = supplied
[req]
distinguished_name = req_dn
prompt = no
[req_dn]
CN = unused
[root_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

key() { # key <name>: a 2048-bit RSA key, PKCS#8 PEM
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null
}

# issue <out> <subject> <serial hex> <key> <issuer cert|-self> <issuer key> <md> <extensions>
# writes <out>.pem and <out>.der
issue() {
    local out=$1 subject=$2 serial=$3 k=$4 icert=$5 ikey=$6 md=$7 ext=$8
    local db="$work/db-$(basename "$out")"
    mkdir -p "$db"
    : >"$db/index.txt"
    echo "$serial" >"$db/serial"
    PKI_DB="$db" openssl req -new -config "$work/openssl.cnf" -key "$k" -subj "$subject" -out "$db/req.csr"
    local signer=(-cert "$icert")
    [ "$icert" = -self ] && signer=(-selfsign)
    PKI_DB="$db" openssl ca -batch -notext -preserveDN -config "$work/openssl.cnf" \
        "${signer[@]}" -keyfile "$ikey" -md "$md" -startdate "$start" -enddate "$end" \
        -extensions "$ext" -in "$db/req.csr" -out "$out.pem" 2>/dev/null
    openssl x509 -in "$out.pem" -outform DER -out "$out.der"
    # Guard the serial: a leading byte >= 0x80 would make DER add a zero byte.
    local got
    got=$(openssl x509 -in "$out.pem" -noout -serial | cut -d= -f2)
    [ "$got" = "$serial" ] || { echo "$out: serial $got, wanted $serial" >&2; exit 1; }
}

chain() { # chain <out> <pem>...: the signer first, then its issuers
    local out=$1; shift
    cat "$@" >"$out"
}

rm -rf identity sha1
rm -f ./*.pem ./*.der ./*.key
mkdir -p identity sha1

# The root that the stand-in root-fix tool puts into the machine's Root store. Every CA here
# hangs below it, so one tool run makes every chain trusted.
key root
issue root "/O=ZEPTAL Test PKI/CN=ZEPTAL Test Root CA" 10 root.key -self root.key sha256 root_ext

key ca
issue ca "/O=ZEPTAL Test PKI/CN=ZEPTAL Test Code Signing CA G2" 20 ca.key root.pem root.key sha256 ca_ext

# Publisher A, the expected signer: 18-byte serial; its CERT_INFO prefix is 93264DB80C71E5923FD06B.
serial_a=5A17C3089E44216BD03F92E5710CB84D2693
key publisher-a
issue publisher-a "/O=Tessmor Test/CN=Tessmor Test A" $serial_a publisher-a.key ca.pem ca.key sha256 leaf_ext
chain publisher-a-chain.pem publisher-a.pem ca.pem

# Publisher B: a valid signature by somebody else, from the same CA.
key publisher-b
issue publisher-b "/O=Other Vendor/CN=Other Vendor X" 4E0B9D2C7A613F58E1046BD2A9C73E15F08A publisher-b.key ca.pem ca.key sha256 leaf_ext
chain publisher-b-chain.pem publisher-b.pem ca.pem

# SHA-1 chain below the same root: Wine checks the chain policy only for a signer certificate
# signed with SHA-1 and only when the signature carries the root, so this is the chain that
# shows "untrusted root" until the root-fix tool has run. Same CA name, same publisher name,
# an 18-byte serial with publisher A's prefix.
key sha1/ca
issue sha1/ca "/O=ZEPTAL Test PKI/CN=ZEPTAL Test Code Signing CA G2" 21 sha1/ca.key root.pem root.key sha1 ca_ext
key sha1/publisher-a
issue sha1/publisher-a "/O=Tessmor Test/CN=Tessmor Test A" 2D4B6E81F0C39A6BD03F92E5710CB84D2693 \
    sha1/publisher-a.key sha1/ca.pem sha1/ca.key sha1 leaf_ext
chain sha1/publisher-a-chain.pem sha1/publisher-a.pem sha1/ca.pem root.pem

# Signer identity fixtures: each differs from publisher A in one way only. One key serves
# them all; each has a chain file so that a module can be signed with it.
key identity/identity
idkey=identity/identity.key
idleaf() { # idleaf <name> <publisher CN> <serial> <issuer base>
    issue "identity/$1" "/O=Tessmor Test/CN=$2" "$3" $idkey "$4.pem" "$4.key" sha256 leaf_ext
    chain "identity/$1-chain.pem" "identity/$1.pem" "$4.pem"
}
idca() { # idca <name> <CA CN>
    key "identity/$1"
    issue "identity/$1" "/O=ZEPTAL Test PKI/CN=$2" "$3" "identity/$1.key" root.pem root.key sha256 ca_ext
}
idca ca-case  "ZEPTAL TEST Code Signing CA G2"  30
idca ca-long  "ZEPTAL Test Code Signing CA G2X" 31
idca ca-short "ZEPTAL Test Code Signing CA G"   32

# serial: only the length differs (the top byte dropped or one added), the prefix stays
idleaf serial-17       "Tessmor Test A" 17C3089E44216BD03F92E5710CB84D2693   ca
idleaf serial-19       "Tessmor Test A" 425A17C3089E44216BD03F92E5710CB84D2693 ca
# serial: first and last byte of the 11-byte prefix (CERT_INFO order) changed
idleaf serial-first    "Tessmor Test A" 5A17C3089E44216BD03F92E5710CB84D2694 ca
idleaf serial-last     "Tessmor Test A" 5A17C3089E44216CD03F92E5710CB84D2693 ca
# serial: every byte after the prefix changed; the identity still matches
idleaf serial-tail     "Tessmor Test A" 31E2A5770F6B186BD03F92E5710CB84D2693 ca
# issuer names: case only, one more character, one less
idleaf issuer-case     "Tessmor Test A" $serial_a identity/ca-case
idleaf issuer-long     "Tessmor Test A" $serial_a identity/ca-long
idleaf issuer-short    "Tessmor Test A" $serial_a identity/ca-short
# publisher names: one more character, one less, case only (serials keep the prefix)
idleaf publisher-long  "Tessmor Test AB" 11E2A5770F6B186BD03F92E5710CB84D2693 ca
idleaf publisher-short "Tessmor Test"    12E2A5770F6B186BD03F92E5710CB84D2693 ca
idleaf publisher-case  "Tessmor test A"  13E2A5770F6B186BD03F92E5710CB84D2693 ca

# The chain files above are what osslsigncode -certs takes; the CAs' own .der are not needed.
rm -f ca.der sha1/ca.der identity/ca-*.der
echo "test PKI written to $here"
