#!/usr/bin/env bash
# The installer's own resources: one application manifest (RT_MANIFEST 1) that is the build's
# manifest byte for byte, asks for elevation, names Vista to 11 as supported, binds Common
# Controls 6, and keeps to the form that Windows XP starts; and the version resource.
#   check_resources.sh <windres> <Install_ZEPTAL.exe> <generated installer.manifest>
#                      <version, e.g. 3.999> <version with commas, e.g. 3,999,0,0>
. "$(dirname "$0")/shipping_lib.sh"
windres=$1 exe=$2 manifest=$3 version=$4 commas=$5
need_file "$exe"
need_file "$manifest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$windres" -i "$exe" -O res -o "$work/all.res" || { echo "FAIL: windres cannot read $exe" >&2; exit 1; }
"$windres" -i "$exe" -O rc -o "$work/all.rc" || { echo "FAIL: windres cannot decompile $exe" >&2; exit 1; }

# ---- manifest ------------------------------------------------------------------------------
entries=$(res_numeric_entries "$work/all.res" | awk '$1 == 24')
count=$(printf '%s' "$entries" | grep -c . || true)
check "exactly one RT_MANIFEST resource, found $count" [ "$count" = 1 ]
set -- $entries
if [ "$count" = 1 ]; then
    check "the manifest has id 1 (an executable's own), found $2" [ "$2" = 1 ]
    tail -c +$(($4 + 1)) "$work/all.res" | head -c "$5" > "$work/embedded.manifest"
    check "the embedded manifest is $(basename "$manifest") byte for byte" cmp -s "$work/embedded.manifest" "$manifest"
fi
m=$manifest
has() { grep -qF -- "$1" "$m"; }
if command -v xmllint >/dev/null; then
    check "well-formed XML" xmllint --noout "$m"
else
    echo "note: xmllint (libxml2-utils) is not installed; the manifest's XML form is not checked"
fi
check "assembly in the asm.v1 namespace, manifestVersion 1.0" \
    has '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
check "own identity with a four-part version ($version.0.0)" has "version=\"$version.0.0\""
check "requireAdministrator, no UI access" \
    has '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>'
check "Common Controls 6 dependency" \
    has '<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="X86" publicKeyToken="6595b64144ccf1df" language="*"/>'
for os in "Vista e2011457-1546-43c5-a5fe-008deee3d3f0" "7 35138b9a-5d96-4fbd-8e2d-a2440225f93a" \
          "8 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38" "8.1 1f676c76-80e1-4239-95bb-83d0f6d0da78" \
          "10/11 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"; do
    check "supportedOS Windows ${os% *}" has "<supportedOS Id=\"{${os#* }}\"/>"
done
# Windows XP starts the program only when every element it does not know declares a namespace of
# its own (trustInfo without one: "configuration is incorrect"); two namespace declarations on one
# element crash XP SP2's manifest parser. XP before SP2 does not know processorArchitecture "*".
check "trustInfo in its own asm.v3 namespace" has '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">'
check "compatibility in its own namespace" has '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">'
check "no element declares two namespaces" bash -c '! grep -E "xmlns(:[A-Za-z0-9_]+)?=\"[^\"]*\"[^>]*xmlns" "$0"' "$m"
check "no processorArchitecture \"*\"" bash -c '! grep -qF "processorArchitecture=\"*\"" "$0"' "$m"

# ---- version resource ----------------------------------------------------------------------
count=$(res_numeric_entries "$work/all.res" | awk '$1 == 16' | grep -c . || true)
check "exactly one version resource, found $count" [ "$count" = 1 ]
# windres prints the block as RC text: FILEVERSION 3, 999, 0, 0 ... VALUE "Key", "Value".
info=$(awk '/ VERSIONINFO$/,/^END$/' "$work/all.rc" | tr -d '\r')
spaced=${commas//,/, }
for line in "FILEVERSION $spaced" "PRODUCTVERSION $spaced" "FILETYPE 0x1" \
            'BLOCK "040904b0"' 'VALUE "Translation", 0x409, 1200' \
            "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
            'VALUE "FileDescription", "Installer for ZEPTAL"' \
            'VALUE "OriginalFilename", "Install_ZEPTAL.exe"'; do
    check "version resource: $line" grep -qxF -- "$line" <(printf '%s\n' "$info" | sed 's/^ *//')
done
finish
