// The privilege probe: the machine-wide scratch key it creates, writes and deletes, and what the
// run does when it may not. The key is refused for real where Wine refuses it (a volatile vendor
// key above it: 1021; the key pre-created with a deny-all DACL: 5); a refused value, which Wine
// never produces, is forced at the import boundary.
#include <windows.h>
#include <sddl.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/install_run.h"
#include "shell/shell.h"
#include "tests/discovery/simulator_registry.h"
#include "tests/support/box_hook.h"
#include "tests/support/expected_log.h"
#include "tests/support/import_slot.h"
#include "tests/support/zeptal_doctest.h"
#include "zeptal_config.h"

using namespace expected;

namespace {

const char kProbeKey[] = "Software\\Tessmor\\{5C3E9A10-7B42-4D1E-9F03-2A6B8C4D7E51}";
// A last-error value that nothing in the probe produces by itself.
const DWORD kSentinel = 0x00C0FFEE;

enum Fault { VolatileVendorKey, DeniedProbeKey, ValueRefused, CreatedWithoutHandle };
const char* FaultName(Fault f) {
    switch (f) {
    case VolatileVendorKey: return "volatile vendor key (1021)";
    case DeniedProbeKey: return "probe key with a deny-all DACL (5)";
    case ValueRefused: return "value refused";
    case CreatedWithoutHandle: return "created, no handle";
    }
    return "?";
}
const Fault kFaults[] = {VolatileVendorKey, DeniedProbeKey, ValueRefused, CreatedWithoutHandle};

LONG WINAPI RefuseValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }

LONG WINAPI CreateWithoutHandle(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                                LPDWORD disposition) {
    *result = NULL;
    if (disposition) *disposition = REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

// Also a key whose DACL refuses every access exists.
bool ProbeKeyExists() {
    HKEY key = NULL;
    LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, KEY_QUERY_VALUE, &key);
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    return r == ERROR_SUCCESS || r == ERROR_ACCESS_DENIED;
}

// Removes the probe key even when its DACL denies everything: the owner may always rewrite it.
void RemoveProbeKey() {
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProbeKey) == ERROR_SUCCESS || !ProbeKeyExists()) return;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR open;
        InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&open, TRUE, NULL, FALSE);
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
        RegCloseKey(key);
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProbeKey);
}

// The registry condition of a fault, made for real, and undone at scope end (a volatile key and a
// key's DACL would otherwise last as long as the prefix's wineserver runs). Also measures the
// thread's last-error value that the system leaves after the probe's registry calls, starting
// from kSentinel, so that the expected "LastError" figure is the system's own.
struct FaultCondition {
    Fault fault;
    DWORD lastError = kSentinel;

    explicit FaultCondition(Fault f) : fault(f) {
        CleanRegistry::Clean();
        HKEY key = NULL;
        DWORD disposition = 0;
        switch (fault) {
        case VolatileVendorKey:
            REQUIRE(CreateVolatileKey(HKEY_LOCAL_MACHINE, kProbeVendorKey) == ERROR_SUCCESS);
            lastError = MeasureRefusedCreate(ERROR_CHILD_MUST_BE_VOLATILE);
            break;
        case DeniedProbeKey: {
            REQUIRE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                    NULL, &key, &disposition) == ERROR_SUCCESS);
            PSECURITY_DESCRIPTOR deny = NULL;
            // Protected, one entry: everyone is denied every access.
            REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(D;;KA;;;WD)", SDDL_REVISION_1, &deny,
                                                                         NULL));
            LONG set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, deny);
            LocalFree(deny);
            RegCloseKey(key);
            REQUIRE(set == ERROR_SUCCESS);
            lastError = MeasureRefusedCreate(ERROR_ACCESS_DENIED);
            break;
        }
        case ValueRefused:
            // The probe creates the key, is refused the value, deletes the key and closes it.
            SetLastError(kSentinel);
            REQUIRE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, NULL, &key, &disposition) == ERROR_SUCCESS);
            RegDeleteKeyA(key, "");
            RegCloseKey(key);
            lastError = GetLastError();
            REQUIRE_FALSE(ProbeKeyExists());
            break;
        case CreatedWithoutHandle:
            lastError = kSentinel;   // the faked create is the probe's only registry call
            break;
        }
    }
    ~FaultCondition() {
        RemoveProbeKey();
        CleanRegistry::Clean();
    }

    static DWORD MeasureRefusedCreate(LONG expected) {
        HKEY key = NULL;
        DWORD disposition = 0;
        SetLastError(kSentinel);
        LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, NULL, &key, &disposition);
        DWORD error = GetLastError();
        if (r == ERROR_SUCCESS) RegCloseKey(key);
        REQUIRE(r == expected);
        return error;
    }

    bool Created() const { return fault == ValueRefused || fault == CreatedWithoutHandle; }

    // The lines the probe appends for this fault.
    std::string Lines(bool diagnostic) const { return diagnostic ? DiagnosticLines(lastError) : kNoPrivileges; }
    std::string DiagnosticLines(DWORD error) const {
        return PrivilegeDiagnostic(Created(), error, fault == CreatedWithoutHandle);
    }
};

void StartFresh(bool silent, bool diagnostic) {
    ResetInstallLog();
    ResetInstallRun();
    silentMode = silent;
    diagnosticMode = diagnostic;
}

// The value the probe writes, seen on its way to the registry.
struct ValueWrite { bool defaultValue; DWORD type; std::string data; };
std::vector<ValueWrite>* valueWrites = nullptr;
decltype(&RegSetValueExA) realSetValue = nullptr;

LONG WINAPI RecordValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    if (valueWrites)
        valueWrites->push_back({name == NULL, type, std::string(reinterpret_cast<const char*>(data), size)});
    return realSetValue(key, name, reserved, type, data, size);
}

}  // namespace

// Runs f with the import fault of the condition in place, if it has one. Outside the unnamed
// namespace: a slot declared in a function of it would get internal linkage and no import name.
void WithImportFault(Fault fault, const std::function<void()>& f) {
    if (fault == ValueRefused) {
        SWAP_IMPORT(setValue, RegSetValueExA, 24, RefuseValue);
        f();
    } else if (fault == CreatedWithoutHandle) {
        SWAP_IMPORT(create, RegCreateKeyExA, 36, CreateWithoutHandle);
        f();
    } else {
        f();
    }
}

TEST_CASE("the help page of the privilege report is set") {
    CHECK(std::string(ZEPTAL_HELP_URL).rfind("https://", 0) == 0);
}

TEST_CASE("probe refused: the failure lines with and without /D, the end line, report 101") {
    struct Mode { const char* name; bool silent; bool diagnostic; };
    const Mode modes[] = {{"no option", false, false}, {"/D", false, true}, {"/S", true, false}};
    for (Fault fault : kFaults) {
        for (const Mode& mode : modes) {
            CAPTURE(FaultName(fault));
            CAPTURE(mode.name);
            FaultCondition condition(fault);
            StartFresh(mode.silent, mode.diagnostic);
            AppendLog("%s", kHeader);
            BoxHook hook("ok");
            bool passed = true;

            WithImportFault(fault, [&] {
                SetLastError(kSentinel);
                passed = ProbeAdminRights();
            });

            CHECK_FALSE(passed);
            CHECK_BYTES(std::string(installLog.text, installLog.length),
                        kHeader + condition.Lines(mode.diagnostic) + kEndLine);
            CHECK(hook.Failure() == "");
            CHECK(hook.Records() == std::vector<RobotRecord>{PrivilegeReport()});
            CHECK(ReportExitCode() == 101);
            // The probe leaves no key of its own; the pre-created one stays.
            CHECK(ProbeKeyExists() == (fault == DeniedProbeKey));
        }
    }
    silentMode = false;
    diagnosticMode = false;
}

TEST_CASE("RunInstall with the probe refused: the whole log, report 101, nothing written to the disk") {
    SimulatorRegistry registry;
    ScratchFolder scratch("probe-run");
    std::string fs9 = scratch.Make("FS2004");
    scratch.Make("FS2004\\Modules");
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);

    for (Fault fault : kFaults) {
        for (int diagnostic = 0; diagnostic < 2; ++diagnostic) {
            CAPTURE(FaultName(fault));
            CAPTURE(diagnostic);
            FaultCondition condition(fault);
            // A registered installation that a run going on past the probe would write into.
            REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
            StartFresh(false, diagnostic != 0);
            BoxHook hook("ok");

            WithImportFault(fault, [] { RunInstall(); });

            std::string log(installLog.text, installLog.length);
            std::string lines = condition.Lines(false);
            if (diagnostic) {
                // The last-error figure is whatever the thread held when the probe ran; the
                // probe-level test pins it down. Here it must be one value, shown twice.
                size_t at = log.find("LastError=");
                CHECK(at != std::string::npos);
                DWORD shown = kSentinel;
                if (at != std::string::npos) shown = static_cast<DWORD>(strtol(log.c_str() + at + 10, NULL, 10));
                lines = condition.DiagnosticLines(shown);
            }
            CHECK_BYTES(log, kHeader + lines + kEndLine);
            CHECK(hook.Failure() == "");
            CHECK(hook.Records() == std::vector<RobotRecord>{PrivilegeReport()});
            CHECK(ReportExitCode() == 101);
            CHECK(FolderEntries(scratch.Sub("FS2004\\Modules")).empty());
            CHECK(installRun.foundMask == 0u);
        }
    }
    SetCurrentDirectoryA(folder);
    diagnosticMode = false;
}

TEST_CASE("the passing probe: true, nothing logged, no box, the probe key gone again") {
    SimulatorRegistry registry;
    StartFresh(false, true);
    AppendLog("%s", kHeader);
    BoxHook hook("");
    std::vector<ValueWrite> writes;
    bool passed = false;
    {
        SWAP_IMPORT(setValue, RegSetValueExA, 24, RecordValue);
        realSetValue = setValue.Original();
        valueWrites = &writes;
        passed = ProbeAdminRights();
        valueWrites = nullptr;
    }

    CHECK(passed);
    CHECK_BYTES(std::string(installLog.text, installLog.length), kHeader);
    CHECK(hook.Records().empty());
    CHECK(ReportExitCode() == 0);
    CHECK_FALSE(ProbeKeyExists());
    // The key's default value, REG_SZ "InstallCheck2" with its zero: 14 bytes.
    REQUIRE(writes.size() == 1);
    CHECK(writes[0].defaultValue);
    CHECK(writes[0].type == static_cast<DWORD>(REG_SZ));
    CHECK_BYTES(writes[0].data, std::string("InstallCheck2", 14));

    // A second run finds the vendor key left by the first and passes again.
    CHECK(ProbeAdminRights());
    CHECK_FALSE(ProbeKeyExists());
    diagnosticMode = false;
}
