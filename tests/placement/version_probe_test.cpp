// The module version probe on real version resources (tiny DLLs built with windres, one per case),
// and the packing rule on its own.
#include "tests/placement/placement_fixture.h"

#include <string.h>

using namespace expected;

namespace {

struct PackRow {
    const char* text;
    const char* logged;   // the version copy as the found line shows it
    PackedVersion packed;
};

const PackRow kPackRows[] = {
    {"3.999", "3.999", 0x39990000},
    {"3.999a", "3.999a", 0x39990001},
    {"3.999z", "3.999z", 0x3999001A},
    {"3.99a", "3.990", 0x39900000},        // character 5 no digit: '0', the letter is gone
    {"3.98", "3.980", 0x39800000},         // character 5 missing
    {"4.000", "4.000", 0x40000000},
    {"3.1234567", "3.1234", 0x31230000},   // cut to six characters
    {"3.999A", "3.999A", 0x39990000},      // a capital letter adds nothing
    {"3,999", "3,999", 0x39990000},        // character 2 is never read
    {"", "", 0},
    {"9.999", "9.999", 0x99990000},
    {"3.99aa", "3.990", 0x39900000},       // the letter in position 6 goes with position 5
    {"3.999ab", "3.999a", 0x39990001},
    {"3.999`", "3.999`", 0x39990000},      // just below 'a'
    {"3.999{", "3.999{", 0x39990000},      // just above 'z'
    {"3.999-", "3.999-", 0x39990000},
    {"3.99", "3.990", 0x39900000},
    {"3.9", "3.9", 0x39000000},            // the '0' stands behind the text's end
    {"A.BCD", "A.BC0", 0x12300000},        // any character gives the low 4 bits of its code
};

}  // namespace

TEST_CASE("PackVersionText packs the first six characters and keeps the copy as logged") {
    for (const PackRow& row : kPackRows) {
        std::string text = row.text;
        CAPTURE(text);
        char copy[7];
        memset(copy, 'Q', sizeof copy);
        PackedVersion packed = PackVersionText(row.text, copy);
        CHECK(packed == row.packed);
        CHECK(copy[6] == '\0');
        CHECK_BYTES(std::string(copy), std::string(row.logged));
    }
}

TEST_CASE("the installer's own version packs to the threshold 0x39990000") {
    CHECK(installerPackedVersion == kInstallerPacked);
    CHECK_BYTES(std::string(installerVersion), "3.999");
    // Unsigned order: 9.999 is later than 3.999, 3.999a too, 3.98 is not.
    char copy[7];
    CHECK(PackVersionText("9.999", copy) > installerPackedVersion);
    CHECK(PackVersionText("3.999a", copy) > installerPackedVersion);
    CHECK_FALSE(PackVersionText("3.98", copy) > installerPackedVersion);
}

namespace {

// How large a fixture's version information is, against the probe's 16,384-byte buffer.
enum class Size {
    Small,    // at most 8,190 bytes: the information and the 8-bit copies VerQueryValueA makes
              // behind it fit the buffer
    Medium,   // more than 8,190, at most 16,384: the information itself fits
    Large,    // more than 16,384: read only in part
    None,     // no version resource
};

struct ProbeRow {
    const char* fixture;   // versions\<fixture>.dll
    const char* logged;    // nullptr: the not-found line
    PackedVersion packed;
    Size size = Size::Small;
};

const ProbeRow kProbeRows[] = {
    // ProductVersion texts, one translation pair naming the product.
    {"pv-3_999", "3.999", 0x39990000},
    {"pv-3_999a", "3.999a", 0x39990001},
    {"pv-3_999z", "3.999z", 0x3999001A},
    {"pv-3_99a", "3.990", 0x39900000},
    {"pv-3_98", "3.980", 0x39800000},
    {"pv-4_000", "4.000", 0x40000000},
    {"pv-3_1234567", "3.1234", 0x31230000},
    {"pv-3_999-upper-a", "3.999A", 0x39990000},
    {"pv-3comma999", "3,999", 0x39990000},
    {"pv-empty", "", 0},   // found, with nothing between the two blanks
    {"pv-9_999", "9.999", 0x99990000},
    // OriginalFilename: the product word first, in any letter case, with or without more.
    {"name-lower", "3.999", 0x39990000},
    {"name-mixed", "3.999", 0x39990000},
    {"name-word-only", "3.999", 0x39990000},
    {"name-longer", "3.999", 0x39990000},
    {"name-prefixed", nullptr, 0},
    {"name-blank-first", nullptr, 0},
    {"name-short", nullptr, 0},
    {"name-other", nullptr, 0},
    // Translation pairs.
    {"pairs-second-names", "3.999a", 0x39990001},
    {"pairs-first-unnamed", "4.000", 0x40000000},
    {"pairs-first-no-version", nullptr, 0},   // the complete second pair is never tried
    {"no-translation", nullptr, 0},
    {"empty-translation", nullptr, 0},
    // No version resource at all.
    {"no-version", nullptr, 0, Size::None},
    // Version information that fits the buffer is read whole, however large.
    {"medium-strings-first", "3.999", 0x39990000, Size::Medium},
    {"medium-strings-last", "3.999", 0x39990000, Size::Medium},
    // Version information larger than the 16,384 bytes read: no valid version, whether the
    // product's strings lie inside the bytes read or beyond them.
    {"large-strings-first", nullptr, 0, Size::Large},
    {"large-strings-last", nullptr, 0, Size::Large},
    {"large-var-first", nullptr, 0, Size::Large},
};

// The wLength of the fixture's VS_VERSIONINFO, read whole into a buffer of its own; 0 without.
DWORD VersionInfoLength(const std::string& path) {
    static char whole[65536];
    if (!GetFileVersionInfoA(path.c_str(), 0, sizeof whole, whole)) return 0;
    return *reinterpret_cast<const WORD*>(whole);
}

Size SizeOf(DWORD length) {
    if (length == 0) return Size::None;
    if (length > 16384) return Size::Large;
    return length > (16384 - 4) / 2 ? Size::Medium : Size::Small;
}

}  // namespace

TEST_CASE("ProbeModuleVersion on real version resources") {
    for (const ProbeRow& row : kProbeRows) {
        std::string fixture = row.fixture;
        CAPTURE(fixture);
        std::string path = VersionFixture(row.fixture);
        REQUIRE(PathExists(path));
        DWORD length = VersionInfoLength(path);
        CAPTURE(length);
        REQUIRE(SizeOf(length) == row.size);   // the fixture is what its row says

        StageFixture stage("C:\\");
        PackedVersion packed = ProbeModuleVersion(path.c_str());
        CHECK(packed == row.packed);
        CHECK_BYTES(StageFixture::Log(), ProbeLines(path, row.logged));
    }
}

TEST_CASE("ProbeModuleVersion of a missing file: the header line, the not-found line and 0") {
    ScratchFolder sim("probe-missing");
    std::string path = sim.Sub("Modules\\ZEPTAL.DLL");
    StageFixture stage(sim.Path());
    CHECK(ProbeModuleVersion(path.c_str()) == 0);
    CHECK_BYTES(StageFixture::Log(), ProbeLines(path, nullptr));
    CHECK_FALSE(PathExists(sim.Sub("Modules")));
}

TEST_CASE("ProbeModuleVersion appends to the log and changes nothing on the disk") {
    ScratchFolder sim("probe-readonly");
    std::string modules = sim.Make("Modules");
    std::string path = JoinPath(modules, "ZEPTAL.DLL");
    std::string bytes = ReadFileBytes(VersionFixture("pv-3_999a"));
    REQUIRE(WriteFileBytes(path, bytes));
    FILETIME old = {0x12345600, 0x01C00000};
    HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
    REQUIRE(f != INVALID_HANDLE_VALUE);
    SetFileTime(f, &old, &old, &old);
    CloseHandle(f);
    FileTimes before = TimesOf(path);

    StageFixture stage(sim.Path());
    AppendLog("earlier line\r\n");
    CHECK(ProbeModuleVersion(path.c_str()) == 0x39990001);
    CHECK_BYTES(StageFixture::Log(), "earlier line\r\n" + ProbeLines(path, "3.999a"));

    FileTimes after = TimesOf(path);
    CHECK(after.written == before.written);
    CHECK(ReadFileBytes(path) == bytes);
    CHECK(FolderEntries(modules) == std::vector<std::string>{"ZEPTAL.DLL"});
}
