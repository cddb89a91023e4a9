// Whole-program runs of the manual location: nothing leads discovery to an installation, the user
// opens the simulator's executable in the real open dialog (the robot types the path), and the
// registry repair prompt follows the installation's banner. Each run is checked by its whole
// install log, its boxes and dialogs in order, what the registry holds afterwards and its exit
// code; the log view, the dialog's filter and the window's menu are looked at as the boxes open.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/expected_log.h"
#include "tests/e2e/e2e_registry.h"
#include "tests/e2e/e2e_watch.h"
#include "tests/support/zeptal_doctest.h"

using namespace expected;

namespace {

const std::string kNothingFound = std::string(kHeader) + DiscoveryLog({});

// Creates the file (a few bytes: the dialog only needs it to exist) and returns its path.
std::string MakeFile(const std::string& path) {
    REQUIRE(WriteFileBytes(path, "MZ stand-in executable"));
    return path;
}

// The lines of a manually located installation whose Modules folder takes the module.
std::string LocatedInstallation(const std::string& folder, const std::string& label) {
    return UserPath(folder) + Banner(label) + Probe(folder, "") + Placed(folder) + Documents() + SignatureGood() +
           Completion(true);
}

// The substrings by which a chosen path is classified; a scratch folder that held one (its name
// carries the process id) would decide the row by itself.
bool HoldsSimulatorName(const std::string& path) {
    const char* const names[] = {"FS9", "fs9", "2004", "2002", "FS8", "fs8", "2000", "FS7", "fs7", "CFS", "cfs"};
    for (const char* n : names)
        if (path.find(n) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_CASE("the user opens FS9.EXE in its folder: row FS9.1, folder logged, Yes repairs the registry") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-manual-yes");
    const std::string folder = MakeSimulatorFolder(dir, "Games\\FS2004");
    const std::string exe = MakeFile(folder + "\\FS9.EXE");
    REQUIRE(SimulatorRegistry().empty());

    WatchedRun run = RunInstallerWatched("", "open " + exe + "; yes; ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "open " + exe),
                                                  RepairPrompt("FS9.1", "Yes"), SuccessReport("FS9.1")});
    REQUIRE(run.snapshots.size() == 3);
    // The dialog opens after the asking line; the prompt right after the banner, before placement.
    CHECK_BYTES(run.snapshots[0].logView, kNothingFound + kAsking);
    CHECK_BYTES(run.snapshots[1].logView, kNothingFound + kAsking + UserPath(folder) + Banner("FS9.1"));
    CHECK_FALSE(run.snapshots[1].mainHasMenu);   // the prompt is no report

    // No echo line, no trace of the prompt or of the repair in the log.
    CHECK_BYTES(InstalledLog(folder), kNothingFound + kAsking + LocatedInstallation(folder, "FS9.1"));
    // The key was missing: created, and "EXE Path" holds the folder as REG_SZ with its zero.
    CHECK(SimulatorRegistry() == RegisteredString("HKLM", 0, folder));
    CHECK(FolderEntries(folder + "\\Modules") ==
          std::vector<std::string>{"ZEPTAL Documents", "ZEPTAL Install.log", "ZEPTAL.DLL"});
}

TEST_CASE("D:\\FS9 backup\\FS2002.EXE classifies as FS9.1; No leaves the moved entry as it was") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-manual-no");
    // The FS9.1 entry names a folder that has been moved: discovery reads it and selects nothing.
    const std::string moved = dir.Sub("Games\\FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, moved));
    const std::vector<std::string> before = SimulatorRegistry();
    const std::string folder = MakeSimulatorFolder(dir, "FS9 backup");
    const std::string exe = MakeFile(folder + "\\FS2002.EXE");

    RobotRun run = RunInstaller("", "open " + exe + "; no; ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    // The first rule decides ("FS9" in the folder), not the later "2002" of the file name.
    CHECK(run.records == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "open " + exe),
                                                  RepairPrompt("FS9.1", "No"), SuccessReport("FS9.1")});
    CHECK_BYTES(InstalledLog(folder), std::string(kHeader) + DiscoveryLog({{0, MachineGone}}) + kAsking +
                                          LocatedInstallation(folder, "FS9.1"));
    CHECK(SimulatorRegistry() == before);
}

TEST_CASE("with /S the dialog and the prompt still show; Yes overwrites the moved entry") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-manual-silent");
    const std::string moved = dir.Sub("Old\\fs9");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, moved));
    const std::string folder = MakeSimulatorFolder(dir, "Microsoft Games\\fs9");
    const std::string exe = MakeFile(folder + "\\fs9.exe");

    WatchedRun run = RunInstallerWatched("/S", "open " + exe + "; yes");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    // The success report (code 0) is the one box that silent mode suppresses.
    CHECK(run.records ==
          std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "open " + exe), RepairPrompt("FS9.1", "Yes")});
    CHECK_FALSE(run.everHadMenu);
    CHECK_BYTES(InstalledLog(folder), std::string(kHeader) + DiscoveryLog({{0, MachineGone}}) + kAsking +
                                          LocatedInstallation(folder, "FS9.1"));
    CHECK(SimulatorRegistry() == RegisteredString("HKLM", 0, folder));
}

TEST_CASE("Cancel at the first display ends the run: no end line, no log file, no box, exit code 0") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-manual-cancel");
    const std::string folder = MakeSimulatorFolder(dir, "FS2004");
    MakeFile(folder + "\\FS9.EXE");

    WatchedRun run = RunInstallerWatched("", "cancel", folder);

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "Cancel")});
    REQUIRE(run.snapshots.size() == 1);
    CHECK_BYTES(run.snapshots[0].logView, kNothingFound + kAsking);
    CHECK_FALSE(run.everHadMenu);
    CHECK(FolderEntries(folder) == std::vector<std::string>{"FS9.EXE", "Modules"});
    CHECK(FolderEntries(folder + "\\Modules").empty());
    CHECK(SimulatorRegistry().empty());
}

TEST_CASE("a path of more than 258 characters does not fit the dialog's buffer and counts as a cancel") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-manual-long");
    // 259 characters in all: one more than the 258 that fit with their terminating zero. The
    // folder stays below the 248 characters that a folder path may have.
    std::string folder = dir.Path();
    while (folder.size() < 199) folder += "\\" + std::string(std::min<size_t>(60, 199 - folder.size()), 'd');
    REQUIRE(MakeFolders(folder + "\\Modules"));
    std::string name = "\\FS9";
    name += std::string(259 - folder.size() - name.size() - 4, 'x') + ".EXE";
    const std::string exe = MakeFile(folder + name);
    REQUIRE(exe.size() == 259);

    WatchedRun run = RunInstallerWatched("", "open " + exe);

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "open " + exe)});
    REQUIRE(run.snapshots.size() == 1);
    CHECK_BYTES(run.snapshots[0].logView, kNothingFound + kAsking);
    CHECK(FolderEntries(folder + "\\Modules").empty());
    CHECK(SimulatorRegistry().empty());
}

TEST_CASE("a name without .exe/.EXE is asked again with the name and filter kept; .exe in a folder name is "
          "accepted, and the Unknown row gets no prompt") {
    CleanRegistry registry;
    ScratchFolder dir("e2e-manual-again");
    REQUIRE_MESSAGE(!HoldsSimulatorName(dir.Path()), dir.Path());
    // FLTSIM.Exe: the extension in mixed case holds neither ".exe" nor ".EXE".
    const std::string rejected = MakeFile(dir.Make("Sim61") + "\\FLTSIM.Exe");
    const std::string folder = MakeSimulatorFolder(dir, "Sim61\\run.exe.d");
    MakeFile(folder + "\\FLTSIM.BIN");

    // "All files" is picked at the first display. At the second the name is typed relative to
    // the folder the dialog opens in: the one of the path chosen before.
    WatchedRun run = RunInstallerWatched("", "open " + rejected + "; open run.exe.d\\FLTSIM.BIN; ok", std::string(), {1});

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    // The second display offers the name chosen before; no prompt for the row without a key.
    CHECK(run.records == std::vector<RobotRecord>{DialogRecord(kOpenTitle, "", "open " + rejected),
                                                  DialogRecord(kOpenTitle, "FLTSIM.Exe", "open run.exe.d\\FLTSIM.BIN"),
                                                  SuccessReport("Unknown")});
    REQUIRE(run.snapshots.size() == 3);
    CHECK(run.snapshots[0].filter == 0);
    CHECK(run.snapshots[1].filter == 1);
    CHECK_BYTES(run.snapshots[1].logView, kNothingFound + kAsking + kAsking);

    CHECK_BYTES(InstalledLog(folder), kNothingFound + kAsking + kAsking + LocatedInstallation(folder, "Unknown"));
    CHECK(SimulatorRegistry().empty());
    // Nothing at the root of the machine's hive either.
    DWORD type = 0;
    std::string data;
    CHECK(ReadRegistryValue(HKEY_LOCAL_MACHINE, "", "", &type, &data) == ERROR_FILE_NOT_FOUND);
}
