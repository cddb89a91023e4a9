// Registry discovery against the prefix's real registry: the simulators' keys under
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are made per test (and removed before and after it),
// the folders they name live in a scratch folder on C:. The log of each search is compared whole.
#include <string.h>

#include <string>

#include "discovery/simulator_table.h"
#include "install/install_log.h"
#include "tests/discovery/discovery_log.h"
#include "tests/discovery/simulator_registry.h"
#include "tests/support/import_slot.h"
#include "tests/support/zeptal_doctest.h"

namespace {

std::string ExpectedLog(std::initializer_list<std::pair<int, RowLog>> named) { return DiscoveryLog(named); }

struct Discovery {
    std::string log;
    unsigned mask = 0;
    char slots[8][MAX_PATH];
    std::string Slot(int row) const { return std::string(slots[row], strnlen(slots[row], MAX_PATH)); }
    bool SlotTerminated(int row) const { return memchr(slots[row], 0, MAX_PATH) != nullptr; }
};

// FindSimulators on an empty log, with slots full of a filler byte, so that an unterminated
// slot shows.
Discovery Discover() {
    ResetInstallLog();
    Discovery d;
    memset(d.slots, '#', sizeof d.slots);
    FindSimulators(d.slots, &d.mask);
    d.log.assign(installLog.text, installLog.length);
    CHECK(installLog.text[installLog.length] == '\0');
    return d;
}

// REG_SZ data without the terminating zero. RegSetValueExA counts a zero byte that follows the
// given data as the string's terminator and stores it too (Windows NT does, and Wine with it), so
// the data is handed over with a byte other than zero after it.
bool SetUnterminated(HKEY root, int row, const std::string& text) {
    HKEY key = NULL;
    if (RegCreateKeyExA(root, kSimulatorKeys[row].key, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;
    std::string guarded = text + "!";
    LONG r = RegSetValueExA(key, kSimulatorKeys[row].valueName, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(guarded.data()), static_cast<DWORD>(text.size()));
    RegCloseKey(key);
    // Read back: stored as given, without a zero.
    DWORD type = 0;
    std::string stored;
    return r == ERROR_SUCCESS &&
           ReadRegistryValue(root, kSimulatorKeys[row].key, kSimulatorKeys[row].valueName, &type, &stored) ==
               ERROR_SUCCESS &&
           stored == text;
}

// A path of exactly `length` characters that exists, as a file below the scratch folder (a folder
// path stops at 247 characters).
std::string ExistingPathOfLength(const ScratchFolder& scratch, size_t length) {
    std::string folder = scratch.Make(std::string(100, 'd') + "\\" + std::string(90, 'e'));
    REQUIRE(folder.size() + 2 < length);
    std::string path = folder + "\\" + std::string(length - folder.size() - 1, 'f');
    REQUIRE(path.size() == length);
    REQUIRE(WriteFileBytes(path, "x"));
    return path;
}

}  // namespace

TEST_CASE("nothing registered: every row logs its search, fallback and not-found lines; row 7 none") {
    SimulatorRegistry registry;
    Discovery d = Discover();
    CHECK_BYTES(d.log, ExpectedLog({}));
    CHECK(d.mask == 0u);
}

TEST_CASE("every row found under either root: its key and value name, its label, its bit") {
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (HKEY root : roots) {
        CAPTURE(root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU");
        SimulatorRegistry registry;
        ScratchFolder scratch("disc-all");
        std::string folders[kRegisteredSimulators];
        for (int row = 0; row < kRegisteredSimulators; ++row) {
            folders[row] = scratch.Make("sim" + std::to_string(row));
            REQUIRE(RegisterSimulator(root, row, folders[row]));
        }

        Discovery d = Discover();

        RowLog how = root == HKEY_LOCAL_MACHINE ? MachineFound : UserFound;
        CHECK_BYTES(d.log, ExpectedLog({{0, how}, {1, how}, {2, how}, {3, how}, {4, how}, {5, how}, {6, how}}));
        CHECK(d.mask == 0x7Fu);
        for (int row = 0; row < kRegisteredSimulators; ++row) {
            CAPTURE(row);
            CHECK(d.Slot(row) == folders[row]);
        }
    }
}

TEST_CASE("FS9 registered only under HKEY_CURRENT_USER: search, fallback and found line; bit 1") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-hkcu");
    std::string fs9 = scratch.Make("Games\\FS2004");
    REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 1, fs9));

    Discovery d = Discover();

    CHECK_BYTES(d.log, ExpectedLog({{1, UserFound}}));
    CHECK(d.mask == 2u);
    CHECK(d.Slot(1) == fs9);
}

TEST_CASE("a value under HKEY_LOCAL_MACHINE ends the row: HKEY_CURRENT_USER is not consulted") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-hklm-first");
    std::string machine = scratch.Make("machine");
    std::string user = scratch.Make("user");

    SUBCASE("HKLM names a folder that was deleted: the search line alone, the row not selected") {
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 2, scratch.Sub("deleted")));
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 2, user));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{2, MachineGone}}));
        CHECK(d.mask == 0u);
    }
    SUBCASE("both name existing folders: HKLM's is taken") {
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 2, machine));
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 2, user));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{2, MachineFound}}));
        CHECK(d.mask == 4u);
        CHECK(d.Slot(2) == machine);
    }
}

TEST_CASE("a key without its value counts as missing in that root") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-novalue");
    std::string fs7 = scratch.Make("FS7");
    // The FS7 key holds "EXE Path" (the value name of other rows), not "path".
    REQUIRE(SetRegistryString(HKEY_LOCAL_MACHINE, kSimulatorKeys[3].key, "EXE Path", fs7));

    SUBCASE("HKCU has the value: the row goes on to it as if the HKLM key were missing") {
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 3, fs7));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{3, UserFound}}));
        CHECK(d.mask == 8u);
        CHECK(d.Slot(3) == fs7);
    }
    SUBCASE("HKCU's key lacks it too: not found") {
        REQUIRE(SetRegistryString(HKEY_CURRENT_USER, kSimulatorKeys[3].key, "EXE Path", fs7));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({}));
        CHECK(d.mask == 0u);
    }
    SUBCASE("HKCU names a folder that does not exist: search and fallback lines, nothing more") {
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 3, scratch.Sub("gone")));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{3, UserGone}}));
        CHECK(d.mask == 0u);
    }
}

TEST_CASE("the 260-byte slot: 259 characters with their zero fit, 260 do not") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-long");
    std::string user = scratch.Make("user");
    std::string fits = ExistingPathOfLength(scratch, 259);

    SUBCASE("259 characters under HKLM, naming an existing file: selected") {
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fits));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{0, MachineFound}}));
        CHECK(d.mask == 1u);
        CHECK(d.Slot(0) == fits);
    }
    SUBCASE("260 characters under HKLM: the read fails and the row goes on to HKCU") {
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fits + "f"));
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 0, user));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{0, UserFound}}));
        CHECK(d.mask == 1u);
        CHECK(d.Slot(0) == user);
    }
    SUBCASE("260 characters under HKCU as well: not found") {
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fits + "f"));
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 0, fits + "ff"));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({}));
        CHECK(d.mask == 0u);
    }
}

TEST_CASE("a value stored without its terminating zero is terminated inside the slot") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-nozero");
    std::string folder = scratch.Make("Combat Flight Simulator 2");
    std::string user = scratch.Make("user");

    SUBCASE("a short text: selected, the slot holds exactly the text") {
        REQUIRE(SetUnterminated(HKEY_LOCAL_MACHINE, 5, folder));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{5, MachineFound}}));
        CHECK(d.mask == 32u);
        CHECK(d.SlotTerminated(5));
        CHECK(d.Slot(5) == folder);
    }
    SUBCASE("259 bytes without a zero still fit: terminated in the slot's last byte") {
        std::string fits = ExistingPathOfLength(scratch, 259);
        REQUIRE(SetUnterminated(HKEY_LOCAL_MACHINE, 5, fits));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{5, MachineFound}}));
        CHECK(d.mask == 32u);
        CHECK(d.Slot(5) == fits);
    }
    SUBCASE("exactly 260 bytes without a zero fill the slot: a failed read, on to HKCU") {
        REQUIRE(SetUnterminated(HKEY_LOCAL_MACHINE, 5, std::string(260, 'C')));
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 5, user));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{5, UserFound}}));
        CHECK(d.mask == 32u);
        CHECK(d.Slot(5) == user);
    }
    SUBCASE("exactly 260 bytes without a zero in both roots: not found, and no slot left unterminated") {
        REQUIRE(SetUnterminated(HKEY_LOCAL_MACHINE, 5, std::string(260, 'C')));
        REQUIRE(SetUnterminated(HKEY_CURRENT_USER, 5, std::string(260, 'D')));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({}));
        CHECK(d.mask == 0u);
    }
}

TEST_CASE("the value's data are taken as they stand: type not examined, nothing expanded") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-types");
    std::string folder = scratch.Make("FS6.1");
    const std::string withZero(folder.c_str(), folder.size() + 1);

    struct TypeCase { const char* name; DWORD type; std::string data; RowLog log; };
    const TypeCase cases[] = {
        {"REG_EXPAND_SZ naming the folder", REG_EXPAND_SZ, withZero, MachineFound},
        {"REG_BINARY holding the folder text", REG_BINARY, withZero, MachineFound},
        // Not expanded: the literal text names nothing.
        {"REG_EXPAND_SZ with an environment reference", REG_EXPAND_SZ,
         std::string("%SystemDrive%") + folder.substr(2) + std::string(1, '\0'), MachineGone},
    };
    for (const TypeCase& c : cases) {
        CAPTURE(c.name);
        SimulatorRegistry clean;
        REQUIRE(SetRegistryValue(HKEY_LOCAL_MACHINE, kSimulatorKeys[4].key, kSimulatorKeys[4].valueName, c.type, c.data));
        Discovery d = Discover();
        CHECK_BYTES(d.log, ExpectedLog({{4, c.log}}));
        CHECK(d.mask == (c.log == MachineFound ? 16u : 0u));
        if (c.log == MachineFound) CHECK(d.Slot(4) == folder);
    }
}

TEST_CASE("a value naming a file selects the row; two rows with the same folder are both selected") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-file");
    std::string exe = scratch.Sub("FLTSIM.EXE");
    REQUIRE(WriteFileBytes(exe, "MZ"));
    std::string shared = scratch.Make("FS2004");
    std::string trailing = scratch.Make("CFS2") + "\\";
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 2, exe));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, shared));
    REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 1, shared));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 5, trailing));

    Discovery d = Discover();

    CHECK_BYTES(d.log, ExpectedLog({{0, MachineFound}, {1, UserFound}, {2, MachineFound}, {5, MachineFound}}));
    CHECK(d.mask == (1u | 2u | 4u | 32u));
    CHECK(d.Slot(0) == shared);
    CHECK(d.Slot(1) == shared);
    CHECK(d.Slot(2) == exe);
    CHECK(d.Slot(5) == trailing);   // discovery keeps a trailing backslash; the driver removes it
}

namespace {

// Every key handle that discovery opens is closed exactly once.
struct KeyLedger {
    std::vector<HKEY> open;
    int opened = 0;
    int closedTwiceOrUnknown = 0;
};
KeyLedger* ledger = nullptr;
decltype(&RegOpenKeyExA) realOpen = nullptr;
decltype(&RegCloseKey) realClose = nullptr;

LONG WINAPI CountingOpen(HKEY root, LPCSTR name, DWORD options, REGSAM access, PHKEY result) {
    LONG r = realOpen(root, name, options, access, result);
    if (ledger && r == ERROR_SUCCESS) {
        ledger->open.push_back(*result);
        ++ledger->opened;
    }
    return r;
}

LONG WINAPI CountingClose(HKEY key) {
    if (ledger) {
        bool known = false;
        for (size_t i = 0; i < ledger->open.size(); ++i)
            if (ledger->open[i] == key) {
                ledger->open.erase(ledger->open.begin() + i);
                known = true;
                break;
            }
        if (!known) ++ledger->closedTwiceOrUnknown;
    }
    return realClose(key);
}

}  // namespace

TEST_CASE("every key handle opened by discovery is closed exactly once") {
    SimulatorRegistry registry;
    ScratchFolder scratch("disc-handles");
    std::string folder = scratch.Make("sim");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, folder));                               // HKLM read
    REQUIRE(SetRegistryString(HKEY_LOCAL_MACHINE, kSimulatorKeys[1].key, "other", folder));  // HKLM key, no value
    REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 1, folder));                                // then HKCU read
    REQUIRE(SetUnterminated(HKEY_LOCAL_MACHINE, 2, std::string(260, 'x')));                  // HKLM too long
    REQUIRE(SetRegistryString(HKEY_CURRENT_USER, kSimulatorKeys[2].key, "other", folder));   // HKCU key, no value
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 3, scratch.Sub("gone")));                  // HKLM, path gone

    KeyLedger seen;
    {
        SWAP_IMPORT(openSlot, RegOpenKeyExA, 20, CountingOpen);
        SWAP_IMPORT(closeSlot, RegCloseKey, 4, CountingClose);
        realOpen = openSlot.Original();
        realClose = closeSlot.Original();
        ledger = &seen;
        Discovery d = Discover();
        ledger = nullptr;
        CHECK_BYTES(d.log, ExpectedLog({{0, MachineFound}, {1, UserFound}, {3, MachineGone}}));
    }
    CHECK(seen.opened == 6);   // HKLM 0, 1, 2, 3; HKCU 1, 2
    CHECK(seen.open.empty());
    CHECK(seen.closedTwiceOrUnknown == 0);
}
