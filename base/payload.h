// The payload blobs that the executable carries as resources.
#pragma once
#include <windows.h>

// A payload's bytes, straight from the loaded resource and valid for the life of the process;
// ok false (with the lookup's error code) when the executable does not carry it.
struct Payload {
    const void* data;
    DWORD size;
    HGLOBAL loaded;
    bool ok;
    DWORD error;
};
Payload LoadPayload(int id, const char* type);

// One row of the payload table: a file written into every installation.
struct PayloadEntry {
    int resourceId;
    const char* resourceType;
    const char* fileName;
};
// In table order, closed by a row with resourceId 0. Generated from the build's one payload table.
extern const PayloadEntry PayloadTable[];

enum { kModuleResourceId = 105, kRootFixResourceId = 120 };
extern const char kModuleResourceType[];    // "ZEPTALDLL"
extern const char kRootFixResourceType[];   // "GLOBALSIGN"
extern const char kRootFixFileName[];       // "GlobalSign Root.exe"
