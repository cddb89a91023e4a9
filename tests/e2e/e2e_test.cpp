// Whole-program runs of Install_ZEPTAL.exe: what a user sees (boxes, dialogs), what the process
// returns, and what it leaves on the disk and in the registry.
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/expected_log.h"
#include "tests/support/zeptal_doctest.h"

using namespace expected;

TEST_CASE("without the right to write the machine's registry the installer stops with report 101") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-rights");
    // A volatile vendor key: the probe's non-volatile key cannot be created below it (1021).
    REQUIRE(CreateVolatileKey(HKEY_LOCAL_MACHINE, kProbeVendorKey) == ERROR_SUCCESS);
    std::string saved = dir.Sub("rights.log");

    RobotRun run = RunInstaller("", "save " + saved + "; ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 101);
    CHECK(run.records ==
          std::vector<RobotRecord>{PrivilegeReport(), DialogRecord(kSaveTitle, "", "save " + saved)});
    // Saved while the report was open: the whole log of the run.
    CHECK_BYTES(ReadFileBytes(saved), std::string(kHeader) + kNoPrivileges + kEndLine);
    CHECK(FolderEntries(dir.Path()) == std::vector<std::string>{"rights.log"});
}

TEST_CASE("with no simulator registered, cancelling the open dialog ends the run: exit code 0, no log file") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-cancel");

    RobotRun run = RunInstaller("", "cancel", dir.Path());

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "Cancel")});
    CHECK(FolderEntries(dir.Path()).empty());
    for (const SimulatorKey& k : kSimulatorKeys) {
        CAPTURE(k.key);
        CHECK_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, k.key));
    }
}

TEST_CASE("FS9 registered: the module is installed, the success report shows, the log is stored") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-fs9");
    std::string fs9 = MakeSimulatorFolder(dir, "Games\\FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));

    RobotRun run = RunInstaller("", "ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records == std::vector<RobotRecord>{SuccessReport("FS9")});
    std::string log = InstalledLog(fs9);
    CHECK_BYTES(log.substr(0, sizeof(kHeader) - 1), kHeader);
    const std::string tail = Completion(true);
    CHECK_BYTES(log.size() >= tail.size() ? log.substr(log.size() - tail.size()) : log, tail);
    CHECK(PathExists(JoinPath(fs9, "Modules\\ZEPTAL.DLL")));
}
