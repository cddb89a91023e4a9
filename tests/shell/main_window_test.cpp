// The main window and its log view, made in-process by the shell's own functions: what is
// created, where it stands, the log view filling the client area through resizes and the Save
// menu, the view following the log, and the end of the window.
#include <string.h>

#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/install_run.h"
#include "shell/shell.h"
#include "tests/discovery/simulator_registry.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/box_hook.h"
#include "tests/support/expected_log.h"
#include "tests/support/zeptal_doctest.h"

namespace {

// What CreateWindowExA was asked for, seen by a CBT hook as each window is created.
struct Created {
    HWND window;
    std::string className;
    std::string title;
    DWORD style;
    DWORD exStyle;
    HWND parent;
    HMENU menu;
    int cx, cy;
};
std::vector<Created>* createdLog = nullptr;
HHOOK createHook = NULL;

std::string Text(LPCSTR text) {
    if (!text) return std::string();
    if (IS_INTRESOURCE(text)) return "#atom";
    return text;
}

LRESULT CALLBACK RecordCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && createdLog) {
        const CREATESTRUCTA* cs = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        // The main window and its children; not the helper windows the system makes (IME).
        bool ours = Text(cs->lpszClass) == "Install_ZEPTAL" ||
                    (cs->hwndParent && !createdLog->empty() && cs->hwndParent == createdLog->front().window);
        if (ours)
            createdLog->push_back({reinterpret_cast<HWND>(wParam), Text(cs->lpszClass), Text(cs->lpszName),
                                   static_cast<DWORD>(cs->style), cs->dwExStyle, cs->hwndParent, cs->hMenu, cs->cx,
                                   cs->cy});
    }
    return CallNextHookEx(createHook, code, wParam, lParam);
}

std::string WindowTitle(HWND window) {
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string MenuItemText(HMENU menu, int position) {
    char text[64] = "";
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

int LineHeight(HWND edit) {
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    return metrics.tmHeight;
}

// Client coordinates of the first character of a line (signed, as EM_POSFROMCHAR packs them).
POINT LineOrigin(HWND edit, int line) {
    LRESULT index = SendMessageA(edit, EM_LINEINDEX, line, 0);
    LRESULT packed = SendMessageA(edit, EM_POSFROMCHAR, index, 0);
    POINT p = {static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
    return p;
}

}  // namespace

TEST_CASE("the main window: class, title, styles, 800 x 500, centred, the log view as its one child") {
    ResetInstallLog();
    std::vector<Created> created;
    createdLog = &created;
    createHook = SetWindowsHookExA(WH_CBT, RecordCreation, NULL, GetCurrentThreadId());
    REQUIRE(createHook != NULL);
    MainWindowFixture main;
    UnhookWindowsHookEx(createHook);
    createdLog = nullptr;
    REQUIRE(main.window != NULL);

    WNDCLASSA registered = {};
    REQUIRE(GetClassInfoA(GetModuleHandleA(NULL), "Install_ZEPTAL", &registered));
    CHECK(registered.style == (CS_HREDRAW | CS_VREDRAW));
    CHECK((registered.lpfnWndProc == &MainWindowProc));
    CHECK(registered.cbClsExtra == 0);
    CHECK(registered.cbWndExtra == 0);
    CHECK(registered.hIcon == LoadIconA(NULL, IDI_APPLICATION));
    CHECK(registered.hCursor == LoadCursorA(NULL, IDC_ARROW));
    CHECK(registered.hbrBackground == static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    CHECK(registered.lpszMenuName == NULL);

    REQUIRE(created.size() == 2);
    CHECK(created[0].className == "Install_ZEPTAL");
    CHECK(created[0].title == "Installer for ZEPTAL");
    // The system adds WS_CLIPSIBLINGS to every top-level window.
    CHECK((created[0].style & ~WS_CLIPSIBLINGS) == WS_OVERLAPPEDWINDOW);
    CHECK((created[0].exStyle & ~WS_EX_WINDOWEDGE) == 0);   // the system adds the window edge
    CHECK(created[0].parent == NULL);
    CHECK(created[0].menu == NULL);
    CHECK(created[0].cx == 800);
    CHECK(created[0].cy == 500);
    CHECK(_stricmp(created[1].className.c_str(), "edit") == 0);
    CHECK(created[1].title == "");
    CHECK(created[1].style == 0x50B008C4u);
    CHECK(created[1].exStyle == 0);
    CHECK(created[1].parent == main.window);
    CHECK(created[1].menu == NULL);   // child id 0

    CHECK(WindowTitle(main.window) == "Installer for ZEPTAL");
    RECT frame = {};
    GetWindowRect(main.window, &frame);
    CHECK(frame.right - frame.left == 800);
    CHECK(frame.bottom - frame.top == 500);
    CHECK(frame.left == GetSystemMetrics(SM_CXFULLSCREEN) / 2 - 400);
    CHECK(frame.top == GetSystemMetrics(SM_CYFULLSCREEN) / 2 - 250);
    CHECK(GetMenu(main.window) == NULL);

    HWND view = main.LogView();
    CHECK(GetWindow(view, GW_HWNDNEXT) == NULL);
    CHECK(GetDlgCtrlID(view) == 0);
    CHECK(LogMainWindow() == main.window);
    CHECK(::LogView() == view);
    CHECK(GetFocus() == view);
    CHECK(main.LogViewCoversClient());
}

TEST_CASE("the log view covers the client area after resizes and after the Save menu came") {
    ResetInstallLog();
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    struct Size { int w, h; };
    const Size sizes[] = {{640, 400}, {1000, 700}, {300, 200}, {800, 500}};

    for (const Size& s : sizes) {
        CAPTURE(s.w);
        CAPTURE(s.h);
        MoveWindow(main.window, 20, 20, s.w, s.h, TRUE);
        CHECK(main.LogViewCoversClient());
    }

    RECT before = {};
    GetClientRect(main.window, &before);
    CHECK(SendMessageA(main.window, UM_ADD_SAVE_MENU, 0, 0) == 0);
    HMENU menu = GetMenu(main.window);
    REQUIRE(menu != NULL);
    CHECK(GetMenuItemCount(menu) == 1);
    CHECK(MenuItemText(menu, 0) == "&Save as ...");
    CHECK(GetMenuItemID(menu, 0) == static_cast<UINT>(IDM_SAVE_LOG));
    CHECK(IDM_SAVE_LOG == 1001);
    CHECK(GetSubMenu(menu, 0) == NULL);   // a command on the bar itself, not a pop-up
    RECT after = {};
    GetClientRect(main.window, &after);
    CHECK(after.bottom < before.bottom);   // the menu bar took its room from the client area
    CHECK(main.LogViewCoversClient());

    // A second request changes nothing: one bar, one item.
    SendMessageA(main.window, UM_ADD_SAVE_MENU, 0, 0);
    CHECK(GetMenu(main.window) == menu);
    CHECK(GetMenuItemCount(menu) == 1);

    for (const Size& s : sizes) {
        CAPTURE(s.w);
        CAPTURE(s.h);
        MoveWindow(main.window, 40, 30, s.w, s.h, TRUE);
        CHECK(main.LogViewCoversClient());
    }
}

TEST_CASE("RefreshLogView: the whole log, the last line in view and the beginnings of the lines") {
    ResetInstallLog();
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    HWND view = main.LogView();

    for (int i = 0; i < 200; ++i) AppendLog("Line %03d %s\r\n", i, std::string(300, 'w').c_str());
    RefreshLogView();
    // The user scrolls to the top and to the right.
    SendMessageA(view, WM_VSCROLL, SB_TOP, 0);
    for (int i = 0; i < 20; ++i) SendMessageA(view, WM_HSCROLL, SB_PAGERIGHT, 0);
    REQUIRE(SendMessageA(view, EM_GETFIRSTVISIBLELINE, 0, 0) == 0);
    REQUIRE(LineOrigin(view, 0).x < 0);

    SUBCASE("the last line added to the lines shown") {}
    SUBCASE("the log restarted with the same lines: the view takes the whole text again") {
        StartLog("%s", "");
        for (int i = 0; i < 200; ++i) AppendLog("Line %03d %s\r\n", i, std::string(300, 'w').c_str());
    }
    AppendLog("%s\r\n", "The last line");
    RefreshLogView();

    std::string shown(installLog.length + 1, '\0');
    shown.resize(GetWindowTextA(view, &shown[0], installLog.length + 1));
    CHECK_BYTES(shown, std::string(installLog.text, installLog.length));

    int lines = static_cast<int>(SendMessageA(view, EM_GETLINECOUNT, 0, 0));
    REQUIRE(lines == 202);   // 201 lines and the empty one after the last line break
    RECT client = {};
    GetClientRect(view, &client);
    int first = static_cast<int>(SendMessageA(view, EM_GETFIRSTVISIBLELINE, 0, 0));
    int visible = (client.bottom - client.top) / LineHeight(view);
    CHECK(first > 0);
    CHECK(first + visible >= lines - 1);   // scrolled to the end
    POINT last = LineOrigin(view, lines - 2);
    CHECK(last.y >= 0);
    CHECK(last.y + LineHeight(view) <= client.bottom);
    CHECK(GetScrollPos(view, SB_HORZ) == 0);
    POINT firstShown = LineOrigin(view, first);
    CHECK(firstShown.x >= 0);
    CHECK(firstShown.x < 8);   // the left margin only
}

TEST_CASE("destroying the main window releases the Save menu, hands back the windows, posts quit 0") {
    ResetInstallLog();
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    SendMessageA(main.window, UM_ADD_SAVE_MENU, 0, 0);
    HMENU menu = GetMenu(main.window);
    REQUIRE(menu != NULL);

    DestroyWindow(main.window);

    CHECK_FALSE(IsMenu(menu));
    CHECK(LogMainWindow() == NULL);
    CHECK(::LogView() == NULL);
    MSG message = {};
    bool quit = false;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        if (message.message == WM_QUIT) {
            quit = true;
            CHECK(message.wParam == 0);
        }
    CHECK(quit);
}

TEST_CASE("UM_RUN_INSTALL runs the install run in the window's handling, then destroys the window") {
    SimulatorRegistry registry;
    ResetInstallLog();
    ResetInstallRun();
    silentMode = false;
    diagnosticMode = false;
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    HWND view = main.LogView();

    // Nothing registered: the open dialog asks, the user cancels, the run returns.
    BoxHook hook("cancel");
    CHECK(SendMessageA(main.window, UM_RUN_INSTALL, 0, 0) == 0);

    CHECK(hook.Failure() == "");
    CHECK(hook.Records() == std::vector<RobotRecord>{DialogRecord(expected::kOpenTitle, "", "Cancel")});
    CHECK_FALSE(IsWindow(main.window));
    CHECK_FALSE(IsWindow(view));
    CHECK_BYTES(std::string(installLog.text, installLog.length),
                expected::kHeader + DiscoveryLog({}) + expected::kAsking + expected::kCancelled);
    CHECK(ReportExitCode() == 0);
    SetCurrentDirectoryA(folder);
}
