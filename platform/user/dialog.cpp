// The dialog manager: dialogs built from templates, their procedures, modal
// loops, dialog items and message boxes.
#include <algorithm>
#include <cwctype>

#include "internal.h"
#include "qz/resources.h"
#include "qz/user_session.h"

namespace qz::user::detail {

namespace {

// The dialog's window procedure: the dialog procedure first, then the
// dialog manager's defaults.
LRESULT CALLBACK_DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  if (!w->dialog) return DefWindowProcW(hwnd, message, wParam, lParam);
  DLGPROC proc = w->dialog->proc;
  // TRUE from WM_INITDIALOG asks for the focus on the first control.
  if (message == WM_INITDIALOG && proc == nullptr) return TRUE;
  if (proc != nullptr) {
    w->dialog->msgResult = 0;
    const INT_PTR handled = proc(hwnd, message, wParam, lParam);
    if (Find(hwnd) == nullptr) return handled;
    if (handled != 0) {
      switch (message) {
        // These return the procedure's own result.
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG: return handled;
        default: return w->dialog->msgResult;
      }
    }
    if (message == WM_INITDIALOG) return FALSE;
  }
  return DefDlgProcW(hwnd, message, wParam, lParam);
}

int MulDiv(int a, int b, int c) { return c == 0 ? 0 : static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }

void BaseUnits(HFONT font, int* bx, int* by) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE size{};
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(dc, kLetters, 52, &size);
  DeleteDC(dc);
  *bx = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
  *by = std::max(1, static_cast<int>(tm.tmHeight));
}

void RegisterDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CALLBACK_DialogProc;
    wc.lpszClassName = WC_DIALOG;
    RegisterClassW(&wc);
  });
}

// The first control that takes the focus: a visible, enabled tab stop.
HWND FirstTabStop(Window& dialog) {
  for (Window* c : dialog.children) {
    if ((c->style & WS_TABSTOP) != 0 && c->Visible() && c->Enabled()) return c->handle();
  }
  return nullptr;
}

}  // namespace

HWND CreateDialogFromTemplate(const res::DialogTemplate& t, HINSTANCE instance, HWND parent, DLGPROC proc,
                              LPARAM param) {
  RegisterDialogClass();
  RegisterControlClasses();
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(t.pointSize != 0 ? t.pointSize : 8, 96, 72);
  lf.lfWeight = FW_NORMAL;
  const std::u16string face = t.face.empty() ? std::u16string(u"DejaVu Sans") : t.face;
  for (std::size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  HFONT font = CreateFontIndirectW(&lf);
  int bx = 6, by = 13;
  BaseUnits(font, &bx, &by);
  auto px = [&](int v) { return MulDiv(v, bx, 4); };
  auto py = [&](int v) { return MulDiv(v, by, 8); };

  const bool child = (t.style & WS_CHILD) != 0;
  int x = px(t.x), y = py(t.y);
  const int width = px(t.cx), height = py(t.cy);
  Window* owner = Find(parent);
  if (!child && owner != nullptr) {
    // Placed over the owner's top-level window.
    Window* top = owner;
    while (top->parent != nullptr) top = top->parent;
    RECT r;
    GetWindowRect(top->handle(), &r);
    x += r.left + 24;
    y += r.top + 24;
  }
  const DWORD style = (t.style & ~WS_VISIBLE);
  HWND dlg = CreateWindowExW(t.exStyle, WC_DIALOG, t.title.c_str(), style, x, y, width, height, parent, nullptr,
                             instance, nullptr);
  if (dlg == nullptr) {
    DeleteObject(font);
    return nullptr;
  }
  Window* w = Find(dlg);
  w->dialog = std::make_unique<DialogData>();
  w->dialog->proc = proc;
  w->dialog->font = font;
  w->dialog->baseX = bx;
  w->dialog->baseY = by;
  for (const res::ControlTemplate& c : t.controls) {
    const std::u16string& cls = c.className;
    HWND ctl = CreateWindowExW(c.exStyle, cls.c_str(), c.text.c_str(), c.style | WS_CHILD, px(c.x), py(c.y), px(c.cx),
                               py(c.cy), dlg, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(c.id)), instance,
                               nullptr);
    if (ctl == nullptr) continue;  // an unknown class leaves its control out
    SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (c.image != 0) {
      const DWORD type = c.style & SS_TYPEMASK;
      if (cls == WC_STATIC && type == SS_ICON) {
        SendMessageW(ctl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(instance, MAKEINTRESOURCEW(c.image))), 0);
      } else if (cls == WC_STATIC && type == SS_BITMAP) {
        SendMessageW(ctl, STM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(LoadBitmapW(instance, MAKEINTRESOURCEW(c.image))));
      } else if (cls == WC_BUTTON && (c.style & BS_ICON) != 0) {
        SendMessageW(ctl, BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(LoadIconW(instance, MAKEINTRESOURCEW(c.image))));
      }
    }
  }
  const HWND first = FirstTabStop(*w);
  const LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (Find(dlg) == nullptr) return nullptr;
  if ((t.style & WS_VISIBLE) != 0 || child) ShowWindow(dlg, SW_SHOW);
  if (focus != 0 && first != nullptr && IsWindow(first) && !child) SetFocus(first);
  return dlg;
}

INT_PTR RunModal(HWND dlg, HWND owner) {
  Window* w = Find(dlg);
  if (w == nullptr || !w->dialog) return -1;
  Queue& q = ThisQueue();
  Window* ownerTop = Find(owner);
  while (ownerTop != nullptr && ownerTop->parent != nullptr) ownerTop = ownerTop->parent;
  const HWND ownerHandle = ownerTop != nullptr ? ownerTop->handle() : nullptr;
  const bool ownerWasEnabled = ownerHandle != nullptr && IsWindowEnabled(ownerHandle);
  const HWND previousActive = q.active;
  const HWND previousFocus = q.focus;
  if (ownerWasEnabled) EnableWindow(ownerHandle, FALSE);
  ShowWindow(dlg, SW_SHOW);
  q.active = dlg;
  if (q.focus == nullptr || !IsDescendantOf(Find(q.focus), w)) {
    for (Window* c : w->children) {
      if ((c->style & WS_TABSTOP) != 0 && c->Visible() && c->Enabled()) {
        SetFocus(c->handle());
        break;
      }
    }
  }
  ++q.modalDepth;
  INT_PTR result = -1;
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    Window* d = Find(dlg);
    if (d == nullptr) break;
    if (d->dialog->ended) {
      result = d->dialog->result;
      break;
    }
    MSG m;
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      quit = true;
      quitCode = static_cast<int>(m.wParam);
      break;
    }
    if (!IsDialogMessageW(dlg, &m)) DispatchMessageW(&m);
  }
  --q.modalDepth;
  if (ownerWasEnabled && IsWindow(ownerHandle)) EnableWindow(ownerHandle, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  q.active = previousActive != nullptr && IsWindow(previousActive) ? previousActive : nullptr;
  if (previousFocus != nullptr && IsWindow(previousFocus)) SetFocus(previousFocus);
  if (quit) PostQuitMessage(quitCode);  // the outer loop sees it too
  return result;
}

bool IsDescendantOf(Window* w, Window* ancestor) {
  for (; w != nullptr; w = w->parent) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace qz::user::detail

using namespace qz::user::detail;

LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_CLOSE:
      // Closing a dialog is its cancel button.
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    case WM_INITDIALOG: return 1;
    case WM_ERASEBKGND: {
      RECT r{0, 0, w->Width(), w->Height()};
      HBRUSH b = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      FillRect(reinterpret_cast<HDC>(wParam), &r, b != nullptr ? b : GetSysColorBrush(COLOR_3DFACE));
      return 1;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_HELP:
    case WM_CONTEXTMENU:
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->dialog ? w->dialog->font : nullptr);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  qz::res::DialogTemplate t;
  if (!qz::user::LoadDialogTemplate(instance, templateName, &t)) return nullptr;
  return CreateDialogFromTemplate(t, instance, parent, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  qz::res::DialogTemplate t;
  if (!qz::user::LoadDialogTemplate(instance, templateName, &t)) return -1;
  t.style &= ~WS_CHILD;
  t.style |= WS_POPUP;
  HWND dlg = CreateDialogFromTemplate(t, instance, parent, proc, param);
  if (dlg == nullptr) return -1;
  return RunModal(dlg, parent);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = Find(dialog);
  if (w == nullptr || !w->dialog) return FALSE;
  w->dialog->ended = true;
  w->dialog->result = result;
  // Wakes the dialog's loop; it ends after the message being handled.
  PostMessageW(dialog, WM_NULL, 0, 0);
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  Window* d = Find(dialog);
  if (d == nullptr || msg == nullptr) return FALSE;
  Window* target = Find(msg->hwnd);
  if (target == nullptr || !IsDescendantOf(target, d)) return FALSE;
  DispatchMessageW(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = Find(dialog);
  if (d == nullptr) return nullptr;
  for (Window* c : d->children) {
    if (c->id == id) return c->handle();
  }
  return nullptr;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int count) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) {
    if (text != nullptr && count > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, text, count));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  const std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string t(s.begin(), s.end());
  return SetDlgItemTextW(dialog, id, t.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  char16_t buf[64];
  if (GetDlgItem(dialog, id) == nullptr) return 0;
  GetDlgItemTextW(dialog, id, buf, 64);
  std::u16string s(buf);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (isSigned && i < s.size() && s[i] == u'-') {
    negative = true;
    ++i;
  }
  const std::size_t digits = i;
  unsigned long long v = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
    v = v * 10 + static_cast<unsigned>(s[i] - u'0');
    if (v > 0xFFFFFFFFull) return 0;
    ++i;
  }
  if (i == digits) return 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  if (i != s.size()) return 0;
  if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated != nullptr) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  Window* d = Find(dialog);
  if (d == nullptr) return FALSE;
  for (Window* c : d->children) {
    if (c->id >= first && c->id <= last) {
      SendMessageW(c->handle(), BM_SETCHECK, c->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  Window* d = Find(dialog);
  if (d == nullptr || !d->dialog || rect == nullptr) return FALSE;
  auto px = [&](int v) { return MulDiv(v, d->dialog->baseX, 4); };
  auto py = [&](int v) { return MulDiv(v, d->dialog->baseY, 8); };
  *rect = {px(rect->left), py(rect->top), px(rect->right), py(rect->bottom)};
  return TRUE;
}

// ---------------------------------------------------------------------------
// Message boxes

namespace {

INT_PTR MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    // Closing a box without a cancel button gives its only button.
    if (id == IDCANCEL && GetDlgItem(hwnd, IDCANCEL) == nullptr) {
      EndDialog(hwnd, GetDlgItem(hwnd, IDNO) != nullptr ? IDNO : IDOK);
      return TRUE;
    }
    EndDialog(hwnd, id);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  qz::res::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.pointSize = 8;
  t.face = u"DejaVu Sans";
  t.title = caption != nullptr ? caption : u"Error";
  const std::u16string body = text != nullptr ? text : u"";
  // Width from the text at about 4 dialog units a character.
  const int textWidth = std::clamp(static_cast<int>(body.size()) * 4, 80, 300);
  const int lines = 1 + static_cast<int>(body.size()) * 4 / 300 + static_cast<int>(std::count(body.begin(), body.end(), u'\n'));
  t.cx = static_cast<std::int16_t>(textWidth + 20);
  t.cy = static_cast<std::int16_t>(lines * 10 + 44);
  qz::res::ControlTemplate label;
  label.className = WC_STATIC;
  label.id = 0xFFFF;
  label.text = body;
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
  label.x = 10;
  label.y = 10;
  label.cx = static_cast<std::int16_t>(textWidth);
  label.cy = static_cast<std::int16_t>(lines * 10);
  t.controls.push_back(label);
  struct B {
    int id;
    const char16_t* text;
  };
  std::vector<B> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, u"&Yes"}, {IDNO, u"&No"}}; break;
    default: buttons = {{IDOK, u"OK"}}; break;
  }
  int x = t.cx - 10 - static_cast<int>(buttons.size()) * 55 + 5;
  for (const B& b : buttons) {
    qz::res::ControlTemplate c;
    c.className = WC_BUTTON;
    c.id = b.id;
    c.text = b.text;
    c.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == buttons.front().id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    c.x = static_cast<std::int16_t>(x);
    c.y = static_cast<std::int16_t>(t.cy - 22);
    c.cx = 50;
    c.cy = 14;
    t.controls.push_back(c);
    x += 55;
  }
  HWND dlg = CreateDialogFromTemplate(t, nullptr, owner, MessageBoxProc, 0);
  if (dlg == nullptr) return 0;
  return static_cast<int>(RunModal(dlg, owner));
}
