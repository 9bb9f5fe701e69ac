// The objects behind the window system's handles and what its files share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qz/resource_format.h"
#include "qz/user.h"
#include "qz/user_session.h"

namespace qz::user::detail {

struct Window;

// The message queue of one UI thread.
struct Queue {
  std::thread::id owner;
  std::mutex mutex;
  std::condition_variable wake;   // something was posted
  std::condition_variable idled;  // the thread waits with nothing to do
  std::deque<MSG> posted;
  std::deque<std::function<void()>> tasks;  // work handed over from other threads
  bool idle = false;
  bool quit = false;
  int quitCode = 0;
  std::uint64_t idleCount = 0;  // times the thread went idle
  // Owner thread only:
  std::vector<Window*> windows;  // of this thread, in creation order
  HWND focus = nullptr;
  HWND active = nullptr;
  int modalDepth = 0;
};

// The queue of the calling thread (made on first use).
Queue& ThisQueue();
// Runs `task` on the window's thread and waits for it (at once when that is
// the calling thread).
void RunOnOwner(Queue& queue, const std::function<void()>& task);

// Per-class state of a control; each control class derives its own.
struct ControlData {
  virtual ~ControlData() = default;
};

struct DialogData {
  bool ended = false;
  INT_PTR result = 0;
  LONG_PTR msgResult = 0;
  DLGPROC proc = nullptr;
  LONG_PTR user = 0;
  HFONT font = nullptr;  // owned
  int baseX = 6;         // dialog base units of the font
  int baseY = 13;
  HWND lastFocus = nullptr;
};

struct Window {
  std::u16string className;  // as registered
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HBRUSH background = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  std::u16string text;
  RECT rect{};  // in the parent's client coordinates; top-level: on the screen
  Window* parent = nullptr;
  Window* owner = nullptr;
  std::vector<Window*> children;
  LONG_PTR userData = 0;
  Queue* queue = nullptr;
  bool destroying = false;
  bool dirty = false;
  bool erase = false;
  HFONT font = nullptr;  // WM_SETFONT
  // The client area's surface: 32 bits per pixel, top row first.
  HBITMAP surface = nullptr;
  std::uint8_t* bits = nullptr;
  int surfaceWidth = 0;
  int surfaceHeight = 0;
  HDC paintDc = nullptr;
  int paintDcUsers = 0;
  std::unique_ptr<ControlData> control;
  std::unique_ptr<DialogData> dialog;

  HWND handle() { return reinterpret_cast<HWND>(this); }
  int Width() const { return rect.right - rect.left; }
  int Height() const { return rect.bottom - rect.top; }
  bool Visible() const { return (style & WS_VISIBLE) != 0; }
  bool Enabled() const { return (style & WS_DISABLED) == 0; }
};

// The live window behind a handle, or null.
Window* Find(HWND hwnd);
Window* FindOnThread(HWND hwnd);  // and only when it belongs to this thread

// Control classes: registered once per process.
void RegisterControlClasses();
// The surface of a window as it should look now (paints every invalid window
// of the tree first).
void PaintTree(Window& w);
// Notifications to the parent.
LRESULT NotifyParent(Window& w, UINT code);           // WM_COMMAND
LRESULT NotifyParentNm(Window& w, NMHDR* hdr);        // WM_NOTIFY
HFONT WindowFont(Window& w);                          // the font a control draws with
COLORREF SysColor(int index);

// Drawing helpers shared by the controls (on a paint context).
void FillSolid(HDC dc, const RECT& r, COLORREF c);
void DrawEdge3d(HDC dc, const RECT& r, bool sunken);
void DrawText(HDC dc, const std::u16string& text, const RECT& r, UINT align, COLORREF color);
void DrawFocus(HDC dc, const RECT& r);

// Dialogs.
HWND CreateDialogFromTemplate(const res::DialogTemplate& t, HINSTANCE instance, HWND parent, DLGPROC proc,
                              LPARAM param);
// Runs a dialog's modal loop until EndDialog, with its owner disabled.
INT_PTR RunModal(HWND dialog, HWND owner);
bool IsDescendantOf(Window* w, Window* ancestor);

// Controls as the session interface sees and drives them.
void DescribeControl(Window& w, WindowState* out);
bool ChooseItem(Window& w, int index);
bool ScrollControl(Window& w, ScrollAction action, int position);
bool PressUpDown(Window& w, bool up);
// One step of a thumb drag (release: the thumb is let go there).
bool ThumbStep(Window& w, int position, bool release);
int ThumbPosition(Window& w);
HWND ComboEdit(Window& w);  // the edit part of a combo box, or null

// The beeps heard so far (MessageBeep), for the session interface.
std::vector<UINT> TakeBeeps();
std::size_t BeepCount();

}  // namespace qz::user::detail
