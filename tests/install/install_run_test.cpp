// The install run driver, in-process, against the prefix's real registry and scratch simulator
// folders on C:: the whole log byte for byte (discovery, every stage's lines, completion), the
// report boxes in order, the exit code, the stored log file and its copies. The version query is
// forced to fail at the import boundary.
#include <string.h>

#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/install_run.h"
#include "shell/shell.h"
#include "tests/discovery/discovery_log.h"
#include "tests/discovery/simulator_registry.h"
#include "tests/support/box_hook.h"
#include "tests/support/expected_log.h"
#include "tests/support/import_slot.h"
#include "tests/support/in_process_run.h"
#include "tests/support/zeptal_doctest.h"

namespace {

using namespace expected;

std::string LogFilePath(const std::string& folder) { return folder + "\\Modules\\ZEPTAL Install.log"; }

// Separator, banner and the echo line of an installation found in the registry.
std::string Banner(int row, const std::string& registered) {
    const SimulatorKey& k = kSimulatorKeys[row];
    return expected::Banner(k.label) + Echo(k.valueName, registered);
}

std::string VersionProbe(const std::string& folder, bool previous) {
    return Probe(folder, previous ? ZEPTAL_INSTALLER_VERSION : "");
}

// The lines of one installation found in the registry whose Modules folder takes the module:
// placement, documents, signature. `registered` is the text as stored (with a trailing backslash,
// if any); `folder` is without it.
std::string Installation(int row, const std::string& registered, const std::string& folder, bool again = false) {
    return Banner(row, registered) + VersionProbe(folder, again) + Placed(folder) + Documents(again) + SignatureGood();
}

// A simulator folder with its Modules folder.
std::string Simulator(const ScratchFolder& scratch, const std::string& relative) {
    scratch.Make(relative + "\\Modules");
    return scratch.Sub(relative);
}

bool ProbeKeyLeft() {
    return RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Tessmor\\{5C3E9A10-7B42-4D1E-9F03-2A6B8C4D7E51}");
}

}  // namespace

TEST_CASE("nothing registered: seven not-found rows, the open dialog, Cancel ends the run") {
    ScratchFolder scratch("run-none");
    InProcessRun run;
    BoxHook hook("cancel");

    RunInstall();

    CHECK(hook.Failure() == "");
    CHECK(hook.Records() == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "Cancel")});
    // No separator, no end line.
    CHECK_BYTES(run.Log(), kHeader + DiscoveryLog({}) + kAsking + kCancelled);
    CHECK(installRun.foundMask == 0u);
    CHECK(ReportExitCode() == 0);
    CHECK(FolderEntries(scratch.Path()).empty());
    CHECK_FALSE(ProbeKeyLeft());
}

TEST_CASE("FS9 registered only under HKEY_CURRENT_USER: the whole run, its log and its report") {
    for (int silent = 0; silent < 2; ++silent) {
        CAPTURE(silent);
        ScratchFolder scratch("run-fs9");
        InProcessRun run(silent != 0);
        std::string fs9 = Simulator(scratch, "Games\\FS2004");
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 1, fs9));
        BoxHook hook(silent ? "" : "ok");

        RunInstall();

        const std::string expected =
            kHeader + DiscoveryLog({{1, UserFound}}) + Installation(1, fs9, fs9) + Completion(true);
        CHECK_BYTES(run.Log(), expected);
        CHECK_BYTES(ReadFileBytes(LogFilePath(fs9)), expected);
        CHECK(hook.Failure() == "");
        CHECK(hook.Records() == (silent ? std::vector<RobotRecord>{} : std::vector<RobotRecord>{SuccessReport("FS9")}));
        CHECK(ReportExitCode() == 0);
        CHECK(FolderEntries(fs9 + "\\Modules") == kModulesAfterRun);
        CHECK(installRun.isWindows6OrLater);
        // Found in the registry: nothing is repaired, the entry stays as it was.
        DWORD type = 0;
        std::string data;
        CHECK(ReadRegistryValue(HKEY_CURRENT_USER, kSimulatorKeys[1].key, "EXE Path", &type, &data) == ERROR_SUCCESS);
        CHECK_BYTES(data, std::string(fs9.c_str(), fs9.size() + 1));
        CHECK_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kSimulatorKeys[1].key));
        CHECK_FALSE(ProbeKeyLeft());
    }
}

TEST_CASE("a registered folder with a trailing backslash: one backslash before Modules everywhere") {
    ScratchFolder scratch("run-trailing");
    InProcessRun run;
    std::string fs91 = Simulator(scratch, "FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fs91 + "\\"));
    BoxHook hook("ok");

    RunInstall();

    const std::string expected =
        kHeader + DiscoveryLog({{0, MachineFound}}) + Installation(0, fs91 + "\\", fs91) + Completion(true);
    CHECK_BYTES(run.Log(), expected);
    CHECK_BYTES(ReadFileBytes(fs91 + "\\Modules\\ZEPTAL Install.log"), expected);
    CHECK(hook.Records() == std::vector<RobotRecord>{SuccessReport("FS9.1")});
    CHECK(FolderEntries(fs91 + "\\Modules") == kModulesAfterRun);
}

TEST_CASE("rows 0 and 5 selected: the log stored under row 0, an identical copy under row 5") {
    ScratchFolder scratch("run-two");
    InProcessRun run;
    std::string fs91 = Simulator(scratch, "Flight Simulator 9");
    std::string cfs2 = Simulator(scratch, "Combat Flight Simulator 2");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fs91));
    REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 5, cfs2));
    BoxHook hook("ok; ok");

    RunInstall();

    const std::string expected = kHeader + DiscoveryLog({{0, MachineFound}, {5, UserFound}}) +
                                 Installation(0, fs91, fs91) + Installation(5, cfs2, cfs2) + Completion(true);
    CHECK_BYTES(run.Log(), expected);
    CHECK_BYTES(ReadFileBytes(LogFilePath(fs91)), expected);
    CHECK_BYTES(ReadFileBytes(LogFilePath(cfs2)), expected);   // the copy holds the end line too
    CHECK(hook.Failure() == "");
    CHECK(hook.Records() == (std::vector<RobotRecord>{SuccessReport("FS9.1"), SuccessReport("CFS2")}));
    CHECK(ReportExitCode() == 0);
    CHECK(FolderEntries(fs91 + "\\Modules") == kModulesAfterRun);
    CHECK(FolderEntries(cfs2 + "\\Modules") == kModulesAfterRun);
}

TEST_CASE("FS9.1 and FS9 registered with the same folder: processed twice, FS9.1 first") {
    ScratchFolder scratch("run-same");
    InProcessRun run;
    std::string shared = Simulator(scratch, "FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, shared));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, shared));
    BoxHook hook("ok; ok");

    RunInstall();

    // The second pass finds the module and the documents folder that the first one left.
    const std::string expected = kHeader + DiscoveryLog({{0, MachineFound}, {1, MachineFound}}) +
                                 Installation(0, shared, shared) + Installation(1, shared, shared, true) +
                                 Completion(true);
    CHECK_BYTES(run.Log(), expected);
    // The copy onto the log file itself must not spoil it.
    CHECK_BYTES(ReadFileBytes(LogFilePath(shared)), expected);
    CHECK(hook.Records() == (std::vector<RobotRecord>{SuccessReport("FS9.1"), SuccessReport("FS9")}));
    CHECK(FolderEntries(shared + "\\Modules") == kModulesAfterRun);
}

TEST_CASE("the second installation fails to place the module: report 6, no completion line") {
    ScratchFolder scratch("run-fail");
    InProcessRun run;
    std::string fs91 = Simulator(scratch, "FS2004");
    std::string fs8 = scratch.Make("FS2002");   // no Modules folder: the module cannot be created
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fs91));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 2, fs8));
    BoxHook hook("ok; ok");

    RunInstall();

    REQUIRE(SystemMessage(ERROR_PATH_NOT_FOUND) != "");
    const std::string expected = kHeader + DiscoveryLog({{0, MachineFound}, {2, MachineFound}}) +
                                 Installation(0, fs91, fs91) + Banner(2, fs8) + VersionProbe(fs8, false) +
                                 PlaceFailed(fs8, ERROR_PATH_NOT_FOUND) + Completion(false);
    CHECK_BYTES(run.Log(), expected);
    CHECK_BYTES(ReadFileBytes(LogFilePath(fs91)), expected);
    CHECK(hook.Failure() == "");
    CHECK(hook.Records() ==
          (std::vector<RobotRecord>{SuccessReport("FS9.1"), PlaceFailedReport("FS8", ERROR_PATH_NOT_FOUND)}));
    CHECK(ReportExitCode() == 6);
    // The copy to the failed installation fails silently; nothing is made there.
    CHECK(FolderEntries(fs8).empty());
}

namespace {

struct VersionFake { bool fail; DWORD major, minor; };
const VersionFake* versionFake = nullptr;
DWORD versionSizeSeen = 0;

BOOL WINAPI FakeVersion(LPOSVERSIONINFOA info) {
    versionSizeSeen = info->dwOSVersionInfoSize;
    if (versionFake->fail) return FALSE;
    info->dwMajorVersion = versionFake->major;
    info->dwMinorVersion = versionFake->minor;
    return TRUE;
}

}  // namespace

TEST_CASE("isWindows6OrLater: major version above 5, false when the version query fails") {
    // This prefix: the system's own answer, Windows 6 or later (Wine's default is Windows 7).
    OSVERSIONINFOEXA system = {};
    system.dwOSVersionInfoSize = sizeof system;
    REQUIRE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&system)));
    CHECK(system.dwMajorVersion >= 6);
    CHECK(QueryIsWindows6OrLater() == (system.dwMajorVersion > 5));

    const VersionFake fakes[] = {
        {true, 0, 0}, {false, 5, 1}, {false, 5, 2}, {false, 6, 0}, {false, 6, 1}, {false, 10, 0},
    };
    for (const VersionFake& f : fakes) {
        CAPTURE(f.fail);
        CAPTURE(f.major);
        CAPTURE(f.minor);
        versionFake = &f;
        versionSizeSeen = 0;
        bool later;
        {
            SWAP_IMPORT(version, GetVersionExA, 4, FakeVersion);
            later = QueryIsWindows6OrLater();
        }
        CHECK(later == (!f.fail && f.major > 5));
        CHECK(versionSizeSeen == 156u);   // the EX record: 156 bytes announced and provided
    }
    versionFake = nullptr;
}

TEST_CASE("a failing version query: the run goes on as on Windows 5, with the same log") {
    ScratchFolder scratch("run-xp");
    InProcessRun run;
    std::string fs9 = Simulator(scratch, "FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
    BoxHook hook("ok");
    const VersionFake failing = {true, 0, 0};
    versionFake = &failing;
    {
        SWAP_IMPORT(version, GetVersionExA, 4, FakeVersion);
        RunInstall();
    }
    versionFake = nullptr;

    CHECK_FALSE(installRun.isWindows6OrLater);
    CHECK_BYTES(run.Log(), kHeader + DiscoveryLog({{1, MachineFound}}) + Installation(1, fs9, fs9) + Completion(true));
    CHECK(hook.Records() == std::vector<RobotRecord>{SuccessReport("FS9")});
    CHECK(ReportExitCode() == 0);
}
