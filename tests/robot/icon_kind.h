// Which of the system's message-box icons a window shows.
#pragma once
#include <windows.h>

enum class IconKind { None, Error, Information, Question, Warning, Unknown };

// "none", "error", "information", "question", "warning", "unknown".
const char* IconKindName(IconKind kind);

// By handle, for a box of this process: STM_GETICON of the icon Static against the shared system
// icons. Another process's HICON means nothing here; use IconKindOnScreen for those.
IconKind IconKindOfHandle(HICON icon);

// Whether the box shows an icon at all: a visible icon Static (id 0x440) that holds one.
bool HasIconStatic(HWND box);

// By the pixels that the icon Static (id 0x440) of a box shows on the screen, compared with each
// system icon drawn by this process on the same background. Unknown while the box is not painted
// yet (or is covered); None when the Static is missing, hidden or shows only its background.
IconKind IconKindOnScreen(HWND box);
