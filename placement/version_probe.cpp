#include <string.h>

#include "install/install_log.h"
#include "base/owned.h"
#include "base/system_library.h"
#include "placement/placement.h"
#include "zeptal_config.h"

namespace {

constexpr PackedVersion PackInstallerVersion() {
    char copy[7] = {};
    return PackVersionText(ZEPTAL_INSTALLER_VERSION, copy);
}

enum { kVersionBufferSize = 16384 };

bool StartsWithProductWord(const char* text) {
    static const char kWord[] = "ZEPTAL";
    for (int i = 0; i < 6; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if (c != kWord[i]) return false;   // also ends at a shorter text's zero byte
    }
    return true;
}

// A string value that lies within the bytes read, its zero byte included.
bool TextWithin(const void* value, const char* buffer, size_t size) {
    const char* text = static_cast<const char*>(value);
    return text >= buffer && text < buffer + size && memchr(text, 0, (size_t)(buffer + size - text)) != NULL;
}

}  // namespace

const PackedVersion installerPackedVersion = PackInstallerVersion();

PackedVersion ProbeModuleVersion(const char* modulePath) {
    LogLine("Checking if there's already a version of ZEPTAL installed in:\r\n       %s\r\n", modulePath);

    OwnedLibrary version(LoadSystemLibrary("version.dll"));
    auto getInfo = ProcAs<decltype(&GetFileVersionInfoA)>(version.h, "GetFileVersionInfoA");
    auto query = ProcAs<decltype(&VerQueryValueA)>(version.h, "VerQueryValueA");

    // The system keeps its 8-bit copies of the string values behind the version information, in up
    // to the same size again: room for them, although only 16,384 bytes are read.
    static char buffer[2 * kVersionBufferSize + 4];
    // Version information larger than what is read would be read only in part: no valid version.
    if (getInfo && query && getInfo(modulePath, 0, kVersionBufferSize, buffer) &&
        *reinterpret_cast<const WORD*>(buffer) <= kVersionBufferSize) {
        void* translation = NULL;
        UINT translationLength = 0;
        if (query(buffer, "\\VarFileInfo\\Translation", &translation, &translationLength) && translationLength >= 4 &&
            static_cast<char*>(translation) >= buffer &&
            static_cast<char*>(translation) + translationLength <= buffer + sizeof buffer) {
            const WORD* pairs = static_cast<const WORD*>(translation);
            for (UINT i = 0; i < translationLength / 4; ++i) {
                char name[256];
                void* value = NULL;
                UINT valueLength = 0;
                wsprintfA(name, "\\StringFileInfo\\%04x%04x\\OriginalFilename", pairs[2 * i], pairs[2 * i + 1]);
                if (!query(buffer, name, &value, &valueLength) || !TextWithin(value, buffer, sizeof buffer)) continue;
                if (!StartsWithProductWord(static_cast<const char*>(value))) continue;

                wsprintfA(name, "\\StringFileInfo\\%04x%04x\\ProductVersion", pairs[2 * i], pairs[2 * i + 1]);
                if (!query(buffer, name, &value, &valueLength) || !TextWithin(value, buffer, sizeof buffer)) break;
                char copy[7];
                PackedVersion packed = PackVersionText(static_cast<const char*>(value), copy);
                LogLine("... Version %s found.\r\n", copy);
                return packed;
            }
        }
    }
    LogLine("... No previous valid version found.\r\n");
    return 0;
}
