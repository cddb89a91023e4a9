// Safe library loading, end to end: an installer started from a folder where copies of system
// libraries were planted (as in a Downloads folder), with more copies in its current folder, runs
// a whole install without loading any of them.
//
// Each planted copy records its loading in a file beside it (planted_library.c). Wine gaps, and
// how the tests deal with them:
//  - With its default load order Wine runs its own builtin code even for a copy that the search
//    found in the program's folder, so a planted copy would never run. The tests ask Wine for
//    native-before-builtin (the program's DllOverrides), which loads whatever file the search
//    finds first, as Windows does.
//  - Wine's own system libraries pull in two of the names through the program's folder, whatever
//    the program does: its user32 imports version.dll, loaded before the program's first line;
//    its comctl32 6 loads uxtheme.dll while starting and later through a search that ignores
//    the program's default DLL directories. On Windows neither reaches the program's folder
//    (user32 is a known DLL and imports no version.dll; Windows honours the default directories
//    in every load). For the whole install these two therefore keep Wine's builtin-first order;
//    the control tests below load all six.
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zeptal_config.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/expected_log.h"
#include "tests/support/zeptal_doctest.h"

namespace {

const char* const kPlanted[] = {"version.dll", "wintrust.dll", "crypt32.dll",
                                "comctl32.dll", "uxtheme.dll", "ntmarta.dll"};
const char* const kAll[] = {"version", "wintrust", "crypt32", "comctl32", "uxtheme", "ntmarta"};
// What Wine's own libraries do not load through the program's folder (see above).
const char* const kInstallerNativeFirst[] = {"wintrust", "crypt32", "comctl32", "ntmarta"};

// Native-before-builtin for the given libraries in the program of that file name (Wine reads
// HKCU\Software\Wine\AppDefaults\<name>\DllOverrides when a program starts), until scope end.
class NativeFirst {
public:
    template <size_t N>
    NativeFirst(const std::string& programName, const char* const (&libraries)[N])
        : key_("Software\\Wine\\AppDefaults\\" + programName + "\\DllOverrides") {
        ok_ = true;
        for (const char* library : libraries)
            ok_ = SetRegistryString(HKEY_CURRENT_USER, key_, library, "native,builtin") && ok_;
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

std::vector<std::string> PlantedNames(const char* also = nullptr) {
    std::vector<std::string> names(std::begin(kPlanted), std::end(kPlanted));
    if (also) names.push_back(also);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the library loader, copied into `folder`, on the six names; its exit code.
DWORD RunLoader(const std::string& folder, bool restricted) {
    std::string loader = JoinPath(folder, "loader.exe");
    REQUIRE(CopyFileA(PathFromEnvironment("ZEPTAL_LIBRARY_LOADER").c_str(), loader.c_str(), FALSE));
    std::string commandLine = "\"" + loader + "\"";
    if (restricted) commandLine += " --restricted";
    for (const char* name : kPlanted) commandLine += std::string(" ") + name;
    RobotRun run = RunWithRobot(commandLine, folder, {});
    REQUIRE(run.exited);
    return run.exitCode;
}

}  // namespace

TEST_CASE("a bare-name load from the program's own folder picks up every planted copy") {
    ScratchFolder dir("planted-bare");
    std::string app = dir.Make("Downloads");
    Plant(app);
    NativeFirst nativeFirst("loader.exe", kAll);
    REQUIRE(nativeFirst.Ok());

    CHECK(RunLoader(app, false) == 6);   // every name loaded ...
    std::string expected;
    for (const char* name : kPlanted) expected += std::string(name) + " by " + JoinPath(app, "loader.exe") + "\n";
    CHECK(Loaded(app) == expected);      // ... and each one was the planted copy
}

TEST_CASE("after RestrictDllSearch a bare-name load reaches no planted copy") {
    ScratchFolder dir("planted-restricted");
    std::string app = dir.Make("Downloads");
    Plant(app);
    NativeFirst nativeFirst("loader.exe", kAll);
    REQUIRE(nativeFirst.Ok());

    // Each name is found in the system folder or not at all (Wine has no ntmarta.dll there).
    RunLoader(app, true);
    CHECK(Loaded(app) == "");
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
    NativeFirst nativeFirst("Install_ZEPTAL.exe", kInstallerNativeFirst);
    REQUIRE(nativeFirst.Ok());

    RobotRun run = RunWithRobot("\"" + installer + "\"", current, RobotScript("ok"));

    // The whole install ran: the module was probed (VERSION), placed, verified (WINTRUST,
    // CRYPT32), the Modules folder got its grant (ADVAPI32, on Windows through NTMARTA), and
    // the success report came.
    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 0);
    CHECK(run.records ==
          std::vector<RobotRecord>{expected::SuccessReport("FS9")});
    CHECK(PathExists(JoinPath(fs9, "Modules\\ZEPTAL Install.log")));

    CHECK(Loaded(app) == "");
    CHECK(Loaded(current) == "");
    CHECK(FolderEntries(app) == PlantedNames("Install_ZEPTAL.exe"));
    CHECK(FolderEntries(current) == PlantedNames());
}
