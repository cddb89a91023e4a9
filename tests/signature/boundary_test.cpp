// VerifyModuleSignature with faults that the platform cannot produce on demand, forced at the
// import boundary of this executable: the trust library or its entry point missing, the path not
// converting, and each failing step of reading the signer out of the module. The functions of the
// trust and certificate libraries are reached through GetProcAddress, so its fake hands out spies
// for them and forwards every other name. Every row shows what was obtained being released, in
// the order the signer check releases it, and the process's handles back where they were.
#include <set>
#include <string.h>
#include <vector>

#include <windows.h>
#include <wintrust.h>

#include "signature/signature_check.h"
#include "tests/signature/signature_fixture.h"
#include "tests/support/import_slot.h"

namespace {

enum class Fault { None, TrustLibrary, EntryPoint, Conversion, Query, SizeRead, Allocation, InfoRead, Find };

struct Boundary {
    Fault fault = Fault::None;
    std::string unconvertible;                  // Conversion: the text whose conversion fails

    decltype(&LoadLibraryA) loadLibrary = nullptr;
    decltype(&FreeLibrary) freeLibrary = nullptr;
    decltype(&GetProcAddress) getProcAddress = nullptr;
    decltype(&MultiByteToWideChar) toWide = nullptr;
    decltype(&LocalAlloc) localAlloc = nullptr;
    decltype(&LocalFree) localFree = nullptr;

    decltype(&WinVerifyTrustEx) trust = nullptr;
    decltype(&CryptQueryObject) query = nullptr;
    decltype(&CryptMsgGetParam) msgGetParam = nullptr;
    decltype(&CertFindCertificateInStore) find = nullptr;
    decltype(&CertFreeCertificateContext) freeCertificate = nullptr;
    decltype(&CertCloseStore) closeStore = nullptr;
    decltype(&CryptMsgClose) msgClose = nullptr;

    std::vector<std::string> loads;             // LoadLibraryA's arguments
    std::multiset<HMODULE> libraries;           // loaded and not freed yet
    std::multiset<const void*> held;            // stores, messages, certificates, blocks not released
    std::vector<std::string> releases;          // in order
    std::vector<std::string> strayReleases;     // released twice, or never obtained
    std::string trustLibraryFile;               // the file of the library asked for WinVerifyTrustEx
    int trustCalls = 0;
    int queryCalls = 0;
};
Boundary* boundary = nullptr;

void Obtained(const void* thing) { boundary->held.insert(thing); }
void Released(const char* what, const void* thing) {
    boundary->releases.push_back(what);
    auto at = boundary->held.find(thing);
    if (at == boundary->held.end())
        boundary->strayReleases.push_back(what);
    else
        boundary->held.erase(at);
}

bool EndsWithNoCase(const char* text, const char* tail) {
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && _stricmp(text + n - m, tail) == 0;
}

// ---- what GetProcAddress hands out -------------------------------------------------------------

LONG WINAPI TrustSpy(HWND window, GUID* action, WINTRUST_DATA* data) {
    ++boundary->trustCalls;
    return boundary->trust(window, action, data);
}

BOOL WINAPI QuerySpy(DWORD objectType, const void* object, DWORD contentFlags, DWORD formatFlags, DWORD flags,
                     DWORD* encoding, DWORD* contentType, DWORD* formatType, HCERTSTORE* store, HCRYPTMSG* message,
                     const void** context) {
    ++boundary->queryCalls;
    if (boundary->fault == Fault::Query) {
        SetLastError(static_cast<DWORD>(CRYPT_E_NO_MATCH));
        return FALSE;
    }
    BOOL ok = boundary->query(objectType, object, contentFlags, formatFlags, flags, encoding, contentType, formatType,
                              store, message, context);
    if (ok && store && *store) Obtained(*store);
    if (ok && message && *message) Obtained(*message);
    return ok;
}

BOOL WINAPI MsgGetParamSpy(HCRYPTMSG message, DWORD type, DWORD index, void* data, DWORD* size) {
    if ((boundary->fault == Fault::SizeRead && !data) || (boundary->fault == Fault::InfoRead && data)) {
        SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
        return FALSE;
    }
    return boundary->msgGetParam(message, type, index, data, size);
}

PCCERT_CONTEXT WINAPI FindSpy(HCERTSTORE store, DWORD encoding, DWORD flags, DWORD type, const void* key,
                              PCCERT_CONTEXT previous) {
    if (boundary->fault == Fault::Find) {
        SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
        return NULL;
    }
    PCCERT_CONTEXT found = boundary->find(store, encoding, flags, type, key, previous);
    if (found) Obtained(found);
    return found;
}

BOOL WINAPI FreeCertificateSpy(PCCERT_CONTEXT certificate) {
    Released("CertFreeCertificateContext", certificate);
    return boundary->freeCertificate(certificate);
}

BOOL WINAPI CloseStoreSpy(HCERTSTORE store, DWORD flags) {
    Released(flags == 0 ? "CertCloseStore" : "CertCloseStore with flags", store);
    return boundary->closeStore(store, flags);
}

BOOL WINAPI MsgCloseSpy(HCRYPTMSG message) {
    Released("CryptMsgClose", message);
    return boundary->msgClose(message);
}

// ---- the fakes in this executable's import slots ----------------------------------------------------

HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
    boundary->loads.push_back(name ? name : "(null)");
    if (boundary->fault == Fault::TrustLibrary && name && EndsWithNoCase(name, "\\wintrust.dll")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    HMODULE library = boundary->loadLibrary(name);
    if (library) boundary->libraries.insert(library);
    return library;
}

BOOL WINAPI FakeFreeLibrary(HMODULE library) {
    auto at = boundary->libraries.find(library);
    if (at != boundary->libraries.end()) boundary->libraries.erase(at);
    return boundary->freeLibrary(library);
}

template <typename Fn>
FARPROC Hand(FARPROC real, Fn* keep, Fn spy) {
    *keep = reinterpret_cast<Fn>(reinterpret_cast<void*>(real));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(spy));
}

FARPROC WINAPI FakeGetProcAddress(HMODULE library, LPCSTR name) {
    Boundary& b = *boundary;
    FARPROC real = b.getProcAddress(library, name);
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 || !real) return real;
    if (strcmp(name, "WinVerifyTrustEx") == 0) {
        char file[MAX_PATH];
        DWORD n = GetModuleFileNameA(library, file, MAX_PATH);
        b.trustLibraryFile.assign(file, n);
        if (b.fault == Fault::EntryPoint) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return NULL;
        }
        return Hand(real, &b.trust, &TrustSpy);
    }
    if (strcmp(name, "CryptQueryObject") == 0) return Hand(real, &b.query, &QuerySpy);
    if (strcmp(name, "CryptMsgGetParam") == 0) return Hand(real, &b.msgGetParam, &MsgGetParamSpy);
    if (strcmp(name, "CertFindCertificateInStore") == 0) return Hand(real, &b.find, &FindSpy);
    if (strcmp(name, "CertFreeCertificateContext") == 0) return Hand(real, &b.freeCertificate, &FreeCertificateSpy);
    if (strcmp(name, "CertCloseStore") == 0) return Hand(real, &b.closeStore, &CloseStoreSpy);
    if (strcmp(name, "CryptMsgClose") == 0) return Hand(real, &b.msgClose, &MsgCloseSpy);
    return real;
}

int WINAPI FakeMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide, int capacity) {
    if (boundary->fault == Fault::Conversion && text && boundary->unconvertible == text) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return boundary->toWide(codePage, flags, text, length, wide, capacity);
}

HLOCAL WINAPI FakeLocalAlloc(UINT flags, SIZE_T bytes) {
    if (boundary->fault == Fault::Allocation) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HLOCAL block = boundary->localAlloc(flags, bytes);
    if (block) Obtained(block);
    return block;
}

HLOCAL WINAPI FakeLocalFree(HLOCAL block) {
    if (boundary->held.count(block)) Released("LocalFree", block);
    return boundary->localFree(block);
}

// VerifyModuleSignature (or the check given) with every fake of this file in place, recording
// into spy.
LONG VerifyWithFakes(Boundary& spy, const char* modulePath, LONG (*check)(const char*) = VerifyModuleSignature) {
    SWAP_IMPORT(load, LoadLibraryA, 4, FakeLoadLibraryA);
    SWAP_IMPORT(free, FreeLibrary, 4, FakeFreeLibrary);
    SWAP_IMPORT(proc, GetProcAddress, 8, FakeGetProcAddress);
    SWAP_IMPORT(wide, MultiByteToWideChar, 24, FakeMultiByteToWideChar);
    SWAP_IMPORT(alloc, LocalAlloc, 8, FakeLocalAlloc);
    SWAP_IMPORT(release, LocalFree, 4, FakeLocalFree);
    spy.loadLibrary = load.Original();
    spy.freeLibrary = free.Original();
    spy.getProcAddress = proc.Original();
    spy.toWide = wide.Original();
    spy.localAlloc = alloc.Original();
    spy.localFree = release.Original();
    boundary = &spy;
    LONG result = check(modulePath);
    boundary = nullptr;
    return result;
}

// Every load by full path from the system folder.
std::string SystemLibraryPath(const char* name) {
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, n) + "\\" + name;
}

}  // namespace

TEST_CASE("VerifyModuleSignature: each failing step gives its result and releases what it obtained") {
    ResetInstallerState();
    SimulatorFolder sim;
    const std::vector<std::string> none;
    const std::vector<std::string> storeAndMessage = {"CertCloseStore", "CryptMsgClose"};
    const std::vector<std::string> blockStoreMessage = {"LocalFree", "CertCloseStore", "CryptMsgClose"};
    const std::vector<std::string> all = {"LocalFree", "CertFreeCertificateContext", "CertCloseStore", "CryptMsgClose"};
    struct Row {
        const char* name;
        const char* module;
        Fault fault;
        LONG result;
        int trustCalls;
        const std::vector<std::string>& releases;
    };
    const Row rows[] = {
        {"trust library cannot be loaded", "signed-a.dll", Fault::TrustLibrary, 1, 0, none},
        {"no WinVerifyTrustEx", "signed-a.dll", Fault::EntryPoint, 2, 0, none},
        {"the path does not convert", "signed-a.dll", Fault::Conversion, 22, 0, none},
        {"CryptQueryObject fails", "signed-a.dll", Fault::Query, -1, 1, none},
        {"signer information size unreadable", "signed-a.dll", Fault::SizeRead, -2, 1, storeAndMessage},
        {"no memory for the signer information", "signed-a.dll", Fault::Allocation, -3, 1, storeAndMessage},
        {"signer information unreadable", "signed-a.dll", Fault::InfoRead, -4, 1, blockStoreMessage},
        {"signer certificate not in the message", "signed-a.dll", Fault::Find, -5, 1, blockStoreMessage},
        {"another publisher, no fault", "signed-b.dll", Fault::None, -6, 1, all},
        {"the expected publisher, no fault", "signed-a.dll", Fault::None, 0, 1, all},
    };
    const std::string trustLibrary = SystemLibraryPath("wintrust.dll");
    const std::string certificateLibrary = SystemLibraryPath("crypt32.dll");

    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        sim.PlaceModule(row.module);
        char modulePath[MAX_PATH];
        strcpy(modulePath, sim.Module().c_str());
        VerifyModuleSignature(modulePath);   // one-time loads of the system's libraries happen here

        Boundary spy;
        spy.fault = row.fault;
        spy.unconvertible = sim.Module();
        HandleCensus census;
        LONG result = VerifyWithFakes(spy, modulePath);
        CHECK(result == row.result);
        CHECK(spy.trustCalls == row.trustCalls);
        CHECK(Joined(spy.releases) == Joined(row.releases));
        CHECK(Joined(spy.strayReleases) == "");
        CHECK(spy.held.empty());        // every store, message, certificate and block released
        CHECK(spy.libraries.empty());   // every library loaded is freed again
        REQUIRE(!spy.loads.empty());
        CHECK(spy.loads[0] == trustLibrary);
        for (const std::string& load : spy.loads) {
            CAPTURE(load);
            CHECK((load == trustLibrary || load == certificateLibrary));
        }
        std::string change;
        CHECK_MESSAGE(census.Unchanged(&change), change);
        CHECK(std::string(modulePath) == sim.Module());
    }
}

TEST_CASE("CheckModuleSigner: a full path that does not convert never reaches the certificate services") {
    // Which failure it gives is open; that it queries nothing with an unconverted path is not.
    ResetInstallerState();
    SimulatorFolder sim;
    sim.PlaceModule("signed-a.dll");
    Boundary spy;
    spy.fault = Fault::Conversion;
    spy.unconvertible = sim.Module();
    LONG result = VerifyWithFakes(spy, sim.Module().c_str(), CheckModuleSigner);
    CHECK(result != 0);
    CHECK(spy.queryCalls == 0);
    CHECK(spy.held.empty());
    CHECK(spy.libraries.empty());
}

namespace {

// A file put somewhere for one test and removed again.
class PlantedFile {
public:
    PlantedFile(const std::string& path, const std::string& bytes) : path_(path) {
        REQUIRE(WriteFileBytes(path_, bytes));
    }
    ~PlantedFile() { DeleteFileA(path_.c_str()); }
    PlantedFile(const PlantedFile&) = delete;
    PlantedFile& operator=(const PlantedFile&) = delete;

private:
    std::string path_;
};

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\') --n;
    return std::string(path, n ? n - 1 : 0);
}

}  // namespace

TEST_CASE("a wintrust.dll planted beside the program and in the current folder is never loaded") {
    ResetInstallerState();
    SimulatorFolder sim;
    // The plant's WinVerifyTrustEx passes everything: loaded, it would turn this module's
    // missing signature into a pass of the trust call.
    sim.PlaceModule("unsigned.dll");
    const std::string plant = FixtureBytes("plant/wintrust.dll");
    const std::string marker = "planted-wintrust-loaded.txt";
    const std::string programFolder = ProgramFolder();
    FoundLibraryFirst foundFirst("wintrust");
    PlantedFile besideProgram(JoinPath(programFolder, "wintrust.dll"), plant);
    PlantedFile inCurrentFolder(JoinPath(sim.Folder(), "wintrust.dll"), plant);

    Boundary spy;
    LONG result = VerifyWithFakes(spy, sim.Module().c_str());
    CHECK(result == static_cast<LONG>(TRUST_E_NOSIGNATURE));
    CHECK(!PathExists(JoinPath(programFolder, marker)));
    CHECK(!PathExists(JoinPath(sim.Folder(), marker)));
    const std::string trustLibrary = SystemLibraryPath("wintrust.dll");
    REQUIRE(!spy.loads.empty());
    CHECK(spy.loads[0] == trustLibrary);
    CHECK(_stricmp(spy.trustLibraryFile.c_str(), trustLibrary.c_str()) == 0);

    // The plant is one that a load by bare name does pick up: a program beside it gets it.
    const std::string loader = JoinPath(sim.Folder(), "bare-loader.exe");
    PlantedFile loaderFile(loader, FixtureBytes("bare-loader.exe"));
    CHECK(RunProgram(loader, sim.Folder()) == 0);
    CHECK(PathExists(JoinPath(sim.Folder(), marker)));
}
