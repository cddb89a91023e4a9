/*
 * Rebuilds the shared working path as the target's folder followed by a tail, first cutting off
 * whatever an earlier stage appended.
 */
#include "install/install_target.h"

#include "base/path.h"

bool BuildTargetPath(InstallTarget& target, const char* tail) {
    target.workingPath[target.folderLength] = '\0';
    return JoinPath(target.workingPath, target.workingPath, target.folderLength, tail);
}
