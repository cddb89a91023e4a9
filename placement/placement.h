// Module and document placement: the version probe, the module, the documents and the access
// grant on Modules.
#pragma once
#include <windows.h>

#include "base/payload.h"
#include "install/install_target.h"

typedef unsigned long PackedVersion;

// Packs a product version text so that versions order by unsigned comparison: the low 4 bits of
// characters 1, 3, 4 and 5 from the top down, and a small letter as character 6 as 1 to 26 in the
// lowest bits. Character 2 is never read; a character 5 that is no digit becomes '0' and ends the
// text. copy receives the first six characters as logged.
constexpr PackedVersion PackVersionText(const char* text, char* copy) {
    int n = 0;
    for (; n < 6 && text[n] != '\0'; ++n) copy[n] = text[n];
    for (; n < 7; ++n) copy[n] = '\0';
    if (copy[4] < '0' || copy[4] > '9') {
        copy[4] = '0';
        copy[5] = '\0';
    }
    PackedVersion value = (PackedVersion)(copy[0] & 0xF) << 28 | (PackedVersion)(copy[2] & 0xF) << 24 |
                          (PackedVersion)(copy[3] & 0xF) << 20 | (PackedVersion)(copy[4] & 0xF) << 16;
    if (copy[5] >= 'a' && copy[5] <= 'z') value += (PackedVersion)(copy[5] - 0x60);
    return value;
}

PackedVersion ProbeModuleVersion(const char* modulePath);
extern const PackedVersion installerPackedVersion;   // PackedVersion of installerVersion

enum class PlacementResult { Placed, KeptLater, Failed };
PlacementResult PlaceModule(InstallTarget& target);

void InstallDocuments(InstallTarget& target);
void GrantModulesAccess(InstallTarget& target);
