#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/system_library.h"
#include "placement/placement.h"

// Gives the built-in Users group write access to <folder>\Modules, inherited by every sub-folder
// and file, merged into the folder's access list. Any failure leaves the list as it was.
void GrantModulesAccess(InstallTarget& target) {
    OwnedLibrary advapi(LoadSystemLibrary("advapi32.dll"));
    auto convertSid = ProcAs<decltype(&ConvertStringSidToSidA)>(advapi.h, "ConvertStringSidToSidA");
    if (!convertSid) return;

    char path[MAX_PATH];
    if (!JoinPath(path, target.workingPath, target.folderLength, "\\Modules")) return;

    PACL oldDacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &oldDacl, NULL,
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
    SetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, newDacl, NULL);
}
