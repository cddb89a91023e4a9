// GrantModulesAccess, watched at the import boundary of this executable: Wine does not read a
// file's security descriptor back faithfully, so the tests check what the stage hands to the
// system (the access list given to SetSecurityInfo for the Modules folder's handle: its entries,
// their SIDs, masks and flags) and what it releases. Every fake records and forwards to the real function unless the
// test makes it fail.
#include "tests/placement/placement_fixture.h"

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tests/support/box_hook.h"
#include "tests/support/import_slot.h"

namespace {

const char kUsersSid[] = "S-1-5-32-545";

// One access entry of a DACL, as compared here.
struct Ace {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    std::string sid;
    bool operator==(const Ace& o) const { return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid; }
    bool operator<(const Ace& o) const {
        if (sid != o.sid) return sid < o.sid;
        if (type != o.type) return type < o.type;
        if (flags != o.flags) return flags < o.flags;
        return mask < o.mask;
    }
};

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

std::vector<Ace> AcesOf(const ACL* acl) {
    std::vector<Ace> aces;
    if (!acl) return aces;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(const_cast<ACL*>(acl), i, &raw)) break;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(raw);
        // Allowed and denied entries share their layout: header, mask, SID.
        const ACCESS_ALLOWED_ACE* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        aces.push_back({header->AceType, header->AceFlags, ace->Mask,
                        SidText(const_cast<DWORD*>(&ace->SidStart))});
    }
    return aces;
}

}  // namespace

namespace doctest {
template <> struct StringMaker<std::vector<Ace>> {
    static String convert(const std::vector<Ace>& aces) {
        std::string out = "\n";
        for (const Ace& a : aces) {
            char line[96];
            snprintf(line, sizeof line, "  type %u flags 0x%02X mask 0x%08lX ", unsigned(a.type), unsigned(a.flags),
                     static_cast<unsigned long>(a.mask));
            out += line + a.sid + "\n";
        }
        return out.c_str();
    }
};
}  // namespace doctest

namespace {

std::vector<Ace> Sorted(std::vector<Ace> aces) {
    std::sort(aces.begin(), aces.end());
    return aces;
}

// The list the grant must write over `old`: every entry of another SID as it was, any earlier
// Users entry replaced by one: allowed, write rights, inherited by sub-folders and files.
std::vector<Ace> GrantedOver(const std::vector<Ace>& old) {
    std::vector<Ace> aces;
    for (const Ace& a : old)
        if (a.sid != kUsersSid) aces.push_back(a);
    aces.push_back({ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_WRITE, kUsersSid});
    return Sorted(aces);
}

PSID MakeSid(const char* text) {
    PSID sid = nullptr;
    REQUIRE(ConvertStringSidToSidA(text, &sid));
    return sid;
}

// A self-relative security descriptor in LocalAlloc memory holding a copy of dacl, as
// GetSecurityInfo hands one over (its DACL points into it; the caller frees it).
PSECURITY_DESCRIPTOR DescriptorWith(const ACL* dacl) {
    SECURITY_DESCRIPTOR absolute;
    REQUIRE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    REQUIRE(SetSecurityDescriptorDacl(&absolute, TRUE, const_cast<ACL*>(dacl), FALSE));
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, NULL, &size);
    REQUIRE(size > 0);
    PSECURITY_DESCRIPTOR relative = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size);
    REQUIRE(relative != nullptr);
    REQUIRE(MakeSelfRelativeSD(&absolute, relative, &size));
    return relative;
}

// The old DACL of most tests: Administrators full, Everyone read, Guests denied write, and an
// earlier Users entry (read only) that the grant must replace, not add to.
std::string OldDaclBytes() {
    std::string bytes(1024, '\0');
    ACL* acl = reinterpret_cast<ACL*>(&bytes[0]);
    REQUIRE(InitializeAcl(acl, (DWORD)bytes.size(), ACL_REVISION));
    PSID admins = MakeSid("S-1-5-32-544"), everyone = MakeSid("S-1-1-0"), guests = MakeSid("S-1-5-32-546"),
         users = MakeSid(kUsersSid);
    REQUIRE(AddAccessDeniedAceEx(acl, ACL_REVISION, 0, FILE_GENERIC_WRITE, guests));
    REQUIRE(AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, admins));
    REQUIRE(AddAccessAllowedAceEx(acl, ACL_REVISION, 0, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, everyone));
    REQUIRE(AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, FILE_GENERIC_READ, users));
    LocalFree(admins);
    LocalFree(everyone);
    LocalFree(guests);
    LocalFree(users);
    return bytes;
}

// ---- what the fakes record ------------------------------------------------------------------

enum class Fault { None, NoLibrary, NoEntryPoint, DaclUnreadable, SidFails, MergeFails, WriteFails };

struct Watch {
    bool on = false;
    Fault fault = Fault::None;
    const ACL* oldDacl = nullptr;   // handed out by the GetSecurityInfo fake; NULL: the real one
    std::string folder;             // the Modules folder that the handles must be of

    std::vector<std::string> loaded;          // LoadLibraryA paths
    HMODULE library = NULL;                   // what LoadLibraryA gave
    std::vector<std::string> lookedUp;        // GetProcAddress names asked of that library
    int freedLibraries = 0;                   // FreeLibrary of that library
    int otherFreeLibrary = 0;
    std::vector<HLOCAL> freed;                // LocalFree arguments
    std::vector<HLOCAL> handedOut;            // blocks the stage received to free

    int getCalls = 0;
    bool getOnFolder = false;       // the handle is the Modules folder's
    HANDLE getHandle = NULL;
    SE_OBJECT_TYPE getType = SE_UNKNOWN_OBJECT_TYPE;
    SECURITY_INFORMATION getInfo = 0;
    bool getAskedOwnerGroupSacl = false;
    std::vector<Ace> oldAces;                 // the DACL the stage was given

    int convertCalls = 0;
    int mergeCalls = 0;

    int setCalls = 0;
    bool setOnFolder = false;
    HANDLE setHandle = NULL;
    SE_OBJECT_TYPE setType = SE_UNKNOWN_OBJECT_TYPE;
    SECURITY_INFORMATION setInfo = 0;
    bool setGaveOwnerGroupSacl = false;
    std::vector<Ace> written;                 // the DACL handed to SetSecurityInfo
    std::string writtenBytes;
    DWORD setResult = 0;
};
Watch watch;

// The fakes' own work (SID texts, copies) is not the stage's: nothing is recorded meanwhile.
struct Paused {
    bool was;
    Paused() : was(watch.on) { watch.on = false; }
    ~Paused() { watch.on = was; }
};

decltype(&LoadLibraryA) realLoadLibrary;
decltype(&GetProcAddress) realGetProcAddress;
decltype(&FreeLibrary) realFreeLibrary;
decltype(&LocalFree) realLocalFree;
decltype(&GetSecurityInfo) realGetSecurity;
decltype(&SetEntriesInAclA) realSetEntries;
decltype(&SetSecurityInfo) realSetSecurity;
decltype(&ConvertStringSidToSidA) realConvert;

HMODULE WINAPI FakeLoadLibrary(LPCSTR name) {
    if (!watch.on) return realLoadLibrary(name);
    watch.loaded.push_back(name ? name : "(null)");
    if (watch.fault == Fault::NoLibrary) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    HMODULE library = realLoadLibrary(name);
    if (!watch.library) watch.library = library;
    return library;
}

BOOL WINAPI FakeConvert(LPCSTR text, PSID* sid) {
    ++watch.convertCalls;
    if (watch.fault == Fault::SidFails) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    BOOL ok = realConvert(text, sid);
    if (ok) watch.handedOut.push_back(*sid);
    return ok;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC real = realGetProcAddress(module, name);
    if (!watch.on || module != watch.library || IS_INTRESOURCE(name)) return real;
    watch.lookedUp.push_back(name);
    if (strcmp(name, "ConvertStringSidToSidA") != 0) return real;
    if (watch.fault == Fault::NoEntryPoint) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    realConvert = reinterpret_cast<decltype(&ConvertStringSidToSidA)>(reinterpret_cast<void*>(real));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeConvert));
}

BOOL WINAPI FakeFreeLibrary(HMODULE module) {
    if (watch.on) {
        if (module == watch.library)
            ++watch.freedLibraries;
        else
            ++watch.otherFreeLibrary;
    }
    return realFreeLibrary(module);
}

HLOCAL WINAPI FakeLocalFree(HLOCAL block) {
    if (watch.on) watch.freed.push_back(block);
    return realLocalFree(block);
}

// Whether handle is of the same folder as path (volume and file index).
bool HandleIsOf(HANDLE handle, const std::string& path) {
    Paused paused;
    HANDLE other = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    BY_HANDLE_FILE_INFORMATION a = {}, b = {};
    bool same = other != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &a) &&
                GetFileInformationByHandle(other, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    return same;
}

DWORD WINAPI FakeGetSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID* owner, PSID* group,
                             PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    if (!watch.on) return realGetSecurity(handle, type, info, owner, group, dacl, sacl, descriptor);
    ++watch.getCalls;
    watch.getHandle = handle;
    watch.getOnFolder = HandleIsOf(handle, watch.folder);
    watch.getType = type;
    watch.getInfo = info;
    watch.getAskedOwnerGroupSacl = owner || group || sacl;
    if (watch.fault == Fault::DaclUnreadable) return ERROR_ACCESS_DENIED;
    DWORD result;
    if (watch.oldDacl) {
        Paused paused;
        *descriptor = DescriptorWith(watch.oldDacl);
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
        result = ERROR_SUCCESS;
    } else {
        result = realGetSecurity(handle, type, info, owner, group, dacl, sacl, descriptor);
    }
    if (result == ERROR_SUCCESS) {
        Paused paused;
        watch.oldAces = AcesOf(*dacl);
        watch.handedOut.push_back(*descriptor);
    }
    return result;
}

DWORD WINAPI FakeSetEntries(ULONG count, PEXPLICIT_ACCESS_A entries, PACL old, PACL* made) {
    if (!watch.on) return realSetEntries(count, entries, old, made);
    ++watch.mergeCalls;
    Paused paused;
    if (watch.fault == Fault::MergeFails) return ERROR_INVALID_PARAMETER;
    DWORD result = realSetEntries(count, entries, old, made);
    if (result == ERROR_SUCCESS) watch.handedOut.push_back(*made);
    return result;
}

DWORD WINAPI FakeSetSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner, PSID group,
                             PACL dacl, PACL sacl) {
    if (!watch.on) return realSetSecurity(handle, type, info, owner, group, dacl, sacl);
    ++watch.setCalls;
    watch.setHandle = handle;
    watch.setOnFolder = HandleIsOf(handle, watch.folder);
    watch.setType = type;
    watch.setInfo = info;
    watch.setGaveOwnerGroupSacl = owner || group || sacl;
    {
        Paused paused;
        watch.written = AcesOf(dacl);
        if (dacl) watch.writtenBytes.assign(reinterpret_cast<const char*>(dacl), dacl->AclSize);
    }
    if (watch.fault == Fault::WriteFails) return watch.setResult = ERROR_ACCESS_DENIED;
    // Forwarded: the real call shows that the system accepts the list.
    return watch.setResult = realSetSecurity(handle, type, info, owner, group, dacl, sacl);
}

// Runs the stage for the installation in folder with every fake in place.
void RunGrant(InstallTarget& target, Fault fault, const ACL* oldDacl) {
    watch = Watch();
    watch.fault = fault;
    watch.oldDacl = oldDacl;
    watch.folder = std::string(target.workingPath, (size_t)target.folderLength) + "\\Modules";
    SWAP_IMPORT(loadSlot, LoadLibraryA, 4, FakeLoadLibrary);
    SWAP_IMPORT(procSlot, GetProcAddress, 8, FakeGetProcAddress);
    SWAP_IMPORT(freeLibrarySlot, FreeLibrary, 4, FakeFreeLibrary);
    SWAP_IMPORT(localFreeSlot, LocalFree, 4, FakeLocalFree);
    SWAP_IMPORT(getSlot, GetSecurityInfo, 32, FakeGetSecurity);
    SWAP_IMPORT(mergeSlot, SetEntriesInAclA, 16, FakeSetEntries);
    SWAP_IMPORT(setSlot, SetSecurityInfo, 28, FakeSetSecurity);
    realLoadLibrary = loadSlot.Original();
    realGetProcAddress = procSlot.Original();
    realFreeLibrary = freeLibrarySlot.Original();
    realLocalFree = localFreeSlot.Original();
    realGetSecurity = getSlot.Original();
    realSetEntries = mergeSlot.Original();
    realSetSecurity = setSlot.Original();
    watch.on = true;
    GrantModulesAccess(target);
    watch.on = false;
}

std::string SystemFolderPath(const char* name) {
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    REQUIRE((n > 0 && n < MAX_PATH));
    return std::string(folder, n) + "\\" + name;
}

bool SameText(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// Every block the stage was handed (descriptor, SID, new DACL) is freed once, and nothing else.
void CheckReleases() {
    std::vector<HLOCAL> handed = watch.handedOut, freed = watch.freed;
    std::sort(handed.begin(), handed.end());
    std::sort(freed.begin(), freed.end());
    CHECK_MESSAGE(freed == handed, freed.size(), " blocks freed, ", handed.size(), " handed out");
    CHECK(watch.freedLibraries == (watch.library ? 1 : 0));
    CHECK(watch.otherFreeLibrary == 0);
}

struct Installation {
    ScratchFolder sim;
    std::string modules;
    explicit Installation(const char* tag) : sim(tag), modules(sim.Make("Modules")) {}
};

}  // namespace

TEST_CASE("the grant hands the system the old list with exactly one inheritable Users write entry") {
    Installation inst("grant");
    std::string old = OldDaclBytes();
    const ACL* oldDacl = reinterpret_cast<const ACL*>(old.data());
    StageFixture stage(inst.sim.Path());
    AppendLog("earlier line\r\n");
    BoxHook hook;

    RunGrant(stage.target, Fault::None, oldDacl);

    // advapi32 from the system folder, by its full path; its entry point looked up there.
    REQUIRE(watch.loaded.size() == 1);
    CHECK(SameText(watch.loaded[0], SystemFolderPath("advapi32.dll")));
    CHECK(watch.lookedUp == std::vector<std::string>{"ConvertStringSidToSidA"});
    // The folder's DACL read and written through one handle on the folder itself, nothing else
    // asked for or given.
    CHECK(watch.getCalls == 1);
    CHECK(watch.getOnFolder);
    CHECK(watch.getType == SE_FILE_OBJECT);
    CHECK(watch.getInfo == DACL_SECURITY_INFORMATION);
    CHECK_FALSE(watch.getAskedOwnerGroupSacl);
    CHECK(watch.setCalls == 1);
    CHECK(watch.setOnFolder);
    CHECK(watch.setHandle == watch.getHandle);
    CHECK(watch.setType == SE_FILE_OBJECT);
    CHECK(watch.setInfo == DACL_SECURITY_INFORMATION);
    CHECK_FALSE(watch.setGaveOwnerGroupSacl);
    // The list written: the old entries of other SIDs, the read-only Users entry replaced by the
    // one write grant; and the system accepts it.
    CHECK(Sorted(watch.written) == GrantedOver(AcesOf(oldDacl)));
    CHECK(watch.setResult == ERROR_SUCCESS);
    CheckReleases();
    // No line, no box, no change of the target.
    CHECK_BYTES(StageFixture::Log(), "earlier line\r\n");
    CHECK(hook.Records().empty());
    CHECK(ReportExitCode() == 0);
    CHECK(stage.target.outcome == OutcomeNotPlaced);
}

TEST_CASE("a second grant over the first one's list still holds one Users entry") {
    Installation inst("grant-twice");
    std::string old = OldDaclBytes();
    StageFixture stage(inst.sim.Path());

    RunGrant(stage.target, Fault::None, reinterpret_cast<const ACL*>(old.data()));
    REQUIRE(watch.setCalls == 1);
    std::string first = watch.writtenBytes;
    std::vector<Ace> firstAces = watch.written;

    RunGrant(stage.target, Fault::None, reinterpret_cast<const ACL*>(first.data()));
    REQUIRE(watch.setCalls == 1);
    CHECK(Sorted(firstAces) == GrantedOver(AcesOf(reinterpret_cast<const ACL*>(old.data()))));
    CHECK(Sorted(watch.written) == Sorted(firstAces));
    CheckReleases();
    CHECK(StageFixture::Log().empty());
}

TEST_CASE("the grant over the list the system itself reports for the folder") {
    Installation inst("grant-real");
    StageFixture stage(inst.sim.Path());

    RunGrant(stage.target, Fault::None, nullptr);

    REQUIRE(watch.getCalls == 1);
    REQUIRE(watch.setCalls == 1);
    CHECK(Sorted(watch.written) == GrantedOver(watch.oldAces));
    CHECK(watch.setResult == ERROR_SUCCESS);
    CheckReleases();
    CHECK(StageFixture::Log().empty());
}

TEST_CASE("every failure writes nothing and releases what the stage holds") {
    struct Row { Fault fault; const char* name; };
    const Row rows[] = {
        {Fault::NoLibrary, "advapi32 cannot be loaded"},
        {Fault::NoEntryPoint, "ConvertStringSidToSidA is missing"},
        {Fault::DaclUnreadable, "the folder's DACL cannot be read"},
        {Fault::SidFails, "the Users SID cannot be made"},
        {Fault::MergeFails, "the merge fails"},
        {Fault::WriteFails, "the write fails"},
    };
    std::string old = OldDaclBytes();
    for (const Row& row : rows) {
        std::string name = row.name;
        CAPTURE(name);
        Installation inst("grant-fault");
        StageFixture stage(inst.sim.Path());
        AppendLog("earlier line\r\n");
        BoxHook hook;

        RunGrant(stage.target, row.fault, reinterpret_cast<const ACL*>(old.data()));

        if (row.fault == Fault::WriteFails) {
            CHECK(watch.setCalls == 1);
            CHECK(Sorted(watch.written) == GrantedOver(AcesOf(reinterpret_cast<const ACL*>(old.data()))));
        } else {
            CHECK(watch.setCalls == 0);
        }
        if (row.fault == Fault::NoLibrary) CHECK(watch.getCalls + watch.mergeCalls + watch.convertCalls == 0);
        if (row.fault == Fault::NoEntryPoint) CHECK(watch.getCalls + watch.mergeCalls == 0);
        if (row.fault == Fault::DaclUnreadable || row.fault == Fault::SidFails) CHECK(watch.mergeCalls == 0);
        CheckReleases();
        CHECK_BYTES(StageFixture::Log(), "earlier line\r\n");
        CHECK(hook.Records().empty());
        CHECK(ReportExitCode() == 0);
    }
}

TEST_CASE("no Modules folder: there is no folder to open, and nothing is read or written") {
    ScratchFolder sim("grant-no-modules");
    StageFixture stage(sim.Path());

    RunGrant(stage.target, Fault::None, nullptr);

    CHECK(watch.getCalls == 0);
    CHECK(watch.setCalls == 0);
    CheckReleases();
    CHECK_FALSE(PathExists(sim.Sub("Modules")));
    CHECK(StageFixture::Log().empty());
}
