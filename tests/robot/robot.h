// The robot: answers the message boxes and file dialogs of another process as a user would, and
// records what each of them showed. robot.exe wraps it for the command line; whole-program tests
// use it in-process through RunWithRobot.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "tests/robot/icon_kind.h"

// One answer of a script.
struct RobotStep {
    enum Kind { Ok, Yes, No, Cancel, Open, Save, WaitExit };
    Kind kind;
    std::string path;   // Open, Save: the file name typed into the dialog
};

// Steps, one per line or separated by ';': ok | yes | no | cancel | open <path> | save <path> |
// wait-exit. Blank lines and lines starting with '#' are skipped. False with *error naming the
// first step that cannot be read.
bool ParseRobotScript(const std::string& text, std::vector<RobotStep>* steps, std::string* error);
std::vector<RobotStep> RobotScript(const std::string& text);   // aborts on a bad script (tests)
std::string StepText(const RobotStep& step);

// What one box or dialog showed, and what the robot did with it.
struct RobotRecord {
    enum Kind { Box, Dialog };
    Kind kind = Box;
    std::string caption;            // the box's caption, or the dialog's title
    std::string text;               // the box's text, or the file name the dialog offered
    IconKind icon = IconKind::None; // boxes only
    std::string buttons;            // boxes: the visible buttons left to right, e.g. "Yes No"
    std::string answer;             // "OK", "Yes", "No", "Cancel", "open <path>", "save <path>";
                                    // "closed: unexpected" for a window that no step expected
};
bool operator==(const RobotRecord& a, const RobotRecord& b);
inline bool operator!=(const RobotRecord& a, const RobotRecord& b) { return !(a == b); }

// Expected records, for comparisons in tests.
RobotRecord BoxRecord(const std::string& caption, const std::string& text, IconKind icon,
                      const std::string& buttons, const std::string& answer);
RobotRecord DialogRecord(const std::string& title, const std::string& offeredName,
                         const std::string& answer);

// The record file: one block per window, texts with CR, LF and tab written as \r, \n, \t (a
// backslash is doubled only where it would otherwise read as one of these escapes).
std::string EscapeText(const std::string& text);
std::string UnescapeText(const std::string& text);
std::string FormatRecord(const RobotRecord& record);

// Window operations, shared with the in-process box hook.
enum { kFileNameComboId = 0x47C, kBoxTextId = 0xFFFF };
extern const char kMainWindowClass[];   // the installer's main window, which owns the Save menu
// The first main window of that process (and of that thread, when threadId is not 0).
HWND MainWindowOf(DWORD processId, DWORD threadId = 0);
bool IsFileDialog(HWND window);
std::string WindowText(HWND window);   // WM_GETTEXT, so that it reads another process's Edit too
RobotRecord DescribeBox(HWND box, IconKind icon);
RobotRecord DescribeDialog(HWND dialog);
const char* ButtonName(int id);        // IDOK -> "OK", IDYES -> "Yes", ...
bool HasVisibleButton(HWND box, int id);
bool PressButton(HWND window, int id); // posts WM_COMMAND as a click of that button does
bool TypeFileName(HWND dialog, const std::string& path);   // WM_SETTEXT into the file-name Edit

// ---- answering: one set of rules for the robot and the in-process box hook -----------------

// What a step does to the box or dialog it meets.
struct StepAction {
    enum Kind {
        Press,      // types fileName into the dialog (when set), then presses button
        SaveLog,    // a "save" step at a box: the main window is asked for its Save as; the box
                    // stays open, and the save dialog gets SaveDialogAction
        Mismatch,   // the step does not fit the window; failure says why
    };
    Kind kind = Mismatch;
    int button = 0;
    std::string fileName;
    std::string answer;    // the record's answer: "OK", "Yes", "Cancel", "open <path>", "save <path>"
    std::string failure;
};
// The action of step at the window that record describes.
StepAction ActionFor(const RobotStep& step, const RobotRecord& record, HWND window);
// The save dialog that a "save" step opened: its path typed, then Save.
StepAction SaveDialogAction(const RobotStep& step);
// Carries out a Press action.
bool Perform(HWND window, const StepAction& action);
// Asks the main window for its Save as, as the menu item does.
bool RequestSaveAs(HWND mainWindow);
// A box or dialog that no step expects: recorded with this answer, reported with
// UnexpectedFailure, closed by CloseUnexpectedWindow (a dialog by Cancel; a box by Cancel, else
// No, else OK).
extern const char kUnexpectedAnswer[];
std::string UnexpectedFailure(const RobotRecord& record);
void CloseUnexpectedWindow(HWND window, const RobotRecord& record);

struct RobotOptions {
    DWORD stepTimeoutMs = 30000;   // longest wait for the window of one step
    DWORD exitTimeoutMs = 60000;   // longest wait for the process to end after the last step
    std::string holdFolder;        // when set: before answering window n, write <folder>\ready-<n>
                                   // and wait for <folder>\go-<n> (demo screenshots)
    // Called after every new record and answer (robot.exe rewrites its record file).
    void (*onRecord)(const std::vector<RobotRecord>& records, void* context) = nullptr;
    void* onRecordContext = nullptr;
};

class Robot {
public:
    Robot(HANDLE process, DWORD processId, const RobotOptions& options);
    // Plays the steps in order, then waits for the process to end, closing (and recording as
    // unexpected) any box or dialog that still opens. True when every step met the window it
    // expected and the process ended in time. After a mismatch or a time-out the robot only
    // closes windows until the process ends; when even that times out it ends the process.
    bool Play(const std::vector<RobotStep>& steps);
    const std::vector<RobotRecord>& Records() const { return records_; }
    const std::string& Failure() const { return failure_; }
    bool Terminated() const { return terminated_; }

private:
    struct Seen { HWND window; size_t record; };
    HWND NewWindow();
    HWND WaitForWindow(const std::string& purpose);
    bool TakeWindow(const std::string& purpose, HWND* window, size_t* record);
    size_t Record(HWND window);
    void Hold();
    void Notify();
    void Answered(size_t record, const std::string& answer);
    bool WaitUntilClosed(HWND window, DWORD timeoutMs);
    bool FinishFileDialog(HWND dialog);
    bool Step(const RobotStep& step);
    void Fail(const std::string& why);
    void CloseUnexpected(HWND window, size_t record);
    bool WaitForExit();
    bool Alive() const;

    HANDLE process_;
    DWORD processId_;
    RobotOptions options_;
    std::vector<Seen> seen_;      // recorded windows that still exist
    std::vector<Seen> pending_;   // recorded, not answered yet (a box stays open during "save")
    std::vector<RobotRecord> records_;
    std::string failure_;
    bool terminated_ = false;
};

struct RobotRun {
    bool started = false;
    DWORD startError = 0;       // GetLastError of CreateProcessA when not started
    bool exited = false;        // false: the robot had to end the process
    DWORD exitCode = 0;
    std::vector<RobotRecord> records;
    std::string failure;        // empty when every step met its window and the process ended
    std::string RecordText() const;
};

// Starts commandLine (current folder: currentFolder, or the caller's when empty) and plays the
// steps against it.
RobotRun RunWithRobot(const std::string& commandLine, const std::string& currentFolder,
                      const std::vector<RobotStep>& steps, const RobotOptions& options = RobotOptions());
