// The module's own security descriptor where Users may write Modules (Windows 6 and later): set on
// the new file through its handle before it takes the module's name, protected, and writable by
// nobody but Administrators and SYSTEM. Wine keeps no descriptor on a file, so the descriptor is
// seen where it is handed to the system.
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include <map>

#include "tests/placement/safety_fixture.h"
#include "tests/support/box_hook.h"
#include "tests/support/import_slot.h"

namespace {

using namespace expected;

// Volume serial and file index together identify one file whatever path reaches it, so the test
// can tell whether the handle the stage secured is the file that ends up bearing the module's
// name.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId& o) const { return volume == o.volume && high == o.high && low == o.low; }
};

FileId IdOf(HANDLE file) {
    FileId id;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(file, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.high = info.nFileIndexHigh;
        id.low = info.nFileIndexLow;
    }
    return id;
}

// Read-attributes access with full sharing lets this open succeed while other handles hold the
// file; backup semantics lets it open a folder too.
FileId IdOf(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    FileId id = IdOf(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return id;
}

struct Ace {
    BYTE type, flags;
    DWORD mask;
};

// What one SetSecurityInfo call on a file was handed.
struct Handed {
    SECURITY_INFORMATION what = 0;
    std::map<std::string, Ace> aces;   // by the trustee's SID
    // Counted apart from the map, which keeps one entry per SID, so a second entry for one SID or
    // any extra entry still shows in the count.
    int aceCount = 0;
    FileId file;
    std::string moduleBytesThen;       // what the module's name held at that moment
};

// Shared with RecordSecurity, which has SetSecurityInfo's signature and no other way to reach the
// test; Installation resets them for each case.
std::vector<Handed> handed;
std::string watchedModule;
DWORD answer = ERROR_SUCCESS;
decltype(&SetSecurityInfo) realSetSecurityInfo;

// Records only calls on a file object whose handle is not a folder, so grants on Modules pass
// through unseen. When answer is not success it is returned after recording without calling the
// real function, so no descriptor is applied.
DWORD WINAPI RecordSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group,
                            PACL dacl, PACL sacl) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (type == SE_FILE_OBJECT && GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Handed h;
        h.what = what;
        h.file = IdOf(handle);
        // Old bytes at the module's name at this moment show that the descriptor was set before
        // the new file took that name.
        h.moduleBytesThen = ReadFileBytes(watchedModule);
        for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            if (!GetAce(dacl, i, &raw)) continue;
            // Read as an access-allowed ACE for its header, mask and SID; the type is kept so the
            // test can reject any other kind.
            const ACCESS_ALLOWED_ACE* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
            char* sid = nullptr;
            if (!ConvertSidToStringSidA((PSID)&ace->SidStart, &sid)) continue;
            h.aces[sid] = Ace{ace->Header.AceType, ace->Header.AceFlags, ace->Mask};
            LocalFree(sid);
            ++h.aceCount;
        }
        handed.push_back(h);
        if (answer != ERROR_SUCCESS) return answer;
    }
    return realSetSecurityInfo(handle, type, what, owner, group, dacl, sacl);
}

// The running user's SID as text, so the test can check that this user got no entry of its own;
// REQUIRE fails the case if the token's user does not fit the 256-byte buffer.
std::string CurrentUserSid() {
    HANDLE token = NULL;
    REQUIRE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    REQUIRE(ok);
    char* sid = nullptr;
    REQUIRE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid));
    std::string text = sid;
    LocalFree(sid);
    return text;
}

struct Installation {
    ScratchFolder sim;
    std::string modules, module, oldModule;
    // Puts an older module fixture at the module's name and clears the shared record and answer,
    // so each case starts with no recorded calls and with real results.
    explicit Installation(const char* tag) : sim(tag), modules(sim.Make("Modules")), module(modules + "\\ZEPTAL.DLL") {
        oldModule = ReadFileBytes(VersionFixture("pv-3_98"));
        REQUIRE(!oldModule.empty());
        PutStale(module, oldModule);
        watchedModule = module;
        handed.clear();
        answer = ERROR_SUCCESS;
    }
};

}  // namespace

TEST_CASE("Windows 6 and later: the new module is protected before it takes its name") {
    Installation inst("module-security");
    StageFixture stage(inst.sim.Path());
    REQUIRE(stage.target.isWindows6OrLater);
    {
        SWAP_IMPORT(fault, SetSecurityInfo, 28, RecordSecurity);
        realSetSecurityInfo = fault.Original();
        CHECK(PlaceModule(stage.target) == PlacementResult::Placed);
    }
    CheckPayloadFile(inst.module, PayloadFile("ZEPTAL.DLL"));
    // One recorded call: the module's descriptor is set once, on one file.
    REQUIRE(handed.size() == 1);
    const Handed& h = handed[0];
    // On the very file that now bears the module's name, while the old module still bore it.
    CHECK(h.file == IdOf(inst.module));
    CHECK(h.moduleBytesThen == inst.oldModule);
    CHECK((h.what & DACL_SECURITY_INFORMATION));
    CHECK((h.what & PROTECTED_DACL_SECURITY_INFORMATION));
    // Only the DACL is handed over, marked protected so nothing is inherited from Modules; owner,
    // group and SACL are not part of the call.
    CHECK_FALSE((h.what & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION)));

    // Administrators and SYSTEM: full control; Users: read and run; nobody else at all.
    CHECK(h.aceCount == 3);
    for (const auto& entry : h.aces) {
        CAPTURE(entry.first);
        CHECK(entry.second.type == ACCESS_ALLOWED_ACE_TYPE);
        CHECK(entry.second.flags == 0);
    }
    REQUIRE(h.aces.count("S-1-5-32-544"));
    REQUIRE(h.aces.count("S-1-5-18"));
    REQUIRE(h.aces.count("S-1-5-32-545"));
    CHECK(h.aces.at("S-1-5-32-544").mask == FILE_ALL_ACCESS);
    CHECK(h.aces.at("S-1-5-18").mask == FILE_ALL_ACCESS);
    const DWORD users = h.aces.at("S-1-5-32-545").mask;
    CHECK((users & (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)) == (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));
    // Every right that would let Users change, delete or re-permission the file, including the
    // generic and maximum-allowed bits, must be absent from their mask.
    const DWORD changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                           WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
    CHECK((users & changing) == 0);
    // None of these other SIDs, and not the running user, may have an entry.
    for (const char* other : {"S-1-5-11", "S-1-1-0", "S-1-3-0", "S-1-3-4"}) CHECK_FALSE(h.aces.count(other));
    CHECK_FALSE(h.aces.count(CurrentUserSid()));
}

// RecordSecurity records the call and then refuses it; the stage must fail with that code, keep
// the old module's bytes and leave no entry but the module in Modules.
TEST_CASE("the descriptor refused: the placement failure, and the old module stays whole") {
    Installation inst("module-security-refused");
    Snapshot old(inst.module);
    StageFixture stage(inst.sim.Path());
    BoxHook hook("ok");
    answer = ERROR_ACCESS_DENIED;
    {
        SWAP_IMPORT(fault, SetSecurityInfo, 28, RecordSecurity);
        realSetSecurityInfo = fault.Original();
        CHECK(PlaceModule(stage.target) == PlacementResult::Failed);
    }
    CHECK(handed.size() == 1);
    CHECK_BYTES(StageFixture::Log(), Probe(inst.sim.Path(), "3.980") + PlaceFailed(inst.sim.Path(), ERROR_ACCESS_DENIED));
    CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_ACCESS_DENIED)});
    CHECK(ReportExitCode() == 6);
    old.CheckUnchanged();
    CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"ZEPTAL.DLL"});
}

TEST_CASE("Windows 5: no Users grant, and no descriptor of its own for the module") {
    Installation inst("module-security-xp");
    StageFixture stage(inst.sim.Path());
    // The flag is cleared on the target alone, so the Windows 5 path runs whatever the platform;
    // it must set no descriptor on the module.
    stage.target.isWindows6OrLater = false;
    {
        SWAP_IMPORT(fault, SetSecurityInfo, 28, RecordSecurity);
        realSetSecurityInfo = fault.Original();
        CHECK(PlaceModule(stage.target) == PlacementResult::Placed);
    }
    CHECK(handed.empty());
    CheckPayloadFile(inst.module, PayloadFile("ZEPTAL.DLL"));
}

TEST_CASE("a later module kept in place: nothing set on it") {
    Installation inst("module-security-kept");
    // A later module fixture replaces the older one, so the stage keeps it and must make no call
    // on it.
    PutStale(inst.module, ReadFileBytes(VersionFixture("pv-9_999")));
    Snapshot kept(inst.module);
    StageFixture stage(inst.sim.Path());
    BoxHook hook("ok");
    {
        SWAP_IMPORT(fault, SetSecurityInfo, 28, RecordSecurity);
        realSetSecurityInfo = fault.Original();
        CHECK(PlaceModule(stage.target) == PlacementResult::KeptLater);
    }
    CHECK(handed.empty());
    kept.CheckUnchanged();
}
