// What the signature tests share: the fixtures the build made, a simulator folder laid out as the
// install run leaves it (its path holds blanks; it is the current directory), the records of the
// test root-fix program, the test root in the machine's Root store, and the mark for Windows
// behaviour that Wine does not show.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <map>
#include <string>
#include <vector>

#include "install/install_run.h"
#include "tests/support/zeptal_doctest.h"

// ---- fixtures --------------------------------------------------------------------------------
// A file that the build made for these tests (ZEPTAL_SIGNATURE_FIXTURES), e.g. "signed-a.dll".
std::string FixturePath(const std::string& name);
// A file of the test PKI (ZEPTAL_TEST_PKI), e.g. "identity/serial-17.der".
std::string PkiPath(const std::string& relative);
// The fixture's bytes; the test stops when it cannot be read.
std::string FixtureBytes(const std::string& name);

// A certificate read from a DER file of the test PKI; freed at scope end.
class Certificate {
public:
    explicit Certificate(const std::string& pkiRelative);
    ~Certificate();
    PCCERT_CONTEXT Get() const { return context_; }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

private:
    PCCERT_CONTEXT context_ = nullptr;
};

// ---- the simulator folder ----------------------------------------------------------------------
// <scratch>\Program Files\Flight Simulator 9 with a Modules folder, made the current directory as
// the install run makes it, and Modules made the record folder of the test root-fix program
// (ZEPTAL_TOOL_RECORD, which the programs started meanwhile inherit). The previous current
// directory comes back at scope end, after every program started from the scratch folder has ended.
class SimulatorFolder {
public:
    SimulatorFolder();
    ~SimulatorFolder();
    const std::string& Root() const { return scratch_.Path(); }   // the scratch folder itself
    const std::string& Folder() const { return folder_; }
    const std::string& Modules() const { return modules_; }        // no final backslash
    const std::string& Module() const { return module_; }          // Modules\ZEPTAL.DLL
    const std::string& Tool() const { return tool_; }              // Modules\GlobalSign Root.exe
    void PlaceModule(const std::string& fixture) const;
    void PlaceTool(const std::string& bytes) const;
    // A target for SimulatorTable row `row` as the driver hands it to the signature stage:
    // installRun.workingPath holds the folder, BeginTarget, the module path, the outcome.
    InstallTarget Target(int row, int outcome) const;
    SimulatorFolder(const SimulatorFolder&) = delete;
    SimulatorFolder& operator=(const SimulatorFolder&) = delete;

private:
    ScratchFolder scratch_;
    std::string folder_, modules_, module_, tool_;
    char previous_[MAX_PATH];
};

// The install log, the exit code and the process-wide flags as a fresh process has them; the
// payload resources are read from this executable, as the entry point arranges.
void ResetInstallerState();
std::string LogText();

// ---- the test root-fix program ---------------------------------------------------------------
// The record that record-tool.exe leaves in its record folder (tool-record.txt): command, current,
// image, neighbours, started, replaced, ended. Empty when there is none.
std::map<std::string, std::string> ReadToolRecord(const std::string& folder);
// Waits until no process started from an executable below `folder` runs any more (at most
// timeoutMs); true when none is left.
bool WaitForProgramsBelow(const std::string& folder, DWORD timeoutMs);
// Starts program with its quoted path as the command line, currentFolder as its current directory
// and the creation flags given; waits for its end (at most 30 s). Its exit code, or ~0u.
DWORD RunProgram(const std::string& program, const std::string& currentFolder, DWORD flags = 0);
// <Windows folder>\Temp, where the installer makes the private folder of the root-fix program.
std::string WindowsTemp();

// ---- libraries found by a bare name --------------------------------------------------------------
// Windows loads a library that a program names bare from the first folder of the search that
// holds it, the program's own folder before all others. Wine prefers its built-in libraries to a
// file found that way; while this guard lives, its override makes Wine load the file it finds, as
// Windows does: for every program, or only for the program of that file name. Without the
// override a planted copy could never be loaded and a test would show nothing.
class FoundLibraryFirst {
public:
    explicit FoundLibraryFirst(const char* library, const char* programName = nullptr);
    ~FoundLibraryFirst();
    FoundLibraryFirst(const FoundLibraryFirst&) = delete;
    FoundLibraryFirst& operator=(const FoundLibraryFirst&) = delete;

private:
    std::string key_;
    const char* library_;
};

// ---- the test root in the Root store of the machine --------------------------------------------
std::string TestRootThumbprint();          // SHA-1 of root.der, 40 upper-case hex digits
bool TestRootTrusted();                    // in the LocalMachine or CurrentUser Root store
void RemoveTestRoot();                     // out of both again (their registry keys)

// ---- what a test compares ---------------------------------------------------------------------
// "a, b, c": lists compared as one text, so that a failure shows them.
std::string Joined(const std::vector<std::string>& items);
std::string JoinedHex(const std::vector<LONG>& results);   // "800B0100, 0"

// The kernel handles of this process. Windows counts them (GetProcessHandleCount, looked up at
// run time). Wine answers that call with 0 (a Wine gap); there the census takes the 64 lowest
// free handle values instead: Wine hands out the lowest free value first, so a handle that an
// operation keeps occupies one of them and the values read afterwards differ.
class HandleCensus {
public:
    HandleCensus() { Take(&count_, &free_); }
    // True when the process holds the handles it held at construction; *change says what differs.
    bool Unchanged(std::string* change) const;

private:
    static void Take(DWORD* count, std::vector<HANDLE>* free);
    DWORD count_ = 0;
    std::vector<HANDLE> free_;
};

// ---- Wine ------------------------------------------------------------------------------------
bool RunningUnderWine();
// Windows' behaviour that Wine lacks: checked as usual on Windows. Under Wine a miss is the known
// gap (a message, not a failure) and a pass fails, so that the mark is dropped once Wine has it.
#define CHECK_WINE_GAP(condition, gap)                                                              \
    do {                                                                                            \
        if (!RunningUnderWine()) {                                                                  \
            CHECK(condition);                                                                       \
        } else if (condition) {                                                                     \
            FAIL_CHECK("Wine gap closed, drop the mark: " gap);                                     \
        } else {                                                                                    \
            MESSAGE("Wine gap: " gap);                                                              \
        }                                                                                           \
    } while (0)

// ---- expected texts ------------------------------------------------------------------------------
extern const char kOkayLine[];
extern const char kTryingLine[];
extern const char kDeletedLine[];
extern const char kReportText[];
std::string FailedToRunLine(DWORD error);
std::string ProblemLine(LONG result);
// The code-8 report of installation `label`, answered with OK.
RobotRecord Report8(const char* label);
