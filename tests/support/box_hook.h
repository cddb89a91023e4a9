// Answers the message boxes and file dialogs that the calling thread opens, the way the robot
// answers those of another process: a WH_CBT hook sees each one as it is activated; once the box's
// or dialog's own message loop is idle (a thread timer that loop dispatches), it is recorded
// (caption, text, icon, buttons) and the answer of the next step is posted.
//
//   BoxHook hook("yes");                 // steps as the robot reads them: ok yes no cancel
//   RepairSimulatorRegistry(2, "C:\\x"); //   open <path> (file dialogs) save <path> (while a box
//   CHECK(hook.Records() == expected);   //   is open: the thread's Install_ZEPTAL window saves)
//
// A box or dialog that comes when the steps are used up is recorded with the answer
// "closed: unexpected", closed (Cancel, else No, else OK) and makes Failure() non-empty.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "tests/robot/robot.h"

class BoxHook {
public:
    explicit BoxHook(const std::string& script = std::string());
    ~BoxHook();
    const std::vector<RobotRecord>& Records() const { return records_; }
    // Empty when every window met the step it expected and no step is left over.
    std::string Failure() const;
    size_t StepsLeft() const { return steps_.size() - next_; }
    BoxHook(const BoxHook&) = delete;
    BoxHook& operator=(const BoxHook&) = delete;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Act();
    void Answer(size_t known);
    void CloseUnexpected(size_t known);

    struct Known { HWND window; size_t record; bool answered; };
    HHOOK hook_ = NULL;
    UINT_PTR timer_ = 0;
    BoxHook* outer_ = nullptr;
    std::vector<RobotStep> steps_;
    size_t next_ = 0;
    std::vector<RobotRecord> records_;
    std::vector<HWND> activated_;   // seen by the hook, not recorded yet
    std::vector<Known> known_;      // recorded and still there
    RobotStep saveStep_ = {RobotStep::Save, std::string()};   // a "save" step waits for its dialog
    bool saving_ = false;
    HWND saveDialog_ = NULL;        // answered save dialog, until it is gone
    std::string failure_;
};
