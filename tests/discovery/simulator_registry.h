// The simulators' registry entries of one test: every simulator key under HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER removed when the test starts and when it ends (with the privilege probe's
// vendor key), and the "Microsoft Games" key above them removed too when the test made it, so
// that the prefix holds afterwards what it held before.
#pragma once
#include <windows.h>

#include "tests/support/test_support.h"

class SimulatorRegistry {
public:
    SimulatorRegistry() {
        for (int i = 0; i < 2; ++i) had_[i] = RegistryKeyExists(Root(i), kSimulatorKeysRoot);
        CleanRegistry::Clean();
    }
    ~SimulatorRegistry() {
        CleanRegistry::Clean();
        // Only when it is empty: a key with sub-keys is not deleted by RegDeleteKeyA.
        for (int i = 0; i < 2; ++i)
            if (!had_[i]) RegDeleteKeyA(Root(i), kSimulatorKeysRoot);
    }
    SimulatorRegistry(const SimulatorRegistry&) = delete;
    SimulatorRegistry& operator=(const SimulatorRegistry&) = delete;

private:
    static HKEY Root(int i) { return i == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
    bool had_[2];
};
