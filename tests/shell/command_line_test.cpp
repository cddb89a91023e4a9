// The command line: the text after the program's own name, of which only the first two
// characters count; and the arithmetic that centres the main window.
#include "shell/shell.h"
#include "tests/support/zeptal_doctest.h"

namespace {

enum Flags { None, Silent, Diagnostic };

Flags FlagsOf(const char* arguments) {
    silentMode = false;
    diagnosticMode = false;
    ReadCommandLine(arguments);
    Flags result = silentMode ? Silent : diagnosticMode ? Diagnostic : None;
    CHECK_FALSE((silentMode && diagnosticMode));
    silentMode = false;
    diagnosticMode = false;
    return result;
}

}  // namespace

TEST_CASE("ReadCommandLine: the first two characters, /S before /D, letter case ignored") {
    struct Case { const char* arguments; Flags flags; };
    const Case cases[] = {
        {"", None},
        {"/S", Silent},
        {"/s", Silent},
        {"/S /D", Silent},
        {"/D", Diagnostic},
        {"/d", Diagnostic},
        {"/D /S", Diagnostic},
        {"/Silent", Silent},
        {"/sD", Silent},
        {"/dx", Diagnostic},
        {"-S", None},
        {"\\S", None},
        {"S", None},
        {"/", None},
        {"/X", None},
        {" /S", None},   // the entry point has already skipped the blanks after the name
        {"//S", None},
        {"/3", None},    // '3' | 0x20 is itself: no accidental match of a non-letter
        {"/\x93", None},
    };
    for (const Case& c : cases) {
        CAPTURE(c.arguments);
        CHECK(FlagsOf(c.arguments) == c.flags);
    }
}

TEST_CASE("SkipProgramName: a quoted or bare name, then the characters of code 32 or below") {
    struct Case { const char* commandLine; const char* arguments; Flags flags; };
    const Case cases[] = {
        {"\"C:\\Program Files\\x\\Install_ZEPTAL.exe\" /S", "/S", Silent},
        {"\"C:\\Program Files\\x\\Install_ZEPTAL.exe\"", "", None},
        {"\"C:\\Program Files\\x\\Install_ZEPTAL.exe\"/d", "/d", Diagnostic},
        {"\"C:\\Program Files\\x\\Install_ZEPTAL.exe\" \t /D /S", "/D /S", Diagnostic},
        {"Install_ZEPTAL.exe /S", "/S", Silent},
        {"Install_ZEPTAL.exe    /D", "/D", Diagnostic},
        {"Install_ZEPTAL.exe\t/s", "/s", Silent},
        {"C:\\Downloads\\Install_ZEPTAL.exe     ", "", None},
        {"C:\\Downloads\\Install_ZEPTAL.exe", "", None},
        {"Install_ZEPTAL.exe -S", "-S", None},
        {"\"C:\\Program Files\\x\\Install_ZEPTAL.exe /S", "", None},   // the quote never closes
        {"", "", None},
    };
    for (const Case& c : cases) {
        CAPTURE(c.commandLine);
        const char* arguments = SkipProgramName(c.commandLine);
        CHECK(std::string(arguments) == c.arguments);
        CHECK(FlagsOf(arguments) == c.flags);
    }
}

TEST_CASE("CentreOrigin: each half rounded toward zero on its own") {
    struct Case { int cx, cy, w, h, x, y; };
    const Case cases[] = {
        {1024, 705, 800, 500, 112, 102},   // 705 / 2 gives 352
        {640, 480, 800, 500, -80, -10},    // the left edge lies off the screen
        {800, 500, 800, 500, 0, 0},
        {1280, 984, 800, 500, 240, 242},
        {1024, 705, 801, 501, 112, 102},   // 801 / 2 gives 400: 512 - 400, not (1024 - 801) / 2
        {639, 479, 800, 500, -81, -11},    // 319 - 400, not (639 - 800) / 2 rounded toward zero
    };
    for (const Case& c : cases) {
        CAPTURE(c.cx);
        CAPTURE(c.cy);
        CAPTURE(c.w);
        CAPTURE(c.h);
        int x = 12345, y = 12345;
        CentreOrigin(c.cx, c.cy, c.w, c.h, &x, &y);
        CHECK(x == c.x);
        CHECK(y == c.y);
    }
}
