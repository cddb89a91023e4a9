// Whole-program runs for the outcomes of an installation found in the registry: the module
// placed, a later module kept (signed by the expected publisher, and unsigned), the placement
// failed, and two installations of which the second fails, with the log saved while the first
// report is open; and a silent run whose reports are all information. Each is checked by its
// whole install log, its boxes in order, its exit code and what it leaves on the disk.
#include <string>
#include <vector>

#include "tests/support/expected_log.h"
#include "tests/e2e/e2e_registry.h"
#include "tests/e2e/e2e_watch.h"
#include "tests/support/zeptal_doctest.h"

using namespace expected;

namespace {

const char kEchoFs9[] = "EXE Path";
const char kEchoCfs2[] = "InstalledTo";
const DWORD kPathNotFound = ERROR_PATH_NOT_FOUND;
const unsigned long kNoSignature = 0x800B0100;   // TRUST_E_NOSIGNATURE: the module carries none

// The module this installer carries: its own payload resource, as this test program links it too.
std::string CarriedModule() {
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(105), "ZEPTALDLL");
    REQUIRE(found != NULL);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(NULL, found)));
    return std::string(bytes, SizeofResource(NULL, found));
}

// An installation found in the registry into whose Modules folder the module is placed.
std::string PlacedInstallation(const char* label, const char* valueName, const std::string& folder) {
    return Banner(label) + Echo(valueName, folder) + Probe(folder, "") + Placed(folder) + Documents() +
           SignatureGood();
}

std::string FailedInstallation(const char* label, const char* valueName, const std::string& folder) {
    return Banner(label) + Echo(valueName, folder) + Probe(folder, "") + PlaceFailed(folder, kPathNotFound);
}

}  // namespace

TEST_CASE("FS9 registered and its Modules folder empty: the module is placed, report 0, exit code 0") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-placed");
    const std::string fs9 = MakeSimulatorFolder(dir, "Games\\FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));

    RobotRun run = RunInstaller("", "ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records == std::vector<RobotRecord>{SuccessReport("FS9")});
    CHECK_BYTES(InstalledLog(fs9), std::string(kHeader) + DiscoveryLog({{1, MachineFound}}) +
                                       PlacedInstallation("FS9", kEchoFs9, fs9) + Completion(true));
    CHECK(FolderEntries(fs9 + "\\Modules") == kModulesAfterRun);
    CHECK_BYTES(ReadFileBytes(ModulePath(fs9)), CarriedModule());
    CHECK(SimulatorRegistry() == RegisteredString("HKLM", 1, fs9));
}

TEST_CASE("a later module stays in place: report -5, exit code 5, its signature checked, completion line") {
    struct Case {
        const char* name;
        const char* moduleVariable;   // where the build left the 9.999 module
        std::string signatureLines;
        std::vector<RobotRecord> boxes;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"signed by the expected publisher", "ZEPTAL_LATER_MODULE_SIGNED", SignatureGood(), {KeptReport("FS9")}, 5},
        // Unverifiable: the root-fix fallback, report 8 after the -5, and the last report decides.
        {"unsigned", "ZEPTAL_LATER_MODULE", SignatureFailed(kNoSignature), {KeptReport("FS9"), SignatureReport("FS9")}, 8},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CleanRegistry registry;
        ScratchFolder dir("e2e-kept");
        const std::string fs9 = MakeSimulatorFolder(dir, "FS2004");
        const std::string later = ReadFileBytes(PathFromEnvironment(c.moduleVariable));
        REQUIRE(later.size() > 0);
        REQUIRE(WriteFileBytes(ModulePath(fs9), later));
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));

        RobotRun run = RunInstaller("", c.boxes.size() == 1 ? "ok" : "ok; ok");

        CHECK(run.failure == "");
        CHECK(run.exited);
        CHECK(run.exitCode == c.exitCode);
        CHECK(run.records == c.boxes);
        // The module stays untouched and the installation goes on: documents, signature, and the
        // completion line, since the last installation has a module in place.
        CHECK_BYTES(InstalledLog(fs9), std::string(kHeader) + DiscoveryLog({{1, MachineFound}}) + Banner("FS9") +
                                           Echo(kEchoFs9, fs9) + Probe(fs9, "9.999") + kKeptLine + Documents() +
                                           c.signatureLines + Completion(true));
        CHECK_BYTES(ReadFileBytes(ModulePath(fs9)), later);
    }
}

TEST_CASE("FS9 registered without a Modules folder: report 6, exit code 6, no completion line, no log file") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-failed");
    const std::string fs9 = dir.Make("FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));

    WatchedRun run = RunInstallerWatched("", "ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 6);
    CHECK(run.records == std::vector<RobotRecord>{PlaceFailedReport("FS9", kPathNotFound)});
    REQUIRE(run.snapshots.size() == 1);
    // The log as far as the failure, seen in the window while its report is open.
    CHECK_BYTES(run.snapshots[0].logView, std::string(kHeader) + DiscoveryLog({{1, MachineFound}}) +
                                              FailedInstallation("FS9", kEchoFs9, fs9));
    // The log file would go into the missing Modules folder, which the installer never creates.
    CHECK(FolderEntries(fs9).empty());
    CHECK(SimulatorRegistry() == RegisteredString("HKLM", 1, fs9));
}

TEST_CASE("FS9 placed, CFS2 failed, the log saved from the first report: exit code 6, window hidden, "
          "later box still shown") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-two");
    const std::string fs9 = MakeSimulatorFolder(dir, "FS2004");
    const std::string cfs2 = dir.Make("CFS2");   // no Modules folder
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 5, cfs2));
    const std::string saved = dir.Sub("saved.log");

    WatchedRun run = RunInstallerWatched("", "save " + saved + "; ok; ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 6);
    CHECK(run.records == std::vector<RobotRecord>{SuccessReport("FS9"), DialogRecord(kSaveTitle, "", "save " + saved),
                                                  PlaceFailedReport("CFS2", kPathNotFound)});
    REQUIRE(run.snapshots.size() == 3);
    CHECK(run.snapshots[0].mainVisible);
    CHECK(run.snapshots[0].mainHasMenu);
    CHECK_FALSE(run.snapshots[2].mainVisible);   // hidden by the Save as, for the rest of the run

    const std::string upToFirstReport =
        std::string(kHeader) + DiscoveryLog({{1, MachineFound}, {5, MachineFound}}) +
        PlacedInstallation("FS9", kEchoFs9, fs9);
    CHECK_BYTES(ReadFileBytes(saved), upToFirstReport);
    // The last installation failed: no completion line. The log goes to the first installation.
    CHECK_BYTES(InstalledLog(fs9),
                upToFirstReport + FailedInstallation("CFS2", kEchoCfs2, cfs2) + Completion(false));
    CHECK(FolderEntries(fs9 + "\\Modules") == kModulesAfterRun);
    CHECK(FolderEntries(cfs2).empty());
}

TEST_CASE("with /S and only code-0 reports there is no box and no menu; the log is copied to the second "
          "installation") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-silent");
    const std::string fs9 = MakeSimulatorFolder(dir, "FS2004");
    const std::string cfs2 = MakeSimulatorFolder(dir, "CFS2");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 5, cfs2));

    WatchedRun run = RunInstallerWatched("/S", "");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records.empty());
    CHECK(run.everVisible);     // the window shows in silent mode too
    CHECK_FALSE(run.everHadMenu);
    const std::string log = std::string(kHeader) + DiscoveryLog({{1, MachineFound}, {5, MachineFound}}) +
                            PlacedInstallation("FS9", kEchoFs9, fs9) + PlacedInstallation("CFS2", kEchoCfs2, cfs2) +
                            Completion(true);
    CHECK_BYTES(InstalledLog(fs9), log);
    CHECK_BYTES(InstalledLog(cfs2), log);
    CHECK(FolderEntries(cfs2 + "\\Modules") == kModulesAfterRun);
}
