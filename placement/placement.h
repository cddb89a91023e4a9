#pragma once
#include <windows.h>
#include "install/install_run.h"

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

enum PlacementResult { Placed, KeptLater, Failed };
PlacementResult PlaceModule(InstallTarget& target);

struct PayloadEntry {
    int resourceId;
    const char* resourceType;
    const char* fileName;
};
extern const PayloadEntry PayloadTable[];
enum { kRootFixResourceId = 120, kModuleResourceId = 105 };
extern const char kModuleResourceType[];   // "ZEPTALDLL"

void InstallDocuments(InstallTarget& target);
void GrantModulesAccess(InstallTarget& target);

// A payload resource of the executable: pointer and size, or ok == false when missing.
struct Payload { const void* data; DWORD size; HGLOBAL loaded; bool ok; DWORD error; };
Payload LoadPayload(int id, const char* type);

// Attributes as found (INVALID_FILE_ATTRIBUTES when absent); read-only and hidden cleared.
DWORD ClearReadOnlyHidden(const char* path);
