#include "base/payload.h"

#include "base/process_flags.h"
#include "zeptal_payload_table.h"

const PayloadEntry PayloadTable[] = {
#define ZEPTAL_PAYLOAD_ROW(id, type, fileName) {id, type, fileName},
    ZEPTAL_PAYLOAD_ROWS
#undef ZEPTAL_PAYLOAD_ROW
    {0, NULL, NULL},
};

const char kModuleResourceType[] = ZEPTAL_MODULE_RESOURCE_TYPE;
const char kRootFixResourceType[] = "GLOBALSIGN";
const char kRootFixFileName[] = "GlobalSign Root.exe";
static_assert(ZEPTAL_MODULE_RESOURCE_ID == kModuleResourceId, "the module's resource id");

Payload LoadPayload(int id, const char* type) {
    Payload payload = {};
    HRSRC info = FindResourceA(appInstance, MAKEINTRESOURCEA(id), type);
    if (!info) {
        payload.error = GetLastError();
        return payload;
    }
    payload.loaded = LoadResource(appInstance, info);
    payload.data = LockResource(payload.loaded);
    payload.size = SizeofResource(appInstance, info);
    payload.ok = payload.data != NULL;
    if (!payload.ok) payload.error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return payload;
}
