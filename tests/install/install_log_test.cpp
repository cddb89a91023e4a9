// The install log: entries one after the other, always terminated, never past its 128,000 bytes;
// and the log file, exactly the text without its zero byte.
#include <string.h>

#include <string>

#include "install/install_log.h"
#include "tests/support/zeptal_doctest.h"

namespace {

std::string LogText() { return std::string(installLog.text, installLog.length); }

// kLogCapacity - 1 text bytes at most.
const int kMaxText = 127999;

}  // namespace

TEST_CASE("two appends of three bytes: length 6, both lines in order, a zero byte after them") {
    ResetInstallLog();
    memset(installLog.text, '#', 16);
    AppendLog("A\r\n");
    AppendLog("%s\r\n", "B");
    CHECK(installLog.length == 6);
    CHECK_BYTES(std::string(installLog.text, 7), std::string("A\r\nB\r\n\0", 7));
}

TEST_CASE("StartLog after appends: the log holds the new entry alone") {
    ResetInstallLog();
    AppendLog("first entry, somewhat longer than the next\r\n");
    AppendLog("second\r\n");
    StartLog("Installer for ZEPTAL.DLL version %s\r\n\r\n", "3.999");
    CHECK_BYTES(LogText(), "Installer for ZEPTAL.DLL version 3.999\r\n\r\n");
    CHECK(installLog.text[installLog.length] == '\0');
    AppendLog("next\r\n");
    CHECK_BYTES(LogText(), "Installer for ZEPTAL.DLL version 3.999\r\n\r\nnext\r\n");
}

TEST_CASE("the conversions in use, and arguments that look like formats printed as they are") {
    ResetInstallLog();
    AppendLog("%d [%08X] %X|%d [%08X]\r\n", -1, 0xABu, 0x1Fu, 1021, 1021u);
    AppendLog("Path \"%s\"\r\n", "C:\\Games\\100%s %d %n %08X\\FS9");
    CHECK_BYTES(LogText(), "-1 [000000AB] 1F|1021 [000003FD]\r\nPath \"C:\\Games\\100%s %d %n %08X\\FS9\"\r\n");
}

TEST_CASE("an entry that does not fit is cut at the capacity; the text stays terminated") {
    ResetInstallLog();
    const std::string bulk(kMaxText - 9, 'a');
    AppendLog("%s", bulk.c_str());
    REQUIRE(installLog.length == kMaxText - 9);

    AppendLog("%s", "0123456789ABCDEF");   // 16 characters, 9 of them fit
    CHECK(installLog.length == kMaxText);
    CHECK(installLog.text[kMaxText] == '\0');
    CHECK_BYTES(LogText().substr(kMaxText - 12), "aaa012345678");

    // Full: further entries add nothing and change nothing.
    AppendLog("more\r\n");
    AppendLog("%d", 7);
    CHECK(installLog.length == kMaxText);
    CHECK(installLog.text[kMaxText] == '\0');
    CHECK_BYTES(LogText().substr(kMaxText - 12), "aaa012345678");
    CHECK(strlen(installLog.text) == static_cast<size_t>(kMaxText));
}

TEST_CASE("an entry that fits exactly, and a first entry larger than the whole buffer") {
    ResetInstallLog();
    AppendLog("%s", std::string(kMaxText - 3, 'b').c_str());
    AppendLog("xyz");
    CHECK(installLog.length == kMaxText);
    CHECK_BYTES(LogText().substr(kMaxText - 4), "bxyz");
    CHECK(installLog.text[kMaxText] == '\0');

    StartLog("%s", std::string(200000, 'c').c_str());
    CHECK(installLog.length == kMaxText);
    CHECK(installLog.text[kMaxText] == '\0');
    CHECK(strlen(installLog.text) == static_cast<size_t>(kMaxText));

    StartLog("short\r\n");
    CHECK_BYTES(LogText(), "short\r\n");
}

TEST_CASE("RefreshLogView before the windows exist does nothing") {
    ResetInstallLog();
    REQUIRE(LogView() == NULL);
    AppendLog("line\r\n");
    RefreshLogView();
    CHECK_BYTES(LogText(), "line\r\n");
}

TEST_CASE("WriteLogFile: exactly the text, replacing a longer file; false where no file can be made") {
    ScratchFolder scratch("log-file");
    ResetInstallLog();
    AppendLog("Installer for ZEPTAL.DLL version %s\r\n\r\n", "3.999");
    AppendLog("second line\r\n");
    const std::string expected = "Installer for ZEPTAL.DLL version 3.999\r\n\r\nsecond line\r\n";

    SUBCASE("onto an existing, longer file: exactly length bytes, no zero byte") {
        std::string path = scratch.Sub("ZEPTAL Install.log");
        REQUIRE(WriteFileBytes(path, std::string(10000, 'z')));
        CHECK(WriteLogFile(path.c_str()));
        CHECK_BYTES(ReadFileBytes(path), expected);
    }
    SUBCASE("a folder named with a format: the file is made under that very name") {
        std::string folder = scratch.Make("100%s %d");
        std::string path = folder + "\\ZEPTAL Install.log";
        CHECK(WriteLogFile(path.c_str()));
        CHECK_BYTES(ReadFileBytes(path), expected);
    }
    SUBCASE("an empty log gives an empty file") {
        ResetInstallLog();
        std::string path = scratch.Sub("empty.log");
        CHECK(WriteLogFile(path.c_str()));
        bool read = false;
        CHECK(ReadFileBytes(path, &read) == "");
        CHECK(read);
    }
    SUBCASE("impossible paths: false, and nothing is made") {
        scratch.Make("a folder");
        const std::string paths[] = {
            scratch.Sub("missing folder\\ZEPTAL Install.log"),   // a folder on the path is missing
            scratch.Sub("a folder"),                             // the path is a folder
            scratch.Sub("bad<name>.log"),                        // a name Windows does not allow
        };
        for (const std::string& path : paths) {
            CAPTURE(path);
            CHECK_FALSE(WriteLogFile(path.c_str()));
        }
        CHECK(FolderEntries(scratch.Path()) == std::vector<std::string>{"a folder"});
        CHECK(FolderEntries(scratch.Sub("a folder")).empty());
    }
    // The log itself is untouched by writing it.
    if (installLog.length) CHECK_BYTES(LogText(), expected);
}
