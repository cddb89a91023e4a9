// Everything the registry holds under the simulators' trees, as lines of text, so that a test
// states the whole of what a run left there.
#pragma once
#include <windows.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/robot/robot.h"
#include "tests/support/test_support.h"

namespace e2e_registry {

// The data as stored: read through the wide functions, which hand back the stored bytes as they
// are (the 8-bit ones convert strings and terminate them in the caller's buffer).
// UTF-16 data of ASCII characters is shown as those characters, a zero as \x00.
inline std::string ShowData(DWORD type, const BYTE* data, DWORD size) {
    std::string shown;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        for (DWORD i = 0; i + 1 < size; i += 2) {
            unsigned c = data[i] | (data[i + 1] << 8);
            if (c < 0x80) {
                shown += char(c);
            } else {
                char hex[16];
                snprintf(hex, sizeof(hex), "\\u%04X", c);
                shown += hex;
            }
        }
        if (size % 2) shown += "<odd byte>";
        return EscapeText(shown);
    }
    return EscapeText(std::string(reinterpret_cast<const char*>(data), size));
}

inline std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

inline void DumpKey(HKEY root, const std::string& rootName, const std::wstring& path,
                    std::vector<std::string>* lines) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    lines->push_back(rootName + "\\" + Narrow(path.c_str()));
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        BYTE data[2048];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, NULL, &type, data, &dataSize) != ERROR_SUCCESS) break;
        char head[32];
        snprintf(head, sizeof(head), "\" type %lu: ", static_cast<unsigned long>(type));
        lines->push_back("  \"" + Narrow(name) + head + ShowData(type, data, dataSize));
    }
    std::vector<std::wstring> subKeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key, i, name, &nameSize, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        subKeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::wstring& sub : subKeys) DumpKey(root, rootName, path + L"\\" + sub, lines);
}

}  // namespace e2e_registry

// The keys below "Flight Simulator" and "Combat Flight Simulator" under HKLM and HKCU, each
// followed by its values ("  \"<name>\" type <n>: <data as stored, escaped; a zero as \x00>").
inline std::vector<std::string> SimulatorRegistry() {
    std::vector<std::string> lines;
    std::wstring games;
    for (const char* c = kSimulatorKeysRoot; *c; ++c) games += wchar_t(*c);
    const std::wstring trees[] = {games + L"\\Flight Simulator", games + L"\\Combat Flight Simulator"};
    for (const std::wstring& tree : trees) e2e_registry::DumpKey(HKEY_LOCAL_MACHINE, "HKLM", tree, &lines);
    for (const std::wstring& tree : trees) e2e_registry::DumpKey(HKEY_CURRENT_USER, "HKCU", tree, &lines);
    return lines;
}

// The lines SimulatorRegistry gives for one REG_SZ value stored with its terminating zero, the
// key's parent "Flight Simulator" or "Combat Flight Simulator" included.
inline std::vector<std::string> RegisteredString(const char* rootName, int row, const std::string& folder) {
    const SimulatorKey& k = kSimulatorKeys[row];
    std::string key = k.key;
    std::string parent = key.substr(0, key.rfind('\\'));
    return {std::string(rootName) + "\\" + parent, std::string(rootName) + "\\" + key,
            std::string("  \"") + k.valueName + "\" type 1: " + EscapeText(folder + '\0')};
}
