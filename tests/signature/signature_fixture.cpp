#include "tests/signature/signature_fixture.h"

#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <vector>

#include "install/install_log.h"
#include "shell/shell.h"

// ---- fixtures --------------------------------------------------------------------------------

namespace {

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace

std::string FixturePath(const std::string& name) {
    return JoinPath(PathFromEnvironment("ZEPTAL_SIGNATURE_FIXTURES"), Backslashed(name));
}

std::string PkiPath(const std::string& relative) {
    return JoinPath(PathFromEnvironment("ZEPTAL_TEST_PKI"), Backslashed(relative));
}

std::string FixtureBytes(const std::string& name) {
    bool ok = false;
    std::string bytes = ReadFileBytes(FixturePath(name), &ok);
    INFO("fixture ", name);
    REQUIRE((ok && !bytes.empty()));
    return bytes;
}

Certificate::Certificate(const std::string& pkiRelative) {
    bool ok = false;
    std::string der = ReadFileBytes(PkiPath(pkiRelative), &ok);
    INFO("certificate ", pkiRelative);
    REQUIRE((ok && !der.empty()));
    context_ = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                            static_cast<DWORD>(der.size()));
    REQUIRE(context_ != nullptr);
}

Certificate::~Certificate() {
    if (context_) CertFreeCertificateContext(context_);
}

// ---- the simulator folder ----------------------------------------------------------------------

SimulatorFolder::SimulatorFolder() : scratch_("signature") {
    folder_ = scratch_.Make("Program Files\\Flight Simulator 9");
    modules_ = scratch_.Make("Program Files\\Flight Simulator 9\\Modules");
    module_ = modules_ + "\\ZEPTAL.DLL";
    tool_ = modules_ + "\\GlobalSign Root.exe";
    previous_[0] = '\0';
    GetCurrentDirectoryA(MAX_PATH, previous_);
    REQUIRE(SetCurrentDirectoryA(folder_.c_str()));
    REQUIRE(SetEnvironmentVariableA("ZEPTAL_TOOL_RECORD", modules_.c_str()));
}

SimulatorFolder::~SimulatorFolder() {
    // A root-fix program may still run from Modules: it ends before its folder goes.
    if (!WaitForProgramsBelow(scratch_.Path(), 30000)) MESSAGE("a program started below " << scratch_.Path() << " still runs");
    SetEnvironmentVariableA("ZEPTAL_TOOL_RECORD", NULL);
    SetCurrentDirectoryA(previous_);
}

void SimulatorFolder::PlaceModule(const std::string& fixture) const {
    REQUIRE(WriteFileBytes(module_, FixtureBytes(fixture)));
}

void SimulatorFolder::PlaceTool(const std::string& bytes) const {
    REQUIRE(WriteFileBytes(tool_, bytes));
}

InstallTarget SimulatorFolder::Target(int row, int outcome) const {
    REQUIRE(folder_.size() < MAX_PATH);
    strcpy(installRun.workingPath, folder_.c_str());
    InstallTarget target = {};
    BeginTarget(target, row);
    strcpy(target.modulePath, module_.c_str());
    target.outcome = static_cast<InstallOutcome>(outcome);
    return target;
}

void ResetInstallerState() {
    ResetInstallLog();
    ResetInstallRun();
    silentMode = false;
    diagnosticMode = false;
    appInstance = GetModuleHandleA(NULL);
}

std::string LogText() { return std::string(installLog.text, static_cast<size_t>(installLog.length)); }

// ---- the test root-fix program ---------------------------------------------------------------

std::map<std::string, std::string> ReadToolRecord(const std::string& folder) {
    std::map<std::string, std::string> record;
    std::string text = ReadFileBytes(JoinPath(folder, "tool-record.txt"));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t equals = line.find('=');
        if (equals != std::string::npos) record[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 2;
    }
    return record;
}

namespace {

// QueryFullProcessImageNameA exists from Windows 6 on; these tests run there (and under Wine).
std::string ImageOf(DWORD processId, HANDLE* process) {
    typedef BOOL(WINAPI * QueryImageFn)(HANDLE, DWORD, LPSTR, PDWORD);
    static QueryImageFn query = reinterpret_cast<QueryImageFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA")));
    *process = OpenProcess(SYNCHRONIZE | 0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, processId);
    if (!*process || !query) return std::string();
    char image[MAX_PATH * 2];
    DWORD size = sizeof image;
    return query(*process, 0, image, &size) ? std::string(image, size) : std::string();
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && _strnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
           path[folder.size()] == '\\';
}

}  // namespace

bool WaitForProgramsBelow(const std::string& folder, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HANDLE> running;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = snapshot != INVALID_HANDLE_VALUE && Process32First(snapshot, &entry); more;
             more = Process32Next(snapshot, &entry)) {
            HANDLE process = NULL;
            std::string image = ImageOf(entry.th32ProcessID, &process);
            if (process && StartsWithFolder(image, folder))
                running.push_back(process);
            else if (process)
                CloseHandle(process);
        }
        if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
        if (running.empty()) return true;
        DWORD spent = GetTickCount() - start;
        bool late = spent >= timeoutMs;
        if (!late) WaitForSingleObject(running[0], timeoutMs - spent);
        for (HANDLE h : running) CloseHandle(h);
        if (late) return false;
    }
}

DWORD RunProgram(const std::string& program, const std::string& currentFolder, DWORD flags) {
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, flags, NULL, currentFolder.c_str(), &startup,
                        &process))
        return ~0u;
    DWORD code = ~0u;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::string WindowsTemp() {
    char folder[MAX_PATH];
    UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
    REQUIRE((n > 0 && n < MAX_PATH));
    return JoinPath(std::string(folder, n), "Temp");
}

// ---- libraries found by a bare name --------------------------------------------------------------

FoundLibraryFirst::FoundLibraryFirst(const char* library, const char* programName)
    : key_(programName ? std::string("Software\\Wine\\AppDefaults\\") + programName + "\\DllOverrides"
                       : std::string("Software\\Wine\\DllOverrides")),
      library_(library) {
    if (RunningUnderWine()) REQUIRE(SetRegistryString(HKEY_CURRENT_USER, key_, library_, "native,builtin"));
}

FoundLibraryFirst::~FoundLibraryFirst() {
    HKEY key;
    if (RunningUnderWine() && RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, library_);
        RegCloseKey(key);
    }
}

// ---- the test root --------------------------------------------------------------------------------

namespace {

const char kRootCertificates[] = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";

bool StoreHolds(DWORD location, const CRYPT_HASH_BLOB& hash) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, location | CERT_STORE_READONLY_FLAG, "Root");
    if (!store) return false;
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, NULL);
    if (found) CertFreeCertificateContext(found);
    CertCloseStore(store, 0);
    return found != NULL;
}

}  // namespace

std::string TestRootThumbprint() {
    Certificate root("root.der");
    BYTE hash[20];
    DWORD size = sizeof hash;
    REQUIRE(CertGetCertificateContextProperty(root.Get(), CERT_SHA1_HASH_PROP_ID, hash, &size));
    std::string hex;
    char two[3];
    for (DWORD i = 0; i < size; ++i) {
        snprintf(two, sizeof two, "%02X", hash[i]);
        hex += two;
    }
    return hex;
}

bool TestRootTrusted() {
    Certificate root("root.der");
    BYTE hash[20];
    DWORD size = sizeof hash;
    REQUIRE(CertGetCertificateContextProperty(root.Get(), CERT_SHA1_HASH_PROP_ID, hash, &size));
    CRYPT_HASH_BLOB blob = {size, hash};
    return StoreHolds(CERT_SYSTEM_STORE_LOCAL_MACHINE, blob) || StoreHolds(CERT_SYSTEM_STORE_CURRENT_USER, blob);
}

void RemoveTestRoot() {
    // Deleting through the store does not persist under Wine; the store's registry key does.
    std::string key = kRootCertificates + TestRootThumbprint();
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, key);
    DeleteRegistryTree(HKEY_CURRENT_USER, key);
}

// ---- what a test compares ---------------------------------------------------------------------

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string JoinedHex(const std::vector<LONG>& results) {
    std::vector<std::string> items;
    char hex[16];
    for (LONG result : results) {
        snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(static_cast<DWORD>(result)));
        items.push_back(hex);
    }
    return Joined(items);
}

bool HandleCensus::Unchanged(std::string* change) const {
    DWORD count = 0;
    std::vector<HANDLE> free;
    Take(&count, &free);
    if (count_ != 0) {
        *change = "handle count " + std::to_string(count_) + " before, " + std::to_string(count) + " after";
        return count == count_;
    }
    *change = "the lowest free handle values changed: a handle was kept";
    return free == free_;
}

void HandleCensus::Take(DWORD* count, std::vector<HANDLE>* free) {
    typedef BOOL(WINAPI * CountFn)(HANDLE, PDWORD);
    auto countHandles = reinterpret_cast<CountFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessHandleCount")));
    *count = 0;
    if (countHandles && countHandles(GetCurrentProcess(), count) && *count != 0) return;
    *count = 0;
    for (int i = 0; i < 64; ++i) free->push_back(CreateEventA(NULL, TRUE, FALSE, NULL));
    for (HANDLE h : *free) CloseHandle(h);
}

// ---- Wine ------------------------------------------------------------------------------------

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

// ---- expected texts ------------------------------------------------------------------------------

const char kOkayLine[] = "ZEPTAL.DLL installed and signature checked out okay!\r\n";
const char kTryingLine[] = "ZEPTAL.DLL signature failed: trying GlobalSign Root fix ...\r\n";
const char kDeletedLine[] = "Deleted GlobalSign Root fix program ... no longer relevant\r\n";
const char kReportText[] =
    "Problem! My signature check fails on the installed ZEPTAL.DLL.\rPlease check that I am not listed as an "
    "\"untrusted publisher\"\rin Internet Explorer (Internet Options-Content-Publishers).";

std::string FailedToRunLine(DWORD error) {
    char line[96];
    snprintf(line, sizeof line, "Failed to run Globalsign's root fix! (Error ref %lX)\r\n",
             static_cast<unsigned long>(error));
    return line;
}

std::string ProblemLine(LONG result) {
    char line[128];
    snprintf(line, sizeof line, "Problem! My signature check fails on the installed ZEPTAL.DLL. (Error ref %lX)\r\n",
             static_cast<unsigned long>(static_cast<DWORD>(result)));
    return line;
}

RobotRecord Report8(const char* label) {
    return BoxRecord(std::string("ZEPTAL Installer: Found ") + label, kReportText, IconKind::Error, "OK", "OK");
}
