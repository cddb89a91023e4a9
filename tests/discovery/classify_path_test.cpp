// Which simulator kind a located executable belongs to: case-sensitive substrings of the whole
// path, rules tried in order, within a rule the substrings in order.
#include "discovery/manual_location.h"
#include "tests/support/zeptal_doctest.h"

namespace {

struct PathCase {
    const char* path;
    int row;
    const char* why;
};

const PathCase kCases[] = {
    // Rule 1: "FS9", "fs9", "2004" -> row 0 (FS9.1); FS9 itself is never the answer.
    {"D:\\Games\\FS2004\\FS9.EXE", 0, "FS9"},
    {"C:\\Program Files\\Microsoft Games\\Flight Simulator 9\\FS9.exe", 0, "FS9"},
    {"c:\\sims\\fs9\\fs9.exe", 0, "fs9"},
    {"E:\\Microsoft Games\\Flight Simulator 2004\\flight.exe", 0, "2004"},
    {"C:\\Fs2004\\Fs.exe", 0, "mixed-case folder, found through 2004"},
    // Rule 2: "2002", "FS8", "fs8" -> row 2 (FS8).
    {"D:\\Program Files\\Microsoft Games\\FS2002\\FS2002.EXE", 2, "2002"},
    {"C:\\Sims\\FS8\\FLTSIM.EXE", 2, "FS8"},
    {"c:\\sims\\fs8\\fltsim.exe", 2, "fs8"},
    // Rule 3: "2000", "FS7", "fs7" -> row 3 (FS7).
    {"D:\\Games\\FS2000\\FLTSIM.EXE", 3, "2000"},
    {"C:\\Sims\\FS7\\FLTSIM98.EXE", 3, "FS7"},
    {"c:\\sims\\fs7\\fltsim98.exe", 3, "fs7"},
    // Rule 4: "CFS2", "cfs2" -> row 5 (CFS2).
    {"C:\\Games\\Combat\\CFS2.EXE", 5, "CFS2"},
    {"c:\\games\\combat\\cfs2.exe", 5, "cfs2"},
    // Rule 5: "CFS", "cfs" -> row 6 (CFS1).
    {"C:\\Games\\Combat\\CFS.EXE", 6, "CFS"},
    {"c:\\games\\combat\\cfs.exe", 6, "cfs"},
    {"C:\\Users\\cfsmith\\Desktop\\Combat.exe", 6, "a substring anywhere, here in a user name"},
    // Rule 6: nothing matches -> row 7 (Unknown); FS6.1 is never the answer.
    {"C:\\Program Files\\Microsoft Games\\FS6.1\\FLTSIM.EXE", 7, "an FS6.1 executable"},
    {"D:\\Flight\\Sim.exe", 7, "no substring at all"},
    {"", 7, "empty path"},
    // The order of the rules decides, not where in the path a substring stands.
    {"D:\\FS9 backup\\FS2002.EXE", 0, "rule 1 before rule 2"},
    {"D:\\FS2002\\FS9.EXE", 0, "rule 1 before rule 2, FS9 last in the path"},
    {"C:\\FS7 data\\2002\\Flight.exe", 2, "rule 2 before rule 3"},
    {"C:\\CFS2\\FS2000 scenery\\cfs2.exe", 3, "rule 3 before rule 4"},
    {"C:\\CFS Tools\\CFS2.EXE", 5, "rule 4 before rule 5"},
    {"E:\\2004\\cfs.exe", 0, "rule 1 before rule 5"},
    // Mixed case matches nothing by itself, only through another substring of the path.
    {"D:\\Fs9\\Fs9.exe", 7, "Fs9 is neither FS9 nor fs9"},
    {"D:\\Fs9\\cfs2.exe", 5, "Fs9 ignored, found through cfs2"},
    {"D:\\Cfs2\\Cfs2.exe", 7, "Cfs2 is neither CFS2 nor cfs2, and holds neither CFS nor cfs"},
    {"D:\\Fs8\\Cfs.exe", 7, "Fs8 and Cfs match nothing"},
    {"D:\\Fs8\\fs7.exe", 3, "Fs8 ignored, found through fs7"},
};

}  // namespace

TEST_CASE("ClassifySimulatorPath: every rule and substring, the order of the rules, letter case") {
    for (const PathCase& c : kCases) {
        CAPTURE(c.path);
        CAPTURE(c.why);
        CHECK(ClassifySimulatorPath(c.path) == c.row);
    }
}
