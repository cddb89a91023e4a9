// CheckInstalledModule, the signature stage, with real modules and a real root-fix program.
// This executable carries the recording tool (record_tool.c) as its root-fix payload (resource
// 120 "GLOBALSIGN"), so the program that the stage starts, after checking that its file is the
// carried payload, is one that records its command line, current directory and start time.
// CreateProcessA and, through GetProcAddress, WinVerifyTrustEx are watched at the import boundary:
// the calls are passed on unchanged.
#include <stdlib.h>
#include <string.h>
#include <map>
#include <vector>

#include <windows.h>
#include <wintrust.h>

#include "discovery/simulator_table.h"
#include "install/install_log.h"
#include "placement/placement.h"
#include "shell/shell.h"
#include "signature/signature_check.h"
#include "tests/signature/signature_fixture.h"
#include "tests/support/box_hook.h"
#include "tests/support/import_slot.h"

namespace {

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Milliseconds(LONGLONG from, LONGLONG to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to - from) * 1000.0 / double(frequency.QuadPart);
}

struct Launch {
    bool applicationNameNull, attributesNull, environmentNull;
    std::string commandLine, currentDirectory;
    BOOL inheritHandles;
    DWORD flags;
    STARTUPINFOA startup;
    DWORD writeOpenError, deleteOpenError;   // opening the tool's file while it starts
    BOOL started;
    LONGLONG returnedAt;
};

struct Watch {
    decltype(&CreateProcessA) createProcess = nullptr;
    decltype(&GetProcAddress) getProcAddress = nullptr;
    decltype(&WinVerifyTrustEx) trust = nullptr;
    std::string toolPath;
    std::vector<Launch> launches;
    std::vector<LONG> trustResults;
    std::vector<LONGLONG> trustAt;
    std::vector<DWORD> trustTicks;
};
Watch* watch = nullptr;

// Whether the file can be opened with `access` by anybody else, sharing everything; the error.
DWORD OpenError(const std::string& path, DWORD access) {
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return 0;
}

BOOL WINAPI WatchCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                                LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                                LPPROCESS_INFORMATION process) {
    Launch launch = {};
    launch.applicationNameNull = application == NULL;
    launch.attributesNull = processAttributes == NULL && threadAttributes == NULL;
    launch.environmentNull = environment == NULL;
    launch.commandLine = commandLine ? commandLine : "";
    launch.currentDirectory = currentDirectory ? currentDirectory : "";
    launch.inheritHandles = inheritHandles;
    launch.flags = flags;
    if (startup) launch.startup = *startup;
    launch.writeOpenError = OpenError(watch->toolPath, GENERIC_WRITE);
    launch.deleteOpenError = OpenError(watch->toolPath, DELETE);
    launch.started = watch->createProcess(application, commandLine, processAttributes, threadAttributes,
                                          inheritHandles, flags, environment, currentDirectory, startup, process);
    DWORD error = GetLastError();
    launch.returnedAt = Now();
    watch->launches.push_back(launch);
    SetLastError(error);
    return launch.started;
}

LONG WINAPI WatchTrust(HWND window, GUID* action, WINTRUST_DATA* data) {
    watch->trustAt.push_back(Now());
    watch->trustTicks.push_back(GetTickCount());
    LONG result = watch->trust(window, action, data);
    watch->trustResults.push_back(result);
    return result;
}

FARPROC WINAPI WatchGetProcAddress(HMODULE library, LPCSTR name) {
    FARPROC real = watch->getProcAddress(library, name);
    if (real && HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && strcmp(name, "WinVerifyTrustEx") == 0) {
        watch->trust = reinterpret_cast<decltype(&WinVerifyTrustEx)>(reinterpret_cast<void*>(real));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&WatchTrust));
    }
    return real;
}

// What one run of the stage showed.
struct StageRun {
    std::string log;
    std::vector<RobotRecord> boxes;
    std::string boxFailure;
    int outcome;
    int exitCode;
    Watch watched;
    bool handlesBack;          // the process holds the kernel handles it held before
    std::string handleChange;
};

// Runs CheckInstalledModule for the folder's target with `answers` for the boxes it opens.
StageRun RunStage(const SimulatorFolder& sim, int row, int outcome, const char* answers) {
    StageRun run;
    run.watched.toolPath = sim.Tool();
    InstallTarget target = sim.Target(row, outcome);
    // The trust services keep some of what they open at their first use for the life of the
    // process; that first use happens here, before the handles are counted.
    VerifyModuleSignature(target.modulePath);
    HandleCensus census;
    {
        BoxHook hook(answers);
        SWAP_IMPORT(create, CreateProcessA, 40, WatchCreateProcessA);
        SWAP_IMPORT(proc, GetProcAddress, 8, WatchGetProcAddress);
        run.watched.createProcess = create.Original();
        run.watched.getProcAddress = proc.Original();
        watch = &run.watched;
        CheckInstalledModule(target);
        watch = nullptr;
        run.boxes = hook.Records();
        run.boxFailure = hook.Failure();
    }
    run.handlesBack = census.Unchanged(&run.handleChange);
    run.log = LogText();
    run.outcome = target.outcome;
    run.exitCode = ReportExitCode();
    return run;
}

// The root-fix payload that this executable carries: the recording tool.
std::string CarriedTool() {
    Payload payload = LoadPayload(kRootFixResourceId, "GLOBALSIGN");
    REQUIRE(payload.ok);
    return std::string(static_cast<const char*>(payload.data), payload.size);
}

}  // namespace

TEST_CASE("the carried root-fix program is the recording tool") {
    ResetInstallerState();
    CHECK(CarriedTool() == FixtureBytes("record-tool.exe"));
}

TEST_CASE("a module that passes: okay line and deletion line, the tool never started") {
    struct Row {
        const char* name;
        int outcome;
    };
    const Row rows[] = {
        {"placed by this installer", OutcomePlaced},
        {"a later module kept in place", OutcomeKeptOrUnverified},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        ResetInstallerState();
        SimulatorFolder sim;
        sim.PlaceModule("signed-a.dll");
        sim.PlaceTool(CarriedTool());

        StageRun run = RunStage(sim, 1, row.outcome, "");
        CHECK_BYTES(run.log, std::string(kOkayLine) + kDeletedLine);
        CHECK(run.boxes.empty());
        CHECK(run.boxFailure == "");
        CHECK(run.outcome == row.outcome);
        CHECK(run.exitCode == 0);
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
        CHECK(run.watched.launches.empty());
        CHECK(JoinedHex(run.watched.trustResults) == "0");
        CHECK(!PathExists(sim.Tool()));
        CHECK(WaitForProgramsBelow(sim.Root(), 30000));
        CHECK(ReadToolRecord(sim.Modules()).empty());
    }
}

TEST_CASE("a module that fails both checks: fallback lines, report 8, no success, exit code 8") {
    struct Row {
        const char* module;
        LONG result;
        LONG trustStatus;   // what the trust call itself says
        int row;
        bool silent;
    };
    const Row rows[] = {
        {"signed-b.dll", -6, 0, 1, false},
        {"signed-b.dll", -6, 0, 5, true},   // a problem report is shown in silent mode too
        {"unsigned.dll", static_cast<LONG>(TRUST_E_NOSIGNATURE), static_cast<LONG>(TRUST_E_NOSIGNATURE), 0, false},
        {"tampered.dll", static_cast<LONG>(TRUST_E_BAD_DIGEST), static_cast<LONG>(TRUST_E_BAD_DIGEST), 3, false},
    };
    for (const Row& row : rows) {
        const std::string module = row.module;
        CAPTURE(module);
        CAPTURE(row.silent);
        ResetInstallerState();
        silentMode = row.silent;
        SimulatorFolder sim;
        sim.PlaceModule(row.module);
        sim.PlaceTool(CarriedTool());

        StageRun run = RunStage(sim, row.row, OutcomePlaced, "ok");
        CHECK_BYTES(run.log, std::string(kTryingLine) + ProblemLine(row.result) + kDeletedLine);
        CHECK(run.boxes == std::vector<RobotRecord>{Report8(SimulatorTable[row.row].label)});
        CHECK(run.boxFailure == "");
        CHECK(run.outcome == OutcomeKeptOrUnverified);
        CHECK(run.exitCode == 8);
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
        CHECK(JoinedHex(run.watched.trustResults) == JoinedHex({row.trustStatus, row.trustStatus}));   // verified twice
        CHECK(run.watched.launches.size() == 1);
        REQUIRE(WaitForProgramsBelow(sim.Root(), 30000));
        CHECK(ReadToolRecord(sim.Modules()).count("command") == 1);   // the tool did run
    }
}

TEST_CASE("the tool is started from its quoted path in Modules, its file held, and the module verified again 1000 ms on") {
    ResetInstallerState();
    SimulatorFolder sim;
    sim.PlaceModule("signed-b.dll");
    sim.PlaceTool(CarriedTool());
    // Unquoted, the command line would start <scratch>\Program.exe: the first blank of the path
    // follows "Program". A recording tool waits there and must stay silent.
    const std::string decoy = JoinPath(sim.Root(), "Program.exe");
    REQUIRE(sim.Folder().compare(0, decoy.size() - 4, decoy.substr(0, decoy.size() - 4)) == 0);
    REQUIRE(WriteFileBytes(decoy, CarriedTool()));

    StageRun run = RunStage(sim, 1, OutcomePlaced, "ok");
    REQUIRE(run.watched.launches.size() == 1);
    const Launch& launch = run.watched.launches[0];
    CHECK(launch.started);
    CHECK(launch.applicationNameNull);
    CHECK(launch.commandLine == "\"" + sim.Tool() + "\"");
    CHECK(launch.currentDirectory == sim.Modules() + "\\");
    CHECK(launch.attributesNull);
    CHECK(launch.inheritHandles == FALSE);
    CHECK(launch.flags == static_cast<DWORD>(CREATE_DEFAULT_ERROR_MODE));
    CHECK(launch.environmentNull);
    CHECK(launch.startup.cb == sizeof(STARTUPINFOA));
    CHECK(launch.startup.dwFlags == static_cast<DWORD>(STARTF_USESHOWWINDOW));
    CHECK(launch.startup.wShowWindow == SW_SHOWNA);
    // While the process starts, nobody may write or delete the file that was checked.
    CHECK(launch.writeOpenError == static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CHECK(launch.deleteOpenError == static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The file, the new process and its thread: every handle closed again.
    CHECK_MESSAGE(run.handlesBack, run.handleChange);

    // The second verification: no earlier than 1000 ms after the process was created. The
    // allowance is one tick of the system clock, by which Windows may end a Sleep early.
    REQUIRE(run.watched.trustAt.size() == 2);
    const double pause = Milliseconds(launch.returnedAt, run.watched.trustAt[1]);
    CAPTURE(pause);
    CHECK(pause >= 1000.0 - 15.625);

    REQUIRE(WaitForProgramsBelow(sim.Root(), 30000));
    std::map<std::string, std::string> record = ReadToolRecord(sim.Modules());
    CHECK(record["command"] == "\"" + sim.Tool() + "\"");
    CHECK(record["current"] == sim.Modules());   // GetCurrentDirectoryA names it without the final backslash
    // The tool ran within the pause, before the module was verified again.
    REQUIRE(record.count("started") == 1);
    CHECK(static_cast<LONG>(run.watched.trustTicks[1] - strtoul(record["started"].c_str(), NULL, 10)) >= 0);
    CHECK(ReadToolRecord(sim.Root()).empty());   // the decoy never ran
    CHECK_BYTES(run.log, std::string(kTryingLine) + ProblemLine(-6) + kDeletedLine);
}

TEST_CASE("a tool that mends the module within the pause: the second verification passes") {
    ResetInstallerState();
    // A real first failure: the SHA-1 chain carries a root that this machine does not trust.
    REQUIRE(!TestRootTrusted());
    SimulatorFolder sim;
    sim.PlaceModule("signed-sha1-root.dll");
    sim.PlaceTool(CarriedTool());
    REQUIRE(WriteFileBytes(JoinPath(sim.Modules(), "replacement.bin"), FixtureBytes("signed-a.dll")));

    StageRun run = RunStage(sim, 2, OutcomePlaced, "");
    CHECK(JoinedHex(run.watched.trustResults) == "800B0109, 0");
    CHECK_BYTES(run.log, std::string(kTryingLine) + kOkayLine + kDeletedLine);
    CHECK(run.boxes.empty());
    CHECK(run.boxFailure == "");
    CHECK(run.outcome == OutcomePlaced);
    CHECK(run.exitCode == 0);
    CHECK_MESSAGE(run.handlesBack, run.handleChange);
    REQUIRE(WaitForProgramsBelow(sim.Root(), 30000));
    CHECK(ReadToolRecord(sim.Modules())["replaced"] == "1");
    CHECK(ReadFileBytes(sim.Module()) == FixtureBytes("signed-a.dll"));
}

TEST_CASE("the tool cannot be started: its error, and the first result stands") {
    // Missing: the system's own code. Present but not the program this installer carries: not
    // started, 577 (ERROR_INVALID_IMAGE_HASH). The look-alikes run if started (one has a byte
    // more, the other one byte of its DOS stub changed), and would leave their record.
    struct Row {
        const char* name;
        const char* tool;   // fixture placed at the tool's path, or nullptr for none
        DWORD error;
    };
    const Row rows[] = {
        {"file missing", nullptr, ERROR_FILE_NOT_FOUND},
        {"one byte more", "record-tool-appended.exe", 577},
        {"one byte changed", "record-tool-flipped.exe", 577},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        ResetInstallerState();
        SimulatorFolder sim;
        sim.PlaceModule("signed-b.dll");
        if (row.tool) {
            std::string lookAlike = FixtureBytes(row.tool);
            REQUIRE(lookAlike != CarriedTool());
            sim.PlaceTool(lookAlike);
        }

        StageRun run = RunStage(sim, 1, OutcomePlaced, "ok");
        CHECK_BYTES(run.log, std::string(kTryingLine) + FailedToRunLine(row.error) + ProblemLine(-6) + kDeletedLine);
        CHECK(run.boxes == std::vector<RobotRecord>{Report8(SimulatorTable[1].label)});
        CHECK(run.outcome == OutcomeKeptOrUnverified);
        CHECK(run.exitCode == 8);
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
        CHECK(run.watched.launches.empty());
        CHECK(JoinedHex(run.watched.trustResults) == "0");   // verified once only
        CHECK(!PathExists(sim.Tool()));                            // deleted all the same
        CHECK(WaitForProgramsBelow(sim.Root(), 30000));
        CHECK(ReadToolRecord(sim.Modules()).empty());
    }
}
