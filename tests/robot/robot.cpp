#include "tests/robot/robot.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "base/window_messages.h"

const char kMainWindowClass[] = "Install_ZEPTAL";
const char kUnexpectedAnswer[] = "closed: unexpected";

namespace {

const DWORD kPollMs = 10;
const DWORD kIconPaintMs = 3000;   // longest wait for a box's icon to reach the screen

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

DWORD OwnerProcess(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// The control's own WS_VISIBLE: IsWindowVisible also asks the parents, and a box is not visible
// yet when a CBT hook sees it activated.
bool HasVisibleStyle(HWND control) {
    return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

struct ButtonAt { int x; int id; };

BOOL CALLBACK CollectButton(HWND child, LPARAM context) {
    char name[16] = "";
    GetClassNameA(child, name, sizeof(name));
    if (_stricmp(name, "Button") == 0 && HasVisibleStyle(child)) {
        RECT r;
        GetWindowRect(child, &r);
        reinterpret_cast<std::vector<ButtonAt>*>(context)->push_back({int(r.left), GetDlgCtrlID(child)});
    }
    return TRUE;
}

// The button that answers a step at a box; 0 for a step that presses none.
int StepButton(RobotStep::Kind kind) {
    switch (kind) {
    case RobotStep::Ok: return IDOK;
    case RobotStep::Yes: return IDYES;
    case RobotStep::No: return IDNO;
    case RobotStep::Cancel: return IDCANCEL;
    default: return 0;
    }
}

}  // namespace

// ---- script ---------------------------------------------------------------------------------

bool ParseRobotScript(const std::string& text, std::vector<RobotStep>* steps, std::string* error) {
    steps->clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find_first_of(" \t");
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? std::string() : Trim(line.substr(blank));
        RobotStep step;
        if (word == "ok") step.kind = RobotStep::Ok;
        else if (word == "yes") step.kind = RobotStep::Yes;
        else if (word == "no") step.kind = RobotStep::No;
        else if (word == "cancel") step.kind = RobotStep::Cancel;
        else if (word == "open") step.kind = RobotStep::Open;
        else if (word == "save") step.kind = RobotStep::Save;
        else if (word == "wait-exit") step.kind = RobotStep::WaitExit;
        else {
            if (error) *error = "unknown step: " + line;
            return false;
        }
        bool wantsPath = step.kind == RobotStep::Open || step.kind == RobotStep::Save;
        if (wantsPath != !rest.empty()) {
            if (error) *error = wantsPath ? "step needs a path: " + line : "step takes no argument: " + line;
            return false;
        }
        step.path = rest;
        steps->push_back(step);
    }
    return true;
}

std::vector<RobotStep> RobotScript(const std::string& text) {
    std::vector<RobotStep> steps;
    std::string error;
    if (!ParseRobotScript(text, &steps, &error)) {
        fprintf(stderr, "robot script: %s\n", error.c_str());
        abort();
    }
    return steps;
}

std::string StepText(const RobotStep& step) {
    switch (step.kind) {
    case RobotStep::Ok: return "ok";
    case RobotStep::Yes: return "yes";
    case RobotStep::No: return "no";
    case RobotStep::Cancel: return "cancel";
    case RobotStep::Open: return "open " + step.path;
    case RobotStep::Save: return "save " + step.path;
    case RobotStep::WaitExit: return "wait-exit";
    }
    return "?";
}

// ---- records --------------------------------------------------------------------------------

bool operator==(const RobotRecord& a, const RobotRecord& b) {
    return a.kind == b.kind && a.caption == b.caption && a.text == b.text && a.icon == b.icon &&
           a.buttons == b.buttons && a.answer == b.answer;
}

RobotRecord BoxRecord(const std::string& caption, const std::string& text, IconKind icon,
                      const std::string& buttons, const std::string& answer) {
    RobotRecord r;
    r.kind = RobotRecord::Box;
    r.caption = caption;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.answer = answer;
    return r;
}

RobotRecord DialogRecord(const std::string& title, const std::string& offeredName, const std::string& answer) {
    RobotRecord r;
    r.kind = RobotRecord::Dialog;
    r.caption = title;
    r.text = offeredName;
    r.icon = IconKind::None;
    r.answer = answer;
    return r;
}

std::string EscapeText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else if (c == '\\') {
            unsigned char next = i + 1 < text.size() ? text[i + 1] : 0;
            bool ambiguous = i + 1 == text.size() || next == 'r' || next == 'n' || next == 't' ||
                             next == 'x' || next == '\\' || next < 0x20 || next == 0x7F;
            out += ambiguous ? "\\\\" : "\\";
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string UnescapeText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        char n = text[i + 1];
        if (n == 'r') out += '\r';
        else if (n == 'n') out += '\n';
        else if (n == 't') out += '\t';
        else if (n == '\\') out += '\\';
        else if (n == 'x' && i + 3 < text.size()) {
            out += char(strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

std::string FormatRecord(const RobotRecord& r) {
    std::string out;
    if (r.kind == RobotRecord::Box) {
        out += "box\n";
        out += "  caption: " + EscapeText(r.caption) + "\n";
        out += "  text: " + EscapeText(r.text) + "\n";
        out += std::string("  icon: ") + IconKindName(r.icon) + "\n";
        out += "  buttons: " + r.buttons + "\n";
    } else {
        out += "dialog\n";
        out += "  title: " + EscapeText(r.caption) + "\n";
        out += "  file: " + EscapeText(r.text) + "\n";
    }
    out += "  answer: " + EscapeText(r.answer) + "\n";
    return out;
}

std::string RobotRun::RecordText() const {
    std::string out;
    for (const RobotRecord& r : records) out += FormatRecord(r);
    char line[64];
    if (exited) snprintf(line, sizeof(line), "exit: %lu\n", static_cast<unsigned long>(exitCode));
    else snprintf(line, sizeof(line), "exit: none\n");
    out += line;
    if (!failure.empty()) out += "failure: " + EscapeText(failure) + "\n";
    return out;
}

// ---- window operations ----------------------------------------------------------------------

bool IsFileDialog(HWND window) {
    return GetDlgItem(window, kFileNameComboId) != NULL;
}

std::string WindowText(HWND window) {
    if (!window) return std::string();
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return std::string();
    std::vector<char> buffer(length + 2, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return std::string();
    return std::string(buffer.data(), std::min<size_t>(copied, length));
}

const char* ButtonName(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case 9: return "Help";
    case 10: return "TryAgain";
    case 11: return "Continue";
    }
    return "?";
}

RobotRecord DescribeBox(HWND box, IconKind icon) {
    RobotRecord r;
    r.kind = RobotRecord::Box;
    r.caption = WindowText(box);
    r.text = WindowText(GetDlgItem(box, kBoxTextId));
    r.icon = icon;
    std::vector<ButtonAt> buttons;
    EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
    std::sort(buttons.begin(), buttons.end(), [](const ButtonAt& a, const ButtonAt& b) { return a.x < b.x; });
    for (const ButtonAt& b : buttons) {
        if (!r.buttons.empty()) r.buttons += " ";
        r.buttons += ButtonName(b.id);
    }
    return r;
}

static HWND FileNameEdit(HWND dialog) {
    HWND combo = GetDlgItem(dialog, kFileNameComboId);
    if (!combo) return NULL;
    HWND edit = FindWindowExA(combo, NULL, "Edit", NULL);
    return edit ? edit : combo;
}

RobotRecord DescribeDialog(HWND dialog) {
    RobotRecord r;
    r.kind = RobotRecord::Dialog;
    r.caption = WindowText(dialog);
    r.text = WindowText(FileNameEdit(dialog));
    return r;
}

bool HasVisibleButton(HWND box, int id) {
    HWND b = GetDlgItem(box, id);
    return b && HasVisibleStyle(b);
}

bool PressButton(HWND window, int id) {
    return PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(window, id))) != 0;
}

bool TypeFileName(HWND dialog, const std::string& path) {
    HWND edit = FileNameEdit(dialog);
    DWORD_PTR result = 0;
    return edit && SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                                       SMTO_ABORTIFHUNG, 5000, &result);
}

HWND MainWindowOf(DWORD processId, DWORD threadId) {
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, kMainWindowClass, NULL)) != NULL;) {
        DWORD owner = 0;
        DWORD thread = GetWindowThreadProcessId(w, &owner);
        if (owner == processId && (threadId == 0 || thread == threadId)) return w;
    }
    return NULL;
}

// ---- answering ------------------------------------------------------------------------------

StepAction ActionFor(const RobotStep& step, const RobotRecord& record, HWND window) {
    const std::string purpose = "step '" + StepText(step) + "'";
    const bool dialog = record.kind == RobotRecord::Dialog;
    StepAction action;
    if (step.kind == RobotStep::Save) {
        if (dialog) {
            action.failure = purpose + " needs an open box, found the dialog '" + record.caption + "'";
            return action;
        }
        action.kind = StepAction::SaveLog;
        return action;
    }
    if (dialog) {
        if (step.kind == RobotStep::Open) {
            action.kind = StepAction::Press;
            action.button = IDOK;
            action.fileName = step.path;
            action.answer = StepText(step);
        } else if (step.kind == RobotStep::Cancel) {
            action.kind = StepAction::Press;
            action.button = IDCANCEL;
            action.answer = ButtonName(IDCANCEL);
        } else {
            action.failure = purpose + " found the dialog '" + record.caption + "'";
        }
        return action;
    }
    const int id = StepButton(step.kind);
    if (id == 0) {
        action.failure = purpose + " found the box '" + record.caption + "'";
    } else if (!HasVisibleButton(window, id)) {
        action.failure = purpose + ": the box '" + record.caption + "' has no " + ButtonName(id) + " button";
    } else {
        action.kind = StepAction::Press;
        action.button = id;
        action.answer = ButtonName(id);
    }
    return action;
}

StepAction SaveDialogAction(const RobotStep& step) {
    StepAction action;
    action.kind = StepAction::Press;
    action.button = IDOK;
    action.fileName = step.path;
    action.answer = StepText(step);
    return action;
}

bool Perform(HWND window, const StepAction& action) {
    if (action.kind != StepAction::Press) return false;
    bool typed = action.fileName.empty() || TypeFileName(window, action.fileName);
    return PressButton(window, action.button) && typed;
}

bool RequestSaveAs(HWND mainWindow) {
    return PostMessageA(mainWindow, WM_COMMAND, IDM_SAVE_LOG, 0) != 0;
}

std::string UnexpectedFailure(const RobotRecord& record) {
    return std::string("unexpected ") + (record.kind == RobotRecord::Box ? "box" : "dialog") + ": " + record.caption;
}

void CloseUnexpectedWindow(HWND window, const RobotRecord& record) {
    if (record.kind == RobotRecord::Dialog) {
        PressButton(window, IDCANCEL);
        return;
    }
    const int order[] = {IDCANCEL, IDNO, IDOK};
    for (int id : order)
        if (HasVisibleButton(window, id)) {
            PressButton(window, id);
            return;
        }
    PressButton(window, IDOK);
}

// ---- the robot ------------------------------------------------------------------------------

Robot::Robot(HANDLE process, DWORD processId, const RobotOptions& options)
    : process_(process), processId_(processId), options_(options) {}

bool Robot::Alive() const {
    return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Robot::Notify() {
    if (options_.onRecord) options_.onRecord(records_, options_.onRecordContext);
}

void Robot::Answered(size_t record, const std::string& answer) {
    records_[record].answer = answer;
    auto same = [record](const Seen& s) { return s.record == record; };
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), same), pending_.end());
    Notify();
}

void Robot::Fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
}

// A visible box or dialog of the process that has not been recorded yet: the topmost one.
HWND Robot::NewWindow() {
    auto gone = [](const Seen& s) { return !IsWindow(s.window); };
    seen_.erase(std::remove_if(seen_.begin(), seen_.end(), gone), seen_.end());
    auto closed = [](const Seen& s) { return !IsWindow(s.window) || !IsWindowVisible(s.window); };
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), closed), pending_.end());
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, "#32770", NULL)) != NULL;) {
        if (OwnerProcess(w) != processId_ || !IsWindowVisible(w)) continue;
        bool known = false;
        for (const Seen& s : seen_) known = known || s.window == w;
        if (!known) return w;
    }
    return NULL;
}

HWND Robot::WaitForWindow(const std::string& purpose) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = NewWindow()) return w;
        if (!Alive()) {
            Fail("the process ended before " + purpose);
            return NULL;
        }
        if (GetTickCount() - start > options_.stepTimeoutMs) {
            Fail("no box or dialog came for " + purpose);
            return NULL;
        }
        Sleep(kPollMs);
    }
}

// Records a newly found window (a box once its icon is on the screen) and returns its record.
size_t Robot::Record(HWND window) {
    RobotRecord record;
    if (IsFileDialog(window)) {
        record = DescribeDialog(window);
    } else {
        IconKind icon = IconKind::None;
        if (HasIconStatic(window)) {
            DWORD start = GetTickCount();
            do {
                icon = IconKindOnScreen(window);
                if (icon != IconKind::None && icon != IconKind::Unknown) break;
                Sleep(kPollMs);
            } while (GetTickCount() - start < kIconPaintMs && IsWindow(window));
        }
        record = DescribeBox(window, icon);
    }
    records_.push_back(record);
    Seen s = {window, records_.size() - 1};
    seen_.push_back(s);
    pending_.push_back(s);
    Notify();
    Hold();
    return s.record;
}

void Robot::Hold() {
    if (options_.holdFolder.empty()) return;
    char name[32];
    snprintf(name, sizeof(name), "\\ready-%u", static_cast<unsigned>(records_.size()));
    std::string ready = options_.holdFolder + name;
    HANDLE f = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f != INVALID_HANDLE_VALUE) {
        std::string text = FormatRecord(records_.back());
        DWORD written = 0;
        WriteFile(f, text.data(), DWORD(text.size()), &written, NULL);
        CloseHandle(f);
    }
    snprintf(name, sizeof(name), "\\go-%u", static_cast<unsigned>(records_.size()));
    std::string go = options_.holdFolder + name;
    DWORD start = GetTickCount();
    while (GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - start < options_.stepTimeoutMs)
        Sleep(kPollMs);
}

// The window a step acts on: a newly opened one, else one recorded but not answered yet (the box
// that stays open during a "save" step), else the next one to open.
bool Robot::TakeWindow(const std::string& purpose, HWND* window, size_t* record) {
    HWND w = NewWindow();
    if (!w && !pending_.empty()) {
        *window = pending_.back().window;
        *record = pending_.back().record;
        return true;
    }
    if (!w) w = WaitForWindow(purpose);
    if (!w) return false;
    *window = w;
    *record = Record(w);
    return true;
}

bool Robot::WaitUntilClosed(HWND window, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(kPollMs);
    }
    auto same = [window](const Seen& s) { return s.window == window; };
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), same), pending_.end());
    return true;
}

// After IDOK the dialog closes, or first opens a box of its own (overwrite prompt, missing
// file), which the next step answers.
bool Robot::FinishFileDialog(HWND dialog) {
    DWORD start = GetTickCount();
    while (IsWindow(dialog) && IsWindowVisible(dialog)) {
        if (NewWindow()) return true;
        if (GetTickCount() - start > options_.stepTimeoutMs) {
            Fail("the dialog did not close: " + WindowText(dialog));
            return false;
        }
        Sleep(kPollMs);
    }
    return true;
}

bool Robot::Step(const RobotStep& step) {
    const std::string purpose = "step '" + StepText(step) + "'";
    if (step.kind == RobotStep::WaitExit) return WaitForExit();

    HWND w;
    size_t index;
    if (!TakeWindow(purpose, &w, &index)) return false;
    StepAction action = ActionFor(step, records_[index], w);
    if (action.kind == StepAction::Mismatch) {
        Fail(action.failure);
        return false;
    }
    if (action.kind == StepAction::SaveLog) {
        HWND main = MainWindowOf(processId_);
        if (!main || !RequestSaveAs(main)) {
            Fail(purpose + ": the process has no " + kMainWindowClass + " window");
            return false;
        }
        HWND saveDialog = WaitForWindow(purpose);
        if (!saveDialog) return false;
        size_t saved = Record(saveDialog);
        if (records_[saved].kind != RobotRecord::Dialog) {
            Fail(purpose + ": a box opened instead of the save dialog: " + records_[saved].caption);
            return false;
        }
        w = saveDialog;
        index = saved;
        action = SaveDialogAction(step);
    }

    Answered(index, action.answer);
    Perform(w, action);
    const bool dialog = records_[index].kind == RobotRecord::Dialog;
    // A file dialog's OK may first open a box of its own, which the next step answers.
    if (dialog && action.button == IDOK) return FinishFileDialog(w);
    if (WaitUntilClosed(w, options_.stepTimeoutMs)) return true;
    Fail(std::string(dialog ? "the dialog" : "the box") + " did not close: " + records_[index].caption);
    return false;
}

void Robot::CloseUnexpected(HWND window, size_t record) {
    CloseUnexpectedWindow(window, records_[record]);
    WaitUntilClosed(window, 5000);
}

// Until the process ends: any window that still opens is recorded as unexpected and closed, and
// so is a box that a failed step left open.
bool Robot::WaitForExit() {
    DWORD start = GetTickCount();
    for (;;) {
        if (!Alive()) return true;
        if (HWND w = NewWindow()) {
            size_t index = Record(w);
            Answered(index, kUnexpectedAnswer);
            Fail(UnexpectedFailure(records_[index]));
            CloseUnexpected(w, index);
            continue;
        }
        if (!failure_.empty() && !pending_.empty()) {
            Seen left = pending_.back();
            Answered(left.record, kUnexpectedAnswer);
            CloseUnexpected(left.window, left.record);
            continue;
        }
        if (GetTickCount() - start > options_.exitTimeoutMs) {
            Fail("the process did not end");
            TerminateProcess(process_, 259);
            WaitForSingleObject(process_, 5000);
            terminated_ = true;
            return false;
        }
        Sleep(kPollMs);
    }
}

bool Robot::Play(const std::vector<RobotStep>& steps) {
    for (const RobotStep& step : steps)
        if (!Step(step)) break;
    WaitForExit();
    return failure_.empty();
}

RobotRun RunWithRobot(const std::string& commandLine, const std::string& currentFolder,
                      const std::vector<RobotStep>& steps, const RobotOptions& options) {
    RobotRun run;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, CREATE_DEFAULT_ERROR_MODE, NULL,
                        currentFolder.empty() ? NULL : currentFolder.c_str(), &si, &pi)) {
        run.startError = GetLastError();
        run.failure = "the process could not be started";
        return run;
    }
    run.started = true;
    CloseHandle(pi.hThread);
    Robot robot(pi.hProcess, pi.dwProcessId, options);
    robot.Play(steps);
    run.records = robot.Records();
    run.failure = robot.Failure();
    run.exited = !robot.Terminated() && WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
    if (run.exited) GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    return run;
}
