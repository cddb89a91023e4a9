/*
 * Scripted answers to message boxes and dialogs raised on the test thread. A BoxHook installs a
 * CBT hook that queues each newly activated "#32770" window and forgets destroyed ones. It also
 * sets a 15 ms thread timer whose Tick lets the active hook record the queued windows and answer
 * the newest unanswered one with the next script step. A save-log step opens Save As from the main
 * window, and the box behind it waits until that dialog has been answered and closed. The first
 * mismatch, or any window left once the script is used up, is closed and kept as the failure.
 */
#include "tests/support/box_hook.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

namespace {

// Each hook keeps the one it replaced in outer_ and restores it at destruction, so nested hooks
// must be destroyed in reverse order of construction.
BoxHook* active = nullptr;   // the innermost hook of the (single) test thread

const UINT kTickMs = 15;

bool IsBoxOrDialog(HWND window) {
    char name[16] = "";
    GetClassNameA(window, name, sizeof(name));
    return strcmp(name, "#32770") == 0;
}

}  // namespace

BoxHook::BoxHook(const std::string& script) : outer_(active) {
    steps_ = RobotScript(script);
    hook_ = SetWindowsHookExA(WH_CBT, Hook, NULL, GetCurrentThreadId());
    // With no window, the timer's messages go to this thread's queue, so whichever message loop
    // runs here, including a modal box's own, dispatches Tick.
    timer_ = SetTimer(NULL, 0, kTickMs, Tick);
    if (!hook_ || !timer_) {
        fprintf(stderr, "BoxHook: SetWindowsHookExA or SetTimer failed: %lu\n", GetLastError());
        abort();
    }
    active = this;
}

BoxHook::~BoxHook() {
    KillTimer(NULL, timer_);
    UnhookWindowsHookEx(hook_);
    active = outer_;
}

// A recorded failure comes first; otherwise a step the script never reached is reported, and an
// empty text means every step met its box.
std::string BoxHook::Failure() const {
    if (!failure_.empty()) return failure_;
    if (next_ < steps_.size()) return "step '" + StepText(steps_[next_]) + "' met no box or dialog";
    return std::string();
}

LRESULT CALLBACK BoxHook::Hook(int code, WPARAM wParam, LPARAM lParam) {
    BoxHook* self = active;
    HWND window = reinterpret_cast<HWND>(wParam);
    // A window activated again while it is still queued or known is not queued twice, so each box
    // gets exactly one record.
    if (self && code == HCBT_ACTIVATE && IsBoxOrDialog(window)) {
        bool known = std::find(self->activated_.begin(), self->activated_.end(), window) != self->activated_.end();
        for (const Known& k : self->known_) known = known || k.window == window;
        if (!known) self->activated_.push_back(window);
    }
    // A destroyed handle is dropped from both lists, so if the same handle value is later reused
    // it counts as a new window.
    if (self && code == HCBT_DESTROYWND) {
        self->activated_.erase(std::remove(self->activated_.begin(), self->activated_.end(), window),
                               self->activated_.end());
        for (size_t i = 0; i < self->known_.size(); ++i)
            if (self->known_[i].window == window) {
                self->known_.erase(self->known_.begin() + i);
                break;
            }
    }
    return CallNextHookEx(self ? self->hook_ : NULL, code, wParam, lParam);
}

// Dispatched by whichever message loop runs: the box's or dialog's own, once it is idle.
void CALLBACK BoxHook::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (active) active->Act();
}

void BoxHook::Act() {
    // Record what has been activated since, in order.
    while (!activated_.empty()) {
        HWND window = activated_.front();
        activated_.erase(activated_.begin());
        if (!IsWindow(window)) continue;
        RobotRecord record;
        if (IsFileDialog(window)) {
            record = DescribeDialog(window);
        } else {
            HWND iconStatic = GetDlgItem(window, 0x440);
            HICON icon = iconStatic ? reinterpret_cast<HICON>(SendMessageA(iconStatic, STM_GETICON, 0, 0)) : NULL;
            record = DescribeBox(window, IconKindOfHandle(icon));
        }
        records_.push_back(record);
        known_.push_back({window, records_.size() - 1, false});
    }
    // While the Save As dialog is still open, nothing else is answered.
    if (saveDialog_ && IsWindow(saveDialog_)) return;   // the box behind it waits
    saveDialog_ = NULL;
    // The newest window not answered yet.
    for (size_t i = known_.size(); i-- > 0;) {
        if (known_[i].answered) continue;
        if (saving_) {
            // After a save-log step, the next unanswered window must be the dialog; until it
            // appears, the tick does nothing.
            if (records_[known_[i].record].kind != RobotRecord::Dialog) return;   // dialog not there yet
            saving_ = false;
            known_[i].answered = true;
            saveDialog_ = known_[i].window;
            const StepAction action = SaveDialogAction(saveStep_);
            records_[known_[i].record].answer = action.answer;
            Perform(known_[i].window, action);
            return;
        }
        Answer(i);
        return;
    }
}

void BoxHook::Answer(size_t index) {
    Known& known = known_[index];
    RobotRecord& r = records_[known.record];
    if (next_ >= steps_.size() || !failure_.empty()) {
        CloseUnexpected(index);
        return;
    }
    const RobotStep& step = steps_[next_];
    const StepAction action = ActionFor(step, r, known.window);
    if (action.kind == StepAction::Mismatch) {
        failure_ = action.failure;
        CloseUnexpected(index);
        return;
    }
    // The step is used up, but the box stays unanswered; a later tick answers it with the
    // following step once the dialog is gone.
    if (action.kind == StepAction::SaveLog) {
        HWND main = MainWindowOf(GetCurrentProcessId(), GetCurrentThreadId());
        if (!main) {
            failure_ = "step '" + StepText(step) + "': this thread has no " + kMainWindowClass + " window";
            CloseUnexpected(index);
            return;
        }
        ++next_;
        saving_ = true;
        saveStep_ = step;
        RequestSaveAs(main);
        return;   // the box is answered by the next step once the save dialog is gone
    }
    ++next_;
    known.answered = true;
    r.answer = action.answer;
    Perform(known.window, action);
}

void BoxHook::CloseUnexpected(size_t index) {
    Known& known = known_[index];
    known.answered = true;
    RobotRecord& r = records_[known.record];
    r.answer = kUnexpectedAnswer;
    // Only the first failure is kept, so a cascade of closed boxes does not hide its cause.
    if (failure_.empty()) failure_ = UnexpectedFailure(r);
    CloseUnexpectedWindow(known.window, r);
}
