// Around the windows: beeps, the clipboard, the help viewer, system colours
// and the small drawing helpers the controls share.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "qz/user_session.h"
#include "qz/win32.h"

namespace qz::user::detail {

namespace {

// One for the process. Each function below that reads or changes it holds `mutex`, which is not
// recursive.
struct System {
  std::mutex mutex;
  std::vector<UINT> beeps;
  std::size_t beepCount = 0;
  HelpViewer help;
  // No owner is kept: a second OpenClipboard fails, whoever makes it, until CloseClipboard.
  bool clipboardOpen = false;
  std::u16string clipboard;
  bool clipboardHasText = false;
  HGLOBAL handedOut = nullptr;  // the block GetClipboardData gave last
};

System& Sys() {
  // Not deleted, so it outlasts static destructors and threads still running at exit.
  static System* s = new System;  // the process's clipboard, beeps and help viewer
  return *s;
}

// The classic grey scheme.
COLORREF SchemeColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(212, 208, 200);
    case COLOR_BACKGROUND: return RGB(58, 110, 165);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(10, 36, 106);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    // Compose fills its images with this same colour, written as 0xD4D0C8.
    case COLOR_3DFACE: return RGB(212, 208, 200);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
    case COLOR_3DLIGHT: return RGB(212, 208, 200);
    default: return RGB(0, 0, 0);
  }
}

}  // namespace

COLORREF SysColor(int index) { return SchemeColor(index); }

std::vector<UINT> TakeBeeps() {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  std::vector<UINT> out;
  // Empties the list, while beepCount goes on counting.
  out.swap(s.beeps);
  return out;
}

std::size_t BeepCount() {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  return s.beepCount;
}

void FillSolid(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void DrawEdge3d(HDC dc, const RECT& r, bool sunken) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  const COLORREF hi = SysColor(COLOR_BTNHIGHLIGHT), sh = SysColor(COLOR_BTNSHADOW), dk = SysColor(COLOR_3DDKSHADOW);
  // Two rings of one pixel. Raised, the outer one is white at the top and left and dark at the
  // bottom and right; sunken puts the shade at the top and left. The bottom and right lines come
  // last and so own the corners they share with the others.
  const COLORREF tl = sunken ? sh : hi, br = sunken ? hi : dk;
  FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, tl);
  FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, tl);
  FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, br);
  FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, br);
  // A 5x5 rectangle has room for the inner ring, a 4x4 one does not.
  if (r.right - r.left > 4 && r.bottom - r.top > 4) {
    const COLORREF itl = sunken ? dk : SysColor(COLOR_3DLIGHT), ibr = sunken ? SysColor(COLOR_3DLIGHT) : sh;
    FillSolid(dc, {r.left + 1, r.top + 1, r.right - 1, r.top + 2}, itl);
    FillSolid(dc, {r.left + 1, r.top + 1, r.left + 2, r.bottom - 1}, itl);
    FillSolid(dc, {r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, ibr);
    FillSolid(dc, {r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, ibr);
  }
}

void DrawText(HDC dc, const std::u16string& text, const RECT& r, UINT align, COLORREF color) {
  if (text.empty()) return;
  // Mnemonic markers are not drawn.
  std::u16string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "Save &As" is drawn as "Save As" and "A && B" as "A & B"; an & at the very end stays, as
    // nothing follows it.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  SIZE size{};
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  int x = r.left;
  // A text 40 wide in a rectangle of 100 starts 30 from its left edge. One wider than the
  // rectangle starts before it, and ETO_CLIPPED cuts both ends. The DC's own alignment is set to
  // left because x is worked out here.
  if (align == TA_CENTER) x = r.left + (r.right - r.left - size.cx) / 2;
  if (align == TA_RIGHT) x = r.right - size.cx;
  const int y = r.top + (r.bottom - r.top - size.cy) / 2;
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &r, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
}

void DrawFocus(HDC dc, const RECT& r) { DrawFocusRect(dc, &r); }

}  // namespace qz::user::detail

using namespace qz::user::detail;

BOOL MessageBeep(UINT type) {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  // Just recorded; TakeBeeps hands the list out.
  s.beeps.push_back(type);
  ++s.beepCount;
  return TRUE;
}

COLORREF GetSysColor(int index) { return SchemeColor(index); }

HBRUSH GetSysColorBrush(int index) {
  // One brush per colour for the life of the process, as the system keeps them.
  static std::mutex m;
  static HBRUSH brushes[32] = {};
  // The brushes are shared, so a caller must not delete one. Numbers outside the table give null.
  if (index < 0 || index >= 32) return nullptr;
  std::lock_guard lock(m);
  if (brushes[index] == nullptr) brushes[index] = CreateSolidBrush(SchemeColor(index));
  return brushes[index];
}

BOOL OpenClipboard(HWND /*owner*/) {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  if (s.clipboardOpen) return FALSE;
  s.clipboardOpen = true;
  return TRUE;
}

BOOL CloseClipboard() {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  const bool was = s.clipboardOpen;
  s.clipboardOpen = false;
  return was ? TRUE : FALSE;
}

BOOL EmptyClipboard() {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  if (!s.clipboardOpen) return FALSE;
  s.clipboard.clear();
  s.clipboardHasText = false;
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  return format == CF_UNICODETEXT && s.clipboardHasText ? TRUE : FALSE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  // A refusal leaves the block with the caller. On success its text is copied and the block freed,
  // so the caller must neither use nor free it after that.
  if (!s.clipboardOpen || format != CF_UNICODETEXT || memory == nullptr) return nullptr;
  const auto* text = static_cast<const char16_t*>(GlobalLock(memory));
  if (text == nullptr) return nullptr;
  // The block's end is not known here; the text must carry its NUL.
  s.clipboard = text;
  s.clipboardHasText = true;
  GlobalUnlock(memory);
  GlobalFree(memory);
  return memory;
}

HANDLE GetClipboardData(UINT format) {
  // Handed out as a fresh block; the block is the clipboard's and lives
  // until the next call.
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  if (!s.clipboardOpen || format != CF_UNICODETEXT || !s.clipboardHasText) return nullptr;
  if (s.handedOut != nullptr) GlobalFree(s.handedOut);
  // Written through a reference, so a failed GlobalAlloc leaves handedOut null and the next call
  // does not free the old block again.
  HGLOBAL& last = s.handedOut;
  // Five characters take (5 + 1) * 2 = 12 bytes, the last two for the NUL.
  last = GlobalAlloc(GMEM_MOVEABLE, (s.clipboard.size() + 1) * sizeof(char16_t));
  if (last == nullptr) return nullptr;
  auto* p = static_cast<char16_t*>(GlobalLock(last));
  std::copy(s.clipboard.begin(), s.clipboard.end(), p);
  p[s.clipboard.size()] = 0;
  GlobalUnlock(last);
  return last;
}

BOOL WinHelpW(HWND hwnd, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
  qz::user::HelpViewer viewer;
  {
    System& s = Sys();
    std::lock_guard lock(s.mutex);
    // Copied under the lock and called outside it: a viewer that beeps or uses the clipboard would
    // otherwise wait for the mutex its own thread holds.
    viewer = s.help;
  }
  if (!viewer) return FALSE;
  return viewer(hwnd, helpFile != nullptr ? std::u16string(helpFile) : std::u16string(), command, data) ? TRUE
                                                                                                         : FALSE;
}

namespace qz::user {

void SetHelpViewer(HelpViewer viewer) {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  // An empty viewer switches help off: WinHelpW then returns FALSE.
  s.help = std::move(viewer);
}

std::u16string ClipboardText() {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  return s.clipboardHasText ? s.clipboard : std::u16string();
}

void SetClipboardText(std::u16string_view text) {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  // Works without OpenClipboard, even while the program holds the clipboard open. An empty text
  // still counts as text, unlike after ClearClipboard.
  s.clipboard.assign(text);
  s.clipboardHasText = true;
}

void ClearClipboard() {
  System& s = Sys();
  std::lock_guard lock(s.mutex);
  s.clipboard.clear();
  s.clipboardHasText = false;
}

std::vector<UINT> TakeBeeps() { return detail::TakeBeeps(); }

}  // namespace qz::user
