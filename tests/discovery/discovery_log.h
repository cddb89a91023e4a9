// The lines that registry discovery writes, composed from the simulators' own registry entries
// (tests/support keeps them apart from the installer's table), for whole-log comparisons.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

// What the search of one row logs.
enum RowLog {
    Missing,      // neither root has it: search, fallback, not-found lines
    MachineFound, // read under HKLM, the path exists: search and found lines
    MachineGone,  // read under HKLM, the path does not exist: the search line alone
    UserFound,    // HKLM failed, read under HKCU, the path exists: search, fallback, found
    UserGone,     // HKLM failed, read under HKCU, the path does not exist: search and fallback
};

inline std::string SearchLine(int row) {
    const SimulatorKey& k = kSimulatorKeys[row];
    return std::string("Looking in registry for ") + k.label + " install path:\r\n     HKEY_LOCAL_MACHINE\\" + k.key +
           "\r\n     Parameter\"" + k.valueName + "\"\r\n";
}

inline std::string FallbackLine(int row) {
    const SimulatorKey& k = kSimulatorKeys[row];
    return std::string("Not there, so looking in:\r\n     HKEY_CURRENT_USER\\") + k.key + "\r\n     Parameter\"" +
           k.valueName + "\"\r\n";
}

inline std::string FoundLine(int row) {
    return std::string("... >>>  OK! FOUND ") + kSimulatorKeys[row].label + "!  <<< ...\r\n";
}

const char kNotFoundLine[] = "... NOT found! ...\r\n";

// The whole log of one discovery, rows 0 to 6; rows not named are Missing. Row 7 is never searched.
inline std::string DiscoveryLog(std::initializer_list<std::pair<int, RowLog>> named) {
    std::string log;
    for (int row = 0; row < kRegisteredSimulators; ++row) {
        RowLog what = Missing;
        for (const auto& n : named)
            if (n.first == row) what = n.second;
        log += SearchLine(row);
        if (what == MachineFound) log += FoundLine(row);
        if (what == Missing || what == UserFound || what == UserGone) log += FallbackLine(row);
        if (what == Missing) log += kNotFoundLine;
        if (what == UserFound) log += FoundLine(row);
    }
    return log;
}
