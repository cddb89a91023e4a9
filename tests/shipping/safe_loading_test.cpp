// Safe library loading, end to end: an installer started from a folder where copies of system
// libraries were planted (as in a Downloads folder), with more copies in its current folder, runs
// a whole install without loading any of them.
//
// Wine gap: with its default load order Wine takes its own builtin code even for a copy that the
// search found in the program's folder, so no planted copy would ever run and the check would
// prove nothing. The runs here therefore ask for native-before-builtin for the six names
// (DllOverrides of the program), which makes Wine load whatever file the search finds first, as Windows does;
// the first test shows that a careless bare-name load then does pick up every planted copy.
#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zeptal_config.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/zeptal_doctest.h"

namespace {

const char* const kPlanted[] = {"version.dll", "wintrust.dll", "crypt32.dll",
                                "comctl32.dll", "uxtheme.dll", "ntmarta.dll"};
// Native-before-builtin for the planted names in the program of that file name (Wine reads
// HKCU\Software\Wine\AppDefaults\<name>\DllOverrides when a program starts), until scope end.
class NativeFirst {
public:
    explicit NativeFirst(const std::string& programName)
        : key_("Software\\Wine\\AppDefaults\\" + programName + "\\DllOverrides") {
        ok_ = true;
        for (const char* name : kPlanted) {
            std::string library(name, strlen(name) - 4);   // without ".dll"
            ok_ = SetRegistryString(HKEY_CURRENT_USER, key_, library.c_str(), "native,builtin") && ok_;
        }
    }
    ~NativeFirst() { DeleteRegistryTree(HKEY_CURRENT_USER, key_); }
    bool Ok() const { return ok_; }
    NativeFirst(const NativeFirst&) = delete;
    NativeFirst& operator=(const NativeFirst&) = delete;

private:
    std::string key_;
    bool ok_ = false;
};

// Copies the six planted libraries into the folder.
void Plant(const std::string& folder) {
    const std::string source = PathFromEnvironment("ZEPTAL_PLANTED_DIR");
    for (const char* name : kPlanted) {
        CAPTURE(name);
        REQUIRE(CopyFileA(JoinPath(source, name).c_str(), JoinPath(folder, name).c_str(), FALSE));
    }
}

// The planted libraries that recorded a load in the folder, one line each with the program that
// loaded them; "" when none did.
std::string Loaded(const std::string& folder) {
    std::string loaded;
    for (const char* name : kPlanted) {
        std::string marker = JoinPath(folder, std::string(name) + ".loaded");
        if (PathExists(marker)) loaded += std::string(name) + " by " + ReadFileBytes(marker) + "\n";
    }
    return loaded;
}

std::vector<std::string> Names(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_CASE("a bare-name load from the program's own folder picks up every planted copy") {
    ScratchFolder dir("planted-control");
    std::string app = dir.Make("Downloads");
    Plant(app);
    std::string loader = JoinPath(app, "loader.exe");
    REQUIRE(CopyFileA(PathFromEnvironment("ZEPTAL_BARE_LOADER").c_str(), loader.c_str(), FALSE));
    NativeFirst nativeFirst("loader.exe");
    REQUIRE(nativeFirst.Ok());

    std::string commandLine = "\"" + loader + "\"";
    for (const char* name : kPlanted) commandLine += std::string(" ") + name;
    RobotRun run = RunWithRobot(commandLine, app, {});

    REQUIRE(run.exited);
    CHECK(run.exitCode == 6);   // every name loaded ...
    std::string expected;
    for (const char* name : kPlanted) expected += std::string(name) + " by " + loader + "\n";
    CHECK(Loaded(app) == expected);   // ... and each one was the planted copy
}

TEST_CASE("a whole install from a folder with planted libraries loads none of them") {
    CleanRegistry registry;
    ScratchFolder dir("planted");
    std::string app = dir.Make("Downloads");
    std::string current = dir.Make("Current");
    std::string fs9 = MakeSimulatorFolder(dir, "FS2004");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
    std::string installer = JoinPath(app, "Install_ZEPTAL.exe");
    REQUIRE(CopyFileA(InstallerExe().c_str(), installer.c_str(), FALSE));
    Plant(app);
    Plant(current);
    NativeFirst nativeFirst("Install_ZEPTAL.exe");
    REQUIRE(nativeFirst.Ok());

    RobotRun run = RunWithRobot("\"" + installer + "\"", current, RobotScript("ok"));

    // The whole install ran: module probed, placed and verified (VERSION, WINTRUST, CRYPT32 in
    // use), and the success report came.
    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records ==
          std::vector<RobotRecord>{BoxRecord("ZEPTAL Installer: Found FS9",
                                             "ZEPTAL.DLL version " ZEPTAL_INSTALLER_VERSION
                                             "\rInstalled into FS9 okay!\r\rPlease see the \"ZEPTAL User Guide\"\rfile. It "
                                             "is in the FS Modules folder.",
                                             IconKind::Information, "OK", "OK")});
    CHECK(PathExists(JoinPath(fs9, "Modules\\ZEPTAL Install.log")));

    CHECK(Loaded(app) == "");
    CHECK(Loaded(current) == "");
    std::vector<std::string> planted(std::begin(kPlanted), std::end(kPlanted));
    CHECK(FolderEntries(current) == Names(planted));
    planted.push_back("Install_ZEPTAL.exe");
    CHECK(FolderEntries(app) == Names(planted));
}
