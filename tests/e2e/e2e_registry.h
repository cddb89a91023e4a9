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

inline void DumpKey(HKEY root, const std::string& rootName, const std::string& path, std::vector<std::string>* lines) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    lines->push_back(rootName + "\\" + path);
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof(name);
        BYTE data[1024];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, NULL, &type, data, &dataSize) != ERROR_SUCCESS) break;
        char head[32];
        snprintf(head, sizeof(head), "\" type %lu: ", static_cast<unsigned long>(type));
        lines->push_back("  \"" + std::string(name, nameSize) + head +
                         EscapeText(std::string(reinterpret_cast<const char*>(data), dataSize)));
    }
    std::vector<std::string> subKeys;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &nameSize, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        subKeys.push_back(std::string(name, nameSize));
    }
    RegCloseKey(key);
    for (const std::string& sub : subKeys) DumpKey(root, rootName, path + "\\" + sub, lines);
}

}  // namespace e2e_registry

// The keys below "Flight Simulator" and "Combat Flight Simulator" under HKLM and HKCU, each
// followed by its values ("  \"<name>\" type <n>: <data, escaped, terminating zero as \x00>").
inline std::vector<std::string> SimulatorRegistry() {
    std::vector<std::string> lines;
    const std::string trees[] = {std::string(kSimulatorKeysRoot) + "\\Flight Simulator",
                                 std::string(kSimulatorKeysRoot) + "\\Combat Flight Simulator"};
    for (const std::string& tree : trees) e2e_registry::DumpKey(HKEY_LOCAL_MACHINE, "HKLM", tree, &lines);
    for (const std::string& tree : trees) e2e_registry::DumpKey(HKEY_CURRENT_USER, "HKCU", tree, &lines);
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
