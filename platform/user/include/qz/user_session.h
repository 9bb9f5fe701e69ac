// The one door through which tests and front ends reach the window system:
// a session owns a UI thread that runs the windows (and their modal loops);
// from any other thread it reads window trees, renders windows to PNG and
// injects input as a person gives it, each action turned into the messages
// the real system sends. Every call returns when the UI thread is idle again,
// also when the action opened a modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qz/user.h"

namespace qz::user {

// What a person sees of one window and its children.
struct WindowState {
  HWND hwnd = nullptr;
  std::u16string className;
  int id = 0;
  std::u16string text;
  DWORD style = 0;
  bool enabled = false;
  bool visible = false;
  bool focused = false;
  int checked = -1;    // buttons with a check: BST_*; -1 otherwise
  int selection = -1;  // list and combo boxes
  std::vector<std::u16string> items;
  std::vector<LPARAM> itemData;
  int rangeMin = 0, rangeMax = 0, position = 0;  // scroll bars, track bars, up-downs
  int selStart = 0, selEnd = 0;                  // edit boxes
  HWND buddy = nullptr;                          // up-downs
  RECT rect{};                                   // in the parent's client area
  std::vector<WindowState> children;

  const WindowState* Find(int controlId) const;  // depth first, this one included
};

// One line per changed property between two snapshots of the same tree.
std::vector<std::string> Diff(const WindowState& before, const WindowState& after);

enum class ScrollAction { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom, kThumb };

class Session {
 public:
  Session();
  // Ends the UI thread: closes every window still open (their modal loops
  // end with them) and waits for it.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts `main` on the UI thread (it may run modal loops); returns when the
  // thread is idle.
  void Start(std::function<void()> main);
  // Runs `task` on the UI thread and waits until it is idle again.
  void Run(const std::function<void()>& task);
  // True once `main` has returned.
  bool Finished() const;
  // Waits until the UI thread is idle.
  void WaitIdle();

  // The visible top-level windows of the session, topmost (newest) first.
  std::vector<HWND> TopWindows();
  // The active window: the newest visible, enabled top-level window.
  HWND Active();
  WindowState Snapshot(HWND hwnd);
  // The control `id` of a window (searching its children depth first).
  HWND Control(HWND window, int id);
  // A PNG of the window with its children (a top-level window with its
  // caption and frame); empty on failure.
  std::vector<std::uint8_t> Png(HWND hwnd);
  // The deepest visible window under a point of the window's image (as Png
  // and Image draw it, frame included), for front ends that turn a pointer
  // into an action; null outside.
  HWND WindowAt(HWND hwnd, int x, int y);
  // The window's composed image: width, height and 0xRRGGBB pixels.
  bool Image(HWND hwnd, int* width, int* height, std::vector<std::uint32_t>* pixels);

  // Input. Each returns false when the control is missing, hidden or
  // disabled (a person could not reach it).
  bool Click(HWND control);
  bool TypeChar(HWND control, char16_t c);
  bool TypeText(HWND control, std::u16string_view text);
  bool Select(HWND edit, int start, int end);  // a selection made with the mouse
  bool Paste(HWND control, std::u16string_view text);  // the text is put on the clipboard first
  bool ChooseItem(HWND control, int index);           // list box, combo box
  bool Scroll(HWND control, ScrollAction action, int position = 0);  // scroll bar, track bar
  // Drags the thumb of a scroll bar or track bar through every position to `to`.
  bool DragThumb(HWND control, int to);
  bool PressUpDown(HWND control, bool up);
  bool Focus(HWND control);
  // The dialog's OK, Cancel or (in a property sheet) Apply button.
  bool PressOk(HWND dialog);
  bool PressCancel(HWND dialog);
  bool PressApply(HWND sheet);
  // Clicks the tab of page `index` of a property sheet.
  bool SelectPage(HWND sheet, int index);
  bool Close(HWND window);  // the window's close box
  bool Help(HWND control);         // F1 on a control
  bool ContextMenu(HWND control);  // a right click on a control

  // Beeps (MessageBeep values) since the last call.
  std::vector<UINT> TakeBeeps();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The help viewer that WinHelpW hands its requests to.
using HelpViewer = std::function<bool(HWND, const std::u16string& file, UINT command, ULONG_PTR data)>;
void SetHelpViewer(HelpViewer viewer);

// The clipboard's Unicode text, for tests and front ends.
std::u16string ClipboardText();
void SetClipboardText(std::u16string_view text);
void ClearClipboard();
std::vector<UINT> TakeBeeps();

// Encodes 0xRRGGBB pixels as PNG.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint32_t>& pixels);

}  // namespace qz::user
