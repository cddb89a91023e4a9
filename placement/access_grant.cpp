#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/system_library.h"
#include "base/whole_file.h"
#include "placement/placement.h"

// Gives the built-in Users group write access to <folder>\Modules, inherited by every sub-folder
// and file, merged into the folder's access list. Any failure leaves the list as it was. The list
// is read and written through one handle on the folder itself, opened without following a link:
// a Modules that is a link gets nothing, and the grant cannot land on a folder put in its place
// after the check.
void GrantModulesAccess(InstallTarget& target) {
    OwnedLibrary advapi(LoadSystemLibrary("advapi32.dll"));
    auto convertSid = ProcAs<decltype(&ConvertStringSidToSidA)>(advapi.h, "ConvertStringSidToSidA");
    if (!convertSid) return;

    char path[MAX_PATH];
    if (!JoinPath(path, target.workingPath, target.folderLength, "\\Modules")) return;
    OwnedHandle folder;
    if (OpenRealFolder(path, READ_CONTROL | WRITE_DAC, &folder.h) != 0) return;

    PACL oldDacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetSecurityInfo(folder.h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &oldDacl, NULL,
                        &descriptor) != ERROR_SUCCESS)
        return;
    OwnedLocal ownedDescriptor(descriptor);

    PSID users = NULL;
    if (!convertSid("S-1-5-32-545", &users)) return;
    OwnedLocal ownedSid(users);
    advapi.Close();

    EXPLICIT_ACCESS_A entry = {};
    entry.grfAccessPermissions = GENERIC_WRITE;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.pMultipleTrustee = NULL;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entry.Trustee.ptstrName = static_cast<LPSTR>(users);

    PACL newDacl = NULL;
    if (SetEntriesInAclA(1, &entry, oldDacl, &newDacl) != ERROR_SUCCESS) return;
    OwnedLocal ownedDacl(newDacl);
    // The system passes the inheritable entry on to what Modules already holds; the module itself
    // keeps its own protected list.
    SetSecurityInfo(folder.h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, newDacl, NULL);
}
