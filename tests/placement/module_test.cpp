// PlaceModule against real folders on the prefix's C: drive. Refusals that only an unprivileged
// user meets (read-only module or Modules folder) are in unprivileged_test.cpp.
#include "tests/placement/placement_fixture.h"

#include <stdlib.h>
#include <string.h>

#include "tests/support/box_hook.h"
#include "tests/support/import_slot.h"

using namespace expected;

namespace {

// A simulator folder with a Modules folder, and optionally an old module in it.
struct Installation {
    ScratchFolder sim;
    std::string modules;
    std::string module;
    // Sub only builds paths; Modules is made only when withModules is true, so a case can start
    // with the simulator folder alone.
    explicit Installation(const char* tag, bool withModules = true)
        : sim(tag), modules(sim.Sub("Modules")), module(sim.Sub("Modules\\ZEPTAL.DLL")) {
        if (withModules) REQUIRE(MakeFolders(modules));
    }
    // The old module: a copy of a version fixture, with an old time of its own.
    std::string PutOldModule(const char* fixture, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        // REQUIRE stops the case on a missing fixture rather than testing against an empty module;
        // the bytes are returned for later comparison.
        std::string bytes = ReadFileBytes(VersionFixture(fixture));
        REQUIRE(!bytes.empty());
        PutStale(module, bytes, attributes);
        return bytes;
    }
};

std::string ModulePayload() { return PayloadFile("ZEPTAL.DLL"); }

// The handle the payload loader returns for the module resource; stage.target.lastResource equal
// to it shows the stage loaded that resource.
HGLOBAL ModuleResource() { return LoadPayload(kModuleResourceId, kModuleResourceType).loaded; }

}  // namespace

TEST_CASE("no module yet: the not-found line, the okay line, the payload with the fixed file time") {
    Installation inst("place-new");
    StageFixture stage(inst.sim.Path());
    BoxHook hook;   // no box is expected

    CHECK(PlaceModule(stage.target) == PlacementResult::Placed);

    // A missing module probes with no version, so the probe lines take nullptr, and the placed
    // line follows them.
    CHECK_BYTES(StageFixture::Log(), ProbeLines(inst.module, nullptr) + PlacedLine(inst.module));
    CheckPayloadFile(inst.module, ModulePayload());
    DWORD attributes = AttributesOf(inst.module);
    CHECK((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY)) == 0);
    CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"ZEPTAL.DLL"});
    // Once placed, modulePath holds the module's full path.
    CHECK_BYTES(std::string(stage.target.modulePath), inst.module);
    CHECK(stage.target.lastResource == ModuleResource());
    // Non-null, so the equality above cannot pass with nothing loaded.
    CHECK(stage.target.lastResource != nullptr);
    CHECK(hook.Records().empty());
    CHECK(ReportExitCode() == 0);
    // The folder text in the shared buffer is still the simulator folder.
    CHECK_BYTES(std::string(stage.target.workingPath, (size_t)stage.target.folderLength), inst.sim.Path());
}

TEST_CASE("a module of the same, an earlier or no valid version is replaced") {
    // logged is the version text the probe writes; nullptr where the probe finds no valid version.
    struct Row { const char* fixture; const char* logged; };
    const Row rows[] = {
        {"pv-3_999", "3.999"},            // equal is not later
        {"pv-3_999-upper-a", "3.999A"},   // packs to the threshold itself
        {"pv-3_98", "3.980"},
        {"pv-empty", ""},
        {"no-version", nullptr},
        {"name-prefixed", nullptr},       // 3.999 of a file that does not name the product
    };
    for (const Row& row : rows) {
        std::string fixture = row.fixture;
        CAPTURE(fixture);
        // A fresh Installation per row, so each row starts from its own old module.
        Installation inst("place-replace");
        inst.PutOldModule(row.fixture);
        StageFixture stage(inst.sim.Path());
        BoxHook hook;

        CHECK(PlaceModule(stage.target) == PlacementResult::Placed);

        CHECK_BYTES(StageFixture::Log(), ProbeLines(inst.module, row.logged) + PlacedLine(inst.module));
        CheckPayloadFile(inst.module, ModulePayload());
        CHECK_BYTES(std::string(stage.target.modulePath), inst.module);
        CHECK(hook.Records().empty());
        CHECK(ReportExitCode() == 0);
    }
}

TEST_CASE("a later module stays untouched: report -5, KeptLater, modulePath set") {
    struct Row { const char* fixture; const char* logged; DWORD attributes; };
    const Row rows[] = {
        {"pv-3_999a", "3.999a", FILE_ATTRIBUTE_NORMAL},
        {"pv-3_999z", "3.999z", FILE_ATTRIBUTE_NORMAL},
        {"pv-4_000", "4.000", FILE_ATTRIBUTE_NORMAL},
        {"pv-9_999", "9.999", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},   // bits stay too
    };
    for (const Row& row : rows) {
        std::string fixture = row.fixture;
        CAPTURE(fixture);
        Installation inst("place-later");
        std::string old = inst.PutOldModule(row.fixture, row.attributes);
        // Times, attributes and bytes are taken first: kept means untouched, not rewritten with
        // the same contents.
        DWORD attributesBefore = AttributesOf(inst.module);
        FileTimes timesBefore = TimesOf(inst.module);
        StageFixture stage(inst.sim.Path());
        BoxHook hook("ok");

        // KeptLater is a result of its own, neither Placed nor Failed, and it still sets
        // modulePath.
        CHECK(PlaceModule(stage.target) == PlacementResult::KeptLater);

        CHECK(hook.Failure() == "");
        CHECK(hook.Records() == std::vector<RobotRecord>{KeptReport("FS9")});
        CHECK(ReportExitCode() == 5);
        CHECK_BYTES(StageFixture::Log(),
                    ProbeLines(inst.module, row.logged) + kKeptLine);
        CHECK_BYTES(std::string(stage.target.modulePath), inst.module);
        CHECK(stage.target.lastResource == nullptr);   // no payload was loaded
        FileTimes timesAfter = TimesOf(inst.module);
        CHECK(timesAfter.written == timesBefore.written);
        CHECK(timesAfter.created == timesBefore.created);
        CHECK(AttributesOf(inst.module) == attributesBefore);
        CHECK(ReadFileBytes(inst.module) == old);
        CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"ZEPTAL.DLL"});
    }
}

TEST_CASE("a later module in silent mode: no box, exit code 5") {
    Installation inst("place-later-silent");
    std::string old = inst.PutOldModule("pv-3_999a");
    StageFixture stage(inst.sim.Path());
    // silentMode is global; it is reset straight after the call, before the checks, so later cases
    // run with boxes again.
    silentMode = true;
    BoxHook hook;

    CHECK(PlaceModule(stage.target) == PlacementResult::KeptLater);

    silentMode = false;
    CHECK(hook.Records().empty());
    // The exit code stays 5 without the box.
    CHECK(ReportExitCode() == 5);
    CHECK(ReadFileBytes(inst.module) == old);
}

TEST_CASE("a read-only or hidden old module is replaced and its bits are cleared") {
    const DWORD rows[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
    for (DWORD attributes : rows) {
        CAPTURE(attributes);
        Installation inst("place-attributes");
        inst.PutOldModule("pv-3_98", attributes);
        // The bits must be on the old module before the run, or the case would prove nothing.
        REQUIRE((AttributesOf(inst.module) & attributes) == attributes);
        StageFixture stage(inst.sim.Path());
        BoxHook hook;

        CHECK(PlaceModule(stage.target) == PlacementResult::Placed);

        CHECK_BYTES(StageFixture::Log(), ProbeLines(inst.module, "3.980") + PlacedLine(inst.module));
        CHECK((AttributesOf(inst.module) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) == 0);
        CheckPayloadFile(inst.module, ModulePayload());
        CHECK(hook.Records().empty());
    }
}

TEST_CASE("a hidden Modules folder has its hidden bit cleared") {
    Installation inst("place-hidden-modules");
    REQUIRE(SetAttributes(inst.modules, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    REQUIRE_MESSAGE((AttributesOf(inst.modules) & FILE_ATTRIBUTE_HIDDEN) != 0,
                    "the platform kept no hidden bit on the folder: the case cannot be made here");
    StageFixture stage(inst.sim.Path());
    BoxHook hook;

    CHECK(PlaceModule(stage.target) == PlacementResult::Placed);

    // The hidden bit goes while the folder is still a folder, so only that bit was cleared.
    CHECK((AttributesOf(inst.modules) & FILE_ATTRIBUTE_HIDDEN) == 0);
    CHECK((AttributesOf(inst.modules) & FILE_ATTRIBUTE_DIRECTORY) != 0);
    CheckPayloadFile(inst.module, ModulePayload());
}

TEST_CASE("no Modules folder: error 3 with the system's text, empty suffix, report 6, Failed") {
    Installation inst("place-no-modules", false);
    StageFixture stage(inst.sim.Path());
    // Seeded so the check below shows that the stage left modulePath alone on failure.
    strcpy(stage.target.modulePath, "unchanged");
    // The failure line carries the system's text for the code, so the case needs that text to
    // exist.
    REQUIRE(!SystemMessage(ERROR_PATH_NOT_FOUND).empty());
    BoxHook hook("ok");

    CHECK(PlaceModule(stage.target) == PlacementResult::Failed);

    CHECK(hook.Failure() == "");
    CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_PATH_NOT_FOUND)});
    CHECK(ReportExitCode() == 6);
    CHECK_BYTES(StageFixture::Log(), ProbeLines(inst.module, nullptr) + PlaceFailedLines(inst.module, ERROR_PATH_NOT_FOUND));
    CHECK_BYTES(std::string(stage.target.modulePath), "unchanged");
    // The payload is loaded before the missing folder is met, so lastResource is still set.
    CHECK(stage.target.lastResource == ModuleResource());
    CHECK_FALSE(PathExists(inst.modules));   // the stage never creates Modules
    // The simulator folder stays empty, with no file of any kind left there.
    CHECK(FolderEntries(inst.sim.Path()).empty());
}

TEST_CASE("the old module held open without sharing: error 32, the suffix tells what was found") {
    // suffix is what the report adds about the old module: kOldModuleReadOnly whenever it was
    // read-only, even though that bit is cleared before the attempt.
    struct Row { DWORD attributes; const char* suffix; };
    const Row rows[] = {
        {FILE_ATTRIBUTE_NORMAL, ""},
        {FILE_ATTRIBUTE_READONLY, kOldModuleReadOnly},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, kOldModuleReadOnly},
    };
    for (const Row& row : rows) {
        CAPTURE(row.attributes);
        Installation inst("place-shared");
        std::string old = inst.PutOldModule("pv-3_98", row.attributes);
        // Without sharing the probe cannot read the old module either: it finds no valid version.
        HANDLE held = CreateFileA(inst.module.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        REQUIRE(held != INVALID_HANDLE_VALUE);
        StageFixture stage(inst.sim.Path());
        strcpy(stage.target.modulePath, "unchanged");
        BoxHook hook("ok");

        CHECK(PlaceModule(stage.target) == PlacementResult::Failed);

        // Closed right after the call so the reads below can open the module.
        CloseHandle(held);
        CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_SHARING_VIOLATION, row.suffix)});
        CHECK(ReportExitCode() == 6);
        CHECK_BYTES(StageFixture::Log(),
                    ProbeLines(inst.module, nullptr) + PlaceFailedLines(inst.module, ERROR_SHARING_VIOLATION));
        CHECK_BYTES(std::string(stage.target.modulePath), "unchanged");
        // The bits cleared before the attempt stay cleared; the old module itself is untouched.
        CHECK((AttributesOf(inst.module) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) == 0);
        CHECK(ReadFileBytes(inst.module) == old);
    }
}

// ---- faults forced at the import boundary -------------------------------------------------------
// Each guard has a name of its own: SWAP_IMPORT declares "<guard>_slot", and two block-scope
// declarations of one name in a file would bind to the same import slot.

namespace {

// FindNoModule fails only lookups with the string type ZEPTALDLL; IS_INTRESOURCE keeps strcmp away
// from numeric types, which are not pointers. All other lookups reach the real function.
decltype(&FindResourceA) realFindResource;
HRSRC WINAPI FindNoModule(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!IS_INTRESOURCE(type) && strcmp(type, "ZEPTALDLL") == 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return NULL;
    }
    return realFindResource(module, name, type);
}

// LoadNothing fails only for the HRSRC the test found for the module beforehand; other resources
// load normally.
decltype(&LoadResource) realLoadResource;
HRSRC moduleInfo;
HGLOBAL WINAPI LoadNothing(HMODULE module, HRSRC info) {
    if (info == moduleInfo) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return realLoadResource(module, info);
}

decltype(&WriteFile) realWriteFile;
DWORD moduleSize;
// Writes half of the module's bytes, then fails as a full disk does; or says it wrote that half
// and then, asked for the rest, says it wrote nothing, yet succeeded.
bool halfClaimsSuccess;
// Only a non-overlapped write of exactly moduleSize bytes is cut, and its first half is really
// written. With moduleSize 1001, 500 bytes land and the stage then asks for 501; in claim mode the
// check above catches that 501 and answers 0 written but TRUE. Every other write, such as the
// log's, passes through.
BOOL WINAPI WriteHalf(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (halfClaimsSuccess && size == moduleSize - moduleSize / 2 && !overlapped) {
        *written = 0;
        return TRUE;
    }
    if (size != moduleSize || overlapped) return realWriteFile(file, data, size, written, overlapped);
    realWriteFile(file, data, size / 2, written, NULL);
    // In claim mode the cut write also reports success, leaving the short count in written for the
    // stage to notice.
    if (halfClaimsSuccess) return TRUE;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// The code in "Error <n> reported" of a failure line.
DWORD LoggedError(const std::string& log) {
    // Nine is the length of "   Error ", so strtoul starts at the first digit; 0 means no failure
    // line was found.
    size_t at = log.find("   Error ");
    return at == std::string::npos ? 0 : (DWORD)strtoul(log.c_str() + at + 9, nullptr, 10);
}

}  // namespace

// FindResourceA fails for the module resource; the unchanged write time shows that the old module
// was not rewritten.
TEST_CASE("the module resource cannot be found: the old module is neither truncated nor replaced") {
    Installation inst("place-no-resource");
    std::string old = inst.PutOldModule("pv-3_98");
    FileTimes before = TimesOf(inst.module);
    StageFixture stage(inst.sim.Path());
    strcpy(stage.target.modulePath, "unchanged");
    BoxHook hook("ok");
    {
        SWAP_IMPORT(findFault, FindResourceA, 12, FindNoModule);
        realFindResource = findFault.Original();
        CHECK(PlaceModule(stage.target) == PlacementResult::Failed);
    }
    CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_RESOURCE_TYPE_NOT_FOUND)});
    CHECK(ReportExitCode() == 6);
    CHECK_BYTES(StageFixture::Log(),
                ProbeLines(inst.module, "3.980") + PlaceFailedLines(inst.module, ERROR_RESOURCE_TYPE_NOT_FOUND));
    CHECK(ReadFileBytes(inst.module) == old);
    CHECK(TimesOf(inst.module).written == before.written);
    CHECK_BYTES(std::string(stage.target.modulePath), "unchanged");
}

TEST_CASE("the module resource cannot be loaded: the old module is neither truncated nor replaced") {
    Installation inst("place-no-load");
    std::string old = inst.PutOldModule("pv-3_98");
    StageFixture stage(inst.sim.Path());
    // Found with the real FindResourceA before the swap, so LoadNothing can match the stage's
    // lookup by its handle.
    moduleInfo = FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(105), "ZEPTALDLL");
    REQUIRE(moduleInfo != NULL);
    BoxHook hook("ok");
    {
        SWAP_IMPORT(loadFault, LoadResource, 8, LoadNothing);
        realLoadResource = loadFault.Original();
        CHECK(PlaceModule(stage.target) == PlacementResult::Failed);
    }
    // Which code the stage reports for a resource that does not load is its own choice; the
    // line and the box carry that code with the system's text for it.
    std::string log = StageFixture::Log();
    // The code is read back from the log; the log must then match exactly the lines built from it,
    // and the box must carry the same code.
    DWORD error = LoggedError(log);
    CAPTURE(error);
    CHECK(error != 0);
    CHECK_BYTES(log, ProbeLines(inst.module, "3.980") + PlaceFailedLines(inst.module, error));
    CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", error)});
    CHECK(ReportExitCode() == 6);
    CHECK(ReadFileBytes(inst.module) == old);
}

TEST_CASE("a write that fails part-way or comes up short: the old module stays whole, no other file") {
    struct Row { bool claimsSuccess; DWORD error; };
    // A write that fails outright must report ERROR_DISK_FULL; one that claims success but comes
    // up short must report ERROR_WRITE_FAULT.
    const Row rows[] = {{false, ERROR_DISK_FULL}, {true, ERROR_WRITE_FAULT}};
    for (const Row& row : rows) {
        CAPTURE(row.error);
        Installation inst("place-short");
        inst.PutOldModule("pv-3_98");
        Snapshot oldModule(inst.module);
        // Entries are taken before the run, so a new file left behind in Modules would show.
        std::vector<std::string> before = FolderEntries(inst.modules);
        // Set before the swap so WriteHalf knows which write is the module's.
        moduleSize = (DWORD)ModulePayload().size();
        halfClaimsSuccess = row.claimsSuccess;
        StageFixture stage(inst.sim.Path());
        strcpy(stage.target.modulePath, "unchanged");
        BoxHook hook("ok");
        {
            SWAP_IMPORT(writeFault, WriteFile, 20, WriteHalf);
            realWriteFile = writeFault.Original();
            CHECK(PlaceModule(stage.target) == PlacementResult::Failed);
        }
        CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", row.error)});
        CHECK(ReportExitCode() == 6);
        CHECK_BYTES(StageFixture::Log(), ProbeLines(inst.module, "3.980") + PlaceFailedLines(inst.module, row.error));
        oldModule.CheckUnchanged();
        CHECK(FolderEntries(inst.modules) == before);
        CHECK_BYTES(std::string(stage.target.modulePath), "unchanged");
    }
}
