// CheckInstalledModule, the signature stage, with real modules and a real root-fix program.
// This executable carries the recording tool (record_tool.c) as its root-fix payload (resource
// 120 "GLOBALSIGN"), so the program that the stage writes into its private folder and starts is
// one that records its command line, current directory, its own file, what lies beside it and
// when it started and ended (into Modules: SimulatorFolder names it the record folder).
// CreateDirectoryA, WriteFile, CreateProcessA, WaitForSingleObject and, through GetProcAddress,
// WinVerifyTrustEx are watched at the import boundary: the calls are passed on unchanged unless a
// test forces a fault.
#include <stdlib.h>
#include <string.h>
#include <map>
#include <vector>

#include <windows.h>
#include <sddl.h>
#include <wintrust.h>

#include "discovery/simulator_table.h"
#include "install/install_log.h"
#include "placement/placement.h"
#include "shell/shell.h"
#include "signature/signature_check.h"
#include "tests/signature/signature_fixture.h"
#include "tests/support/box_hook.h"
#include "tests/support/expected_log.h"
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

// The allowance for a pause measured against the system clock, by one tick of which Windows may
// end a Sleep early.
const double kPauseAllowanceMs = 15.625;

// A fault forced at the import boundary.
enum class Fault {
    None,
    FolderRefused,     // CreateDirectoryA: ERROR_ACCESS_DENIED
    NameTakenFolder,   // CreateDirectoryA: somebody made a folder of that name first, once
    NameTakenFile,     // ... a file of that name
    WriteFails,        // WriteFile: ERROR_DISK_FULL, nothing written
    WriteChanged,      // WriteFile: one byte of the written data differs
    StartFails,        // CreateProcessA: ERROR_BAD_EXE_FORMAT
    WaitTimesOut,      // WaitForSingleObject on the tool: WAIT_TIMEOUT at once
};

struct Launch {
    bool applicationNameNull, attributesNull, environmentNull;
    std::string commandLine, toolPath, currentDirectory;
    BOOL inheritHandles;
    DWORD flags;
    STARTUPINFOA startup;
    DWORD writeOpenError, deleteOpenError;   // opening the tool's file while it starts
    BOOL started;
    HANDLE process;
    LONGLONG returnedAt;
};

struct FolderCall {
    std::string path;
    std::string access;   // the security attributes handed over, described
    BOOL made;
};

struct Watch {
    Fault fault = Fault::None;
    decltype(&CreateDirectoryA) createDirectory = nullptr;
    decltype(&WriteFile) writeFile = nullptr;
    decltype(&CreateProcessA) createProcess = nullptr;
    decltype(&WaitForSingleObject) wait = nullptr;
    decltype(&GetProcAddress) getProcAddress = nullptr;
    decltype(&WinVerifyTrustEx) trust = nullptr;
    std::vector<FolderCall> folders;
    std::vector<std::string> taken;   // names that the fault took before the installer
    std::vector<Launch> launches;
    std::vector<DWORD> waits;         // timeouts of the waits on the tool's process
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

std::string Hex(DWORD value) {
    char text[16];
    snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
    return text;
}

// The security attributes as the system receives them: the DACL's protection and each entry's
// kind, rights, inheritance and trustee.
std::string DescribeAccess(const SECURITY_ATTRIBUTES* attributes) {
    if (!attributes) return "no security attributes (inherited from the parent)";
    std::string text = attributes->bInheritHandle ? "handle inherited; " : "";
    PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
    if (!descriptor) return text + "no security descriptor";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return text + "unreadable descriptor";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = NULL;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return text + "unreadable DACL";
    if (!present) return text + "no DACL";
    if (!dacl) return text + "NULL DACL (everybody)";
    text += (control & SE_DACL_PROTECTED) ? "protected" : "not protected";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = NULL;
        if (!GetAce(dacl, i, &ace)) return text + "; unreadable entry";
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) {
            text += "; entry of type " + Hex(header->AceType);
            continue;
        }
        // Allowed and denied entries share one layout.
        const ACCESS_ALLOWED_ACE* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        text += header->AceType == ACCESS_ALLOWED_ACE_TYPE ? "; allow " : "; deny ";
        text += Hex(entry->Mask) + " inherit " + Hex(header->AceFlags) + " ";
        char* sid = NULL;
        if (ConvertSidToStringSidA(const_cast<DWORD*>(&entry->SidStart), &sid)) {
            text += sid;
            LocalFree(sid);
        } else {
            text += "unreadable SID";
        }
    }
    return text;
}

BOOL WINAPI WatchCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
    FolderCall call = {path ? path : "", DescribeAccess(attributes), FALSE};
    if (watch->fault == Fault::FolderRefused) {
        watch->folders.push_back(call);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if ((watch->fault == Fault::NameTakenFolder || watch->fault == Fault::NameTakenFile) && watch->taken.empty()) {
        // Another user was first to this name.
        bool took = watch->fault == Fault::NameTakenFolder ? watch->createDirectory(path, NULL) != FALSE
                                                           : WriteFileBytes(path, "someone else's");
        if (took) watch->taken.push_back(path);
    }
    call.made = watch->createDirectory(path, attributes);
    DWORD error = GetLastError();
    watch->folders.push_back(call);
    SetLastError(error);
    return call.made;
}

BOOL WINAPI WatchWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (watch->fault == Fault::WriteFails) {
        if (written) *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (watch->fault == Fault::WriteChanged && size > 0) {
        std::string changed(static_cast<const char*>(data), size);
        changed[size / 2] ^= 0x01;
        return watch->writeFile(file, changed.data(), size, written, overlapped);
    }
    return watch->writeFile(file, data, size, written, overlapped);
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
    // The program file: the command line without its quotation marks.
    launch.toolPath = launch.commandLine;
    if (launch.toolPath.size() >= 2 && launch.toolPath.front() == '"' && launch.toolPath.back() == '"')
        launch.toolPath = launch.toolPath.substr(1, launch.toolPath.size() - 2);
    launch.currentDirectory = currentDirectory ? currentDirectory : "";
    launch.inheritHandles = inheritHandles;
    launch.flags = flags;
    if (startup) launch.startup = *startup;
    launch.writeOpenError = OpenError(launch.toolPath, GENERIC_WRITE);
    launch.deleteOpenError = OpenError(launch.toolPath, DELETE);
    DWORD error = ERROR_BAD_EXE_FORMAT;
    if (watch->fault == Fault::StartFails) {
        launch.started = FALSE;
    } else {
        launch.started = watch->createProcess(application, commandLine, processAttributes, threadAttributes,
                                              inheritHandles, flags, environment, currentDirectory, startup, process);
        error = GetLastError();
        if (launch.started) launch.process = process->hProcess;
    }
    launch.returnedAt = Now();
    watch->launches.push_back(launch);
    SetLastError(error);
    return launch.started;
}

DWORD WINAPI WatchWaitForSingleObject(HANDLE object, DWORD timeout) {
    if (watch->launches.empty() || object != watch->launches.back().process) return watch->wait(object, timeout);
    watch->waits.push_back(timeout);
    if (watch->fault == Fault::WaitTimesOut) return WAIT_TIMEOUT;
    return watch->wait(object, timeout);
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
    std::map<std::string, std::string> record;   // the tool's record as the stage returned
    std::vector<std::string> tempBefore, tempAfter;   // <Windows>\Temp around the stage
};

// Runs CheckInstalledModule for the folder's target with `answers` for the boxes it opens.
StageRun RunStage(const SimulatorFolder& sim, int row, int outcome, const char* answers, Fault fault = Fault::None) {
    StageRun run;
    run.watched.fault = fault;
    InstallTarget target = sim.Target(row, outcome);
    // The trust services keep some of what they open at their first use for the life of the
    // process; that first use happens here, before the handles are counted.
    VerifyModuleSignature(target.modulePath);
    run.tempBefore = FolderEntries(WindowsTemp());
    HandleCensus census;
    {
        BoxHook hook(answers);
        SWAP_IMPORT(folder, CreateDirectoryA, 8, WatchCreateDirectoryA);
        SWAP_IMPORT(write, WriteFile, 20, WatchWriteFile);
        SWAP_IMPORT(create, CreateProcessA, 40, WatchCreateProcessA);
        SWAP_IMPORT(wait, WaitForSingleObject, 8, WatchWaitForSingleObject);
        SWAP_IMPORT(proc, GetProcAddress, 8, WatchGetProcAddress);
        run.watched.createDirectory = folder.Original();
        run.watched.writeFile = write.Original();
        run.watched.createProcess = create.Original();
        run.watched.wait = wait.Original();
        run.watched.getProcAddress = proc.Original();
        watch = &run.watched;
        CheckInstalledModule(target);
        watch = nullptr;
        run.boxes = hook.Records();
        run.boxFailure = hook.Failure();
    }
    run.record = ReadToolRecord(sim.Modules());
    run.handlesBack = census.Unchanged(&run.handleChange);
    run.tempAfter = FolderEntries(WindowsTemp());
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

// A fresh installer state and a simulator folder with the module fixture in place and, as the
// documents stage leaves it, the carried tool's copy in Modules.
struct StageSetUp {
    explicit StageSetUp(const char* module) {
        sim.PlaceModule(module);
        sim.PlaceTool(CarriedTool());
    }
    SimulatorFolder sim;
};

std::string FolderOf(const std::string& path) {
    size_t last = path.rfind('\\');
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

// Protected; BUILTIN\Administrators and SYSTEM with full control (FILE_ALL_ACCESS), inherited by
// files and folders inside (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE); nobody else.
const char kPrivateAccess[] = "protected; allow 1F01FF inherit 3 S-1-5-32-544; allow 1F01FF inherit 3 S-1-5-18";

}  // namespace

TEST_CASE("the carried root-fix program is the recording tool") {
    ResetInstallerState();
    CHECK(CarriedTool() == FixtureBytes("record-tool.exe"));
}

TEST_CASE("a module that passes: okay line and deletion line, the tool never written nor started") {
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
        StageSetUp setUp("signed-a.dll");
        const SimulatorFolder& sim = setUp.sim;

        StageRun run = RunStage(sim, 1, row.outcome, "");
        CHECK_BYTES(run.log, std::string(kOkayLine) + kDeletedLine);
        CHECK(run.boxes.empty());
        CHECK(run.boxFailure == "");
        CHECK(run.outcome == row.outcome);
        CHECK(run.exitCode == 0);
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
        CHECK(run.watched.folders.empty());
        CHECK(run.watched.launches.empty());
        CHECK(JoinedHex(run.watched.trustResults) == "0");
        CHECK(!PathExists(sim.Tool()));
        CHECK(run.tempAfter == run.tempBefore);
        CHECK(run.record.empty());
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
        StageSetUp setUp(row.module);
        const SimulatorFolder& sim = setUp.sim;

        StageRun run = RunStage(sim, row.row, OutcomePlaced, "ok");
        CHECK_BYTES(run.log, std::string(kTryingLine) + ProblemLine(row.result) + kDeletedLine);
        CHECK(run.boxes == std::vector<RobotRecord>{Report8(SimulatorTable[row.row].label)});
        CHECK(run.boxFailure == "");
        CHECK(run.outcome == OutcomeKeptOrUnverified);
        CHECK(run.exitCode == 8);
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
        CHECK(JoinedHex(run.watched.trustResults) == JoinedHex({row.trustStatus, row.trustStatus}));   // verified twice
        CHECK(run.watched.launches.size() == 1);
        CHECK(run.record.count("command") == 1);   // the tool ran, and had ended
        CHECK(!PathExists(sim.Tool()));
        CHECK(run.tempAfter == run.tempBefore);
    }
}

TEST_CASE("the tool is written into a private folder and started from there, waited for, and removed with the "
          "folder") {
    ResetInstallerState();
    SimulatorFolder sim;
    sim.PlaceModule("signed-b.dll");
    // The copy in Modules is another program: it is never the one started.
    sim.PlaceTool(FixtureBytes("record-tool-appended.exe"));

    StageRun run = RunStage(sim, 1, OutcomePlaced, "ok");
    CHECK_BYTES(run.log, std::string(kTryingLine) + ProblemLine(-6) + kDeletedLine);

    // One new folder below <Windows>\Temp, made with its own access: only Administrators and
    // SYSTEM may write there.
    REQUIRE(run.watched.folders.size() == 1);
    const FolderCall& folder = run.watched.folders[0];
    CHECK(folder.made);
    CHECK(FolderOf(folder.path) == WindowsTemp());
    CHECK(folder.access == kPrivateAccess);

    REQUIRE(run.watched.launches.size() == 1);
    const Launch& launch = run.watched.launches[0];
    CHECK(launch.started);
    CHECK(launch.applicationNameNull);
    CHECK(launch.toolPath == JoinPath(folder.path, "GlobalSign Root.exe"));
    CHECK(launch.commandLine == "\"" + launch.toolPath + "\"");
    CHECK(launch.currentDirectory == folder.path);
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
    CHECK(run.watched.waits == std::vector<DWORD>{60000});

    // What the tool saw: its quoted path, the private folder as its current directory, nothing
    // beside it. The record is there as the stage returns: the tool had ended.
    CHECK(run.record["command"] == launch.commandLine);
    CHECK(run.record["current"] == folder.path);
    // The system names the file by the letter case on the disk ("temp").
    CHECK(_stricmp(run.record["image"].c_str(), launch.toolPath.c_str()) == 0);
    CHECK(run.record["neighbours"] == "");
    // The module was verified again no earlier than 1000 ms after the start, and after the end.
    REQUIRE(run.watched.trustAt.size() == 2);
    const double pause = Milliseconds(launch.returnedAt, run.watched.trustAt[1]);
    CAPTURE(pause);
    CHECK(pause >= 1000.0 - kPauseAllowanceMs);
    REQUIRE(run.record.count("ended") == 1);
    CHECK(static_cast<LONG>(run.watched.trustTicks[1] - strtoul(run.record["ended"].c_str(), NULL, 10)) >= 0);

    // The tool and its folder are gone; so is the copy in Modules. The handles of the file, the
    // process and its thread are closed again.
    CHECK(!PathExists(folder.path));
    CHECK(run.tempAfter == run.tempBefore);
    CHECK(!PathExists(sim.Tool()));
    CHECK_MESSAGE(run.handlesBack, run.handleChange);
}

TEST_CASE("the wait for the tool: past the pause while it runs, and no longer than the longest wait") {
    // The tool runs 1500 ms. Waited for, it has ended before the module is verified again; when
    // the longest wait is over (forced at once), the stage goes on after the pause all the same.
    struct Row {
        const char* name;
        Fault fault;
        bool endedFirst;
    };
    const Row rows[] = {
        {"ends after 1500 ms", Fault::None, true},
        {"still running when the wait is over", Fault::WaitTimesOut, false},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        ResetInstallerState();
        StageSetUp setUp("signed-b.dll");
        const SimulatorFolder& sim = setUp.sim;
        REQUIRE(WriteFileBytes(JoinPath(sim.Modules(), "linger.txt"), ""));

        StageRun run = RunStage(sim, 1, OutcomePlaced, "ok", row.fault);
        CHECK_BYTES(run.log, std::string(kTryingLine) + ProblemLine(-6) + kDeletedLine);
        CHECK(run.watched.waits == std::vector<DWORD>{60000});
        REQUIRE(run.watched.launches.size() == 1);
        REQUIRE(run.watched.trustAt.size() == 2);
        const double pause = Milliseconds(run.watched.launches[0].returnedAt, run.watched.trustAt[1]);
        CAPTURE(pause);
        if (row.endedFirst) {
            CHECK(pause >= 1500.0 - kPauseAllowanceMs);
            CHECK(run.record.count("ended") == 1);
            CHECK(run.tempAfter == run.tempBefore);
        } else {
            CHECK(pause >= 1000.0 - kPauseAllowanceMs);
            CHECK(run.record.empty());   // the stage did not wait for the end
            // The running tool keeps its file and folder; they go once it has ended.
            const std::string folder = FolderOf(run.watched.launches[0].toolPath);
            CHECK(WaitForProgramsBelow(folder, 30000));
            RemoveTree(folder);
        }
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
    }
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
    CHECK(run.record["replaced"] == "1");
    CHECK(ReadFileBytes(sim.Module()) == FixtureBytes("signed-a.dll"));
}

TEST_CASE("the tool cannot be started: its error, the first result stands, nothing left behind") {
    struct Row {
        const char* name;
        Fault fault;
        DWORD error;
        size_t launches;   // CreateProcessA calls
    };
    const Row rows[] = {
        {"the private folder cannot be made", Fault::FolderRefused, ERROR_ACCESS_DENIED, 0},
        {"the tool cannot be written", Fault::WriteFails, ERROR_DISK_FULL, 0},
        // What was written is not what the installer carries: not started, 577 (ERROR_INVALID_IMAGE_HASH).
        {"the written tool differs from the payload", Fault::WriteChanged, 577, 0},
        {"the process cannot be created", Fault::StartFails, ERROR_BAD_EXE_FORMAT, 1},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        ResetInstallerState();
        StageSetUp setUp("signed-b.dll");
        const SimulatorFolder& sim = setUp.sim;

        StageRun run = RunStage(sim, 1, OutcomePlaced, "ok", row.fault);
        CHECK_BYTES(run.log, std::string(kTryingLine) + FailedToRunLine(row.error) + ProblemLine(-6) + kDeletedLine);
        CHECK(run.boxes == std::vector<RobotRecord>{Report8(SimulatorTable[1].label)});
        CHECK(run.outcome == OutcomeKeptOrUnverified);
        CHECK(run.exitCode == 8);
        CHECK_MESSAGE(run.handlesBack, run.handleChange);
        CHECK(run.watched.launches.size() == row.launches);
        CHECK(JoinedHex(run.watched.trustResults) == "0");   // verified once only
        CHECK(run.record.empty());                            // no tool ran
        CHECK(run.tempAfter == run.tempBefore);               // neither folder nor file stays
        CHECK(!PathExists(sim.Tool()));                       // the copy in Modules deleted all the same
    }
}

TEST_CASE("a name taken in the Temp folder is passed over, and what holds it is left alone") {
    struct Row {
        const char* name;
        Fault fault;
    };
    const Row rows[] = {
        {"by a folder", Fault::NameTakenFolder},
        {"by a file", Fault::NameTakenFile},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        ResetInstallerState();
        StageSetUp setUp("signed-b.dll");
        const SimulatorFolder& sim = setUp.sim;

        StageRun run = RunStage(sim, 1, OutcomePlaced, "ok", row.fault);
        REQUIRE(run.watched.taken.size() == 1);
        const std::string taken = run.watched.taken[0];
        CHECK_BYTES(run.log, std::string(kTryingLine) + ProblemLine(-6) + kDeletedLine);
        REQUIRE(run.watched.folders.size() == 2);
        CHECK(run.watched.folders[0].path == taken);
        CHECK(!run.watched.folders[0].made);
        CHECK(run.watched.folders[1].made);
        CHECK(run.watched.folders[1].path != taken);
        CHECK(FolderOf(run.watched.folders[1].path) == WindowsTemp());
        REQUIRE(run.watched.launches.size() == 1);
        CHECK(FolderOf(run.watched.launches[0].toolPath) == run.watched.folders[1].path);
        CHECK(run.record["neighbours"] == "");
        // What another user made is still there, as it was; nothing of the installer's is left.
        if (row.fault == Fault::NameTakenFolder)
            CHECK(FolderEntries(taken).empty());
        else
            CHECK(ReadFileBytes(taken) == "someone else's");
        CHECK(!PathExists(run.watched.folders[1].path));
        RemoveTree(taken);
        CHECK(FolderEntries(WindowsTemp()) == run.tempBefore);
    }
}

TEST_CASE("the copy in Modules: deleted, or the failure logged as one") {
    // A module that passes, so that the deletion is the only work of the stage after its okay line.
    struct Row {
        const char* name;
        const char* tool;     // what lies at Modules\GlobalSign Root.exe: "file", "read-only", "folder", nullptr
        bool heldOpen;        // the file is held open without sharing while the stage runs
        DWORD error;          // 0: deleted (or gone already)
    };
    const Row rows[] = {
        {"present", "file", false, 0},
        {"gone already", nullptr, false, 0},
        {"held open by another program", "file", true, ERROR_SHARING_VIOLATION},
        {"read-only", "read-only", false, ERROR_ACCESS_DENIED},
        {"a folder of that name", "folder", false, ERROR_ACCESS_DENIED},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        ResetInstallerState();
        SimulatorFolder sim;
        sim.PlaceModule("signed-a.dll");
        const std::string tool = row.tool ? row.tool : "";
        if (tool == "file" || tool == "read-only") sim.PlaceTool(CarriedTool());
        if (tool == "read-only") REQUIRE(SetFileAttributesA(sim.Tool().c_str(), FILE_ATTRIBUTE_READONLY));
        if (tool == "folder") REQUIRE(CreateDirectoryA(sim.Tool().c_str(), NULL));
        HANDLE held = INVALID_HANDLE_VALUE;
        if (row.heldOpen) {
            held = CreateFileA(sim.Tool().c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            REQUIRE(held != INVALID_HANDLE_VALUE);
        }

        StageRun run = RunStage(sim, 1, OutcomePlaced, "");
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (row.error == 0) {
            CHECK_BYTES(run.log, std::string(kOkayLine) + kDeletedLine);
            CHECK(!PathExists(sim.Tool()));
        } else {
            CHECK_BYTES(run.log, std::string(kOkayLine) + expected::RootFixDeleteFailed(row.error));
            CHECK(PathExists(sim.Tool()));
        }
        CHECK(run.boxes.empty());
        CHECK(run.exitCode == 0);
        if (tool == "read-only") SetFileAttributesA(sim.Tool().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}
