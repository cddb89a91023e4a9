// What every test file includes: doctest (configured for -fno-exceptions and the win32 thread
// model by the build), the support helpers, and readable failure output for texts and records.
#pragma once
#include <doctest.h>

#include <string>
#include <vector>

#include "tests/robot/robot.h"
#include "tests/support/test_support.h"

// A byte string shown with CR, LF and tab escaped; CHECK_BYTES compares two of them whole.
struct EscapedText {
    std::string bytes;
    explicit EscapedText(const std::string& b) : bytes(b) {}
    bool operator==(const EscapedText& o) const { return bytes == o.bytes; }
};

#define CHECK_BYTES(actual, expected)                                                              \
    CHECK_MESSAGE(EscapedText(actual) == EscapedText(expected), FirstDifference((actual), (expected)))
#define REQUIRE_BYTES(actual, expected)                                                            \
    REQUIRE_MESSAGE(EscapedText(actual) == EscapedText(expected), FirstDifference((actual), (expected)))

namespace doctest {
template <> struct StringMaker<EscapedText> {
    static String convert(const EscapedText& t) { return ("\"" + EscapeText(t.bytes) + "\"").c_str(); }
};
template <> struct StringMaker<RobotRecord> {
    static String convert(const RobotRecord& r) { return ("\n" + FormatRecord(r)).c_str(); }
};
template <> struct StringMaker<std::vector<RobotRecord>> {
    static String convert(const std::vector<RobotRecord>& records) {
        std::string out = "\n";
        for (const RobotRecord& r : records) out += FormatRecord(r);
        if (records.empty()) out += "(no box or dialog)\n";
        return out.c_str();
    }
};
template <> struct StringMaker<std::vector<std::string>> {
    static String convert(const std::vector<std::string>& texts) {
        std::string out = "{";
        for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", \"" : "\"") + EscapeText(texts[i]) + "\"";
        return (out + "}").c_str();
    }
};
}  // namespace doctest
