// Property sheets and the common property sheet service.
#include <algorithm>

#include "internal.h"
#include "qz/propsheet.h"
#include "qz/resources.h"

namespace qz::user::detail {

namespace {

struct Page {
  PROPSHEETPAGEW description{};  // the copy handed to the page at WM_INITDIALOG
};

struct PageTable {
  std::mutex mutex;
  std::vector<Page*> live;
};

PageTable& Pages() {
  static PageTable* t = new PageTable;  // page handles of the process
  return *t;
}

Page* FindPage(HPROPSHEETPAGE h) {
  PageTable& t = Pages();
  std::lock_guard lock(t.mutex);
  auto* p = reinterpret_cast<Page*>(h);
  return std::find(t.live.begin(), t.live.end(), p) != t.live.end() ? p : nullptr;
}

constexpr int kTabHeight = 22;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

struct SheetPage {
  PROPSHEETPAGEW description{};
  res::DialogTemplate dialog;
  HWND hwnd = nullptr;
  bool changed = false;
};

struct Sheet : ControlData {
  std::vector<SheetPage> pages;
  int current = -1;
  bool noApply = false;
  bool ended = false;
  INT_PTR result = 0;
  HWND frame = nullptr;
  RECT pageRect{};
};

constexpr char16_t kSheetClass[] = u"QzPropertySheet";

Sheet* SheetOf(HWND frame) {
  Window* w = Find(frame);
  if (w == nullptr || w->className != kSheetClass || !w->control) return nullptr;
  return static_cast<Sheet*>(w->control.get());
}

LRESULT Notify(Sheet& s, int index, UINT code, LPARAM lParam) {
  SheetPage& p = s.pages[static_cast<std::size_t>(index)];
  if (p.hwnd == nullptr || !IsWindow(p.hwnd)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.frame;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  SetWindowLongPtrW(p.hwnd, DWLP_MSGRESULT, 0);
  SendMessageW(p.hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  return IsWindow(p.hwnd) ? GetWindowLongPtrW(p.hwnd, DWLP_MSGRESULT) : 0;
}

bool CreatePage(Sheet& s, int index) {
  SheetPage& p = s.pages[static_cast<std::size_t>(index)];
  if (p.hwnd != nullptr) return true;
  res::DialogTemplate t = p.dialog;
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE)) | WS_CHILD;
  p.hwnd = CreateDialogFromTemplate(t, p.description.hInstance, s.frame, p.description.pfnDlgProc,
                                    reinterpret_cast<LPARAM>(&p.description));
  if (p.hwnd == nullptr) return false;
  ShowWindow(p.hwnd, SW_HIDE);
  MoveWindow(p.hwnd, s.pageRect.left, s.pageRect.top, s.pageRect.right - s.pageRect.left,
             s.pageRect.bottom - s.pageRect.top, TRUE);
  return true;
}

// Shows page `index`: the current page must agree to leave (PSN_KILLACTIVE
// answering 0), the new one is made when first shown and hears
// PSN_SETACTIVE.
bool SetCurrent(Sheet& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size()) || index == s.current) return false;
  if (s.current >= 0 && Notify(s, s.current, PSN_KILLACTIVE, 0) != 0) return false;
  if (!CreatePage(s, index)) return false;
  const int previous = s.current;
  s.current = index;
  Notify(s, index, PSN_SETACTIVE, 0);
  if (previous >= 0 && s.pages[static_cast<std::size_t>(previous)].hwnd != nullptr) {
    ShowWindow(s.pages[static_cast<std::size_t>(previous)].hwnd, SW_HIDE);
  }
  ShowWindow(s.pages[static_cast<std::size_t>(index)].hwnd, SW_SHOW);
  InvalidateRect(s.frame, nullptr, TRUE);
  return true;
}

void UpdateApply(Sheet& s) {
  HWND apply = GetDlgItem(s.frame, ID_APPLY_NOW);
  if (apply == nullptr) return;
  const bool any = std::any_of(s.pages.begin(), s.pages.end(), [](const SheetPage& p) { return p.changed; });
  EnableWindow(apply, any ? TRUE : FALSE);
}

// OK (close) and Apply: the current page must let go, then every page made
// so far, in order, applies; a page that refuses stops it.
bool Apply(Sheet& s, bool close) {
  if (s.current >= 0 && Notify(s, s.current, PSN_KILLACTIVE, 0) != 0) return false;
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
    if (s.pages[static_cast<std::size_t>(i)].hwnd == nullptr) continue;
    const LRESULT r = Notify(s, i, PSN_APPLY, close ? 1 : 0);
    if (s.ended) return true;
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      if (r == PSNRET_INVALID && i != s.current) {
        const int keep = s.current;
        s.current = -1;  // the refusing page is shown without asking the current one
        if (!SetCurrent(s, i)) s.current = keep;
      }
      return false;
    }
  }
  for (SheetPage& p : s.pages) p.changed = false;
  UpdateApply(s);
  if (!close && s.current >= 0) Notify(s, s.current, PSN_SETACTIVE, 0);
  return true;
}

void End(Sheet& s, INT_PTR result) {
  s.ended = true;
  s.result = result;
  PostMessageW(s.frame, WM_NULL, 0, 0);
}

void Cancel(Sheet& s) {
  if (s.current >= 0 && Notify(s, s.current, PSN_QUERYCANCEL, 0) != 0) return;
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) Notify(s, i, PSN_RESET, 0);
  End(s, 0);
}

void PaintTabs(Window& w, Sheet& s, HDC dc) {
  const RECT r{0, 0, w.Width(), w.Height()};
  FillSolid(dc, r, SysColor(COLOR_3DFACE));
  int x = kMargin;
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
    const std::u16string& title = s.pages[static_cast<std::size_t>(i)].dialog.title;
    SIZE size{};
    GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &size);
    const int width = static_cast<int>(size.cx) + 16;
    const bool active = i == s.current;
    const RECT tab{x, active ? 2 : 4, x + width, kTabHeight + (active ? 2 : 0)};
    DrawEdge3d(dc, {tab.left, tab.top, tab.right, tab.bottom + 2}, false);
    FillSolid(dc, {tab.left + 2, tab.top + 2, tab.right - 2, tab.bottom + 1}, SysColor(COLOR_3DFACE));
    DrawText(dc, title, {tab.left + 8, tab.top, tab.right, tab.bottom}, TA_LEFT, SysColor(COLOR_BTNTEXT));
    x += width;
  }
  const RECT body{kMargin - 2, kTabHeight, s.pageRect.right + 2, s.pageRect.bottom + 2};
  DrawEdge3d(dc, body, false);
}

LRESULT SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  Sheet* s = SheetOf(hwnd);
  if (w == nullptr || s == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (Apply(*s, true) && !s->ended) End(*s, 1);
          return 0;
        case IDCANCEL: Cancel(*s); return 0;
        case ID_APPLY_NOW: Apply(*s, false); return 0;
        default: return 0;
      }
    case WM_CLOSE: Cancel(*s); return 0;
    case PSM_CHANGED:
    case PSM_UNCHANGED:
      for (SheetPage& p : s->pages) {
        if (p.hwnd == reinterpret_cast<HWND>(wParam)) p.changed = message == PSM_CHANGED;
      }
      UpdateApply(*s);
      return 0;
    case PSM_APPLY: return Apply(*s, false) ? 1 : 0;
    case PSM_SETCURSEL: {
      int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
      if (lParam != 0) {
        for (int i = 0; i < static_cast<int>(s->pages.size()); ++i) {
          if (s->pages[static_cast<std::size_t>(i)].hwnd == reinterpret_cast<HWND>(lParam)) index = i;
        }
      }
      return SetCurrent(*s, index) ? 1 : 0;
    }
    case PSM_GETCURRENTPAGEHWND:
      return s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<std::size_t>(s->current)].hwnd) : 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintTabs(*w, *s, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void RegisterSheetClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SheetProc;
    wc.lpszClassName = kSheetClass;
    RegisterClassW(&wc);
  });
}

// Dialog units of a template in pixels, with the template's own font.
SIZE PagePixels(const res::DialogTemplate& t) {
  res::DialogTemplate probe = t;
  probe.controls.clear();
  probe.style = WS_POPUP;
  HWND h = CreateDialogFromTemplate(probe, nullptr, nullptr, nullptr, 0);
  SIZE size{static_cast<LONG>(t.cx) * 3 / 2, static_cast<LONG>(t.cy) * 2};
  if (h != nullptr) {
    RECT r;
    GetClientRect(h, &r);
    size = {r.right, r.bottom};
    DestroyWindow(h);
  }
  return size;
}

}  // namespace

}  // namespace qz::user::detail

using namespace qz::user::detail;

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) {
  if (page == nullptr || page->dwSize < PROPSHEETPAGEW_V1_SIZE || page->pfnDlgProc == nullptr) return nullptr;
  auto* p = new Page;
  p->description = *page;
  PageTable& t = Pages();
  std::lock_guard lock(t.mutex);
  t.live.push_back(p);
  return reinterpret_cast<HPROPSHEETPAGE>(p);
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE handle) {
  PageTable& t = Pages();
  std::lock_guard lock(t.mutex);
  auto* p = reinterpret_cast<Page*>(handle);
  auto it = std::find(t.live.begin(), t.live.end(), p);
  if (it == t.live.end()) return FALSE;
  t.live.erase(it);
  delete p;
  return TRUE;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* header) {
  if (header == nullptr || header->nPages == 0) return -1;
  RegisterSheetClass();
  auto sheet = std::make_unique<Sheet>();
  Sheet& s = *sheet;
  s.noApply = (header->dwFlags & PSH_NOAPPLYNOW) != 0;
  for (UINT i = 0; i < header->nPages; ++i) {
    SheetPage p;
    if ((header->dwFlags & PSH_PROPSHEETPAGE) != 0) {
      if (header->ppsp == nullptr) return -1;
      p.description = header->ppsp[i];
      if (p.description.dwSize < PROPSHEETPAGEW_V1_SIZE) return -1;
    } else {
      Page* page = header->phpage != nullptr ? FindPage(header->phpage[i]) : nullptr;
      if (page == nullptr) return -1;
      p.description = page->description;
    }
    if (!qz::user::LoadDialogTemplate(p.description.hInstance, p.description.pszTemplate, &p.dialog)) return -1;
    s.pages.push_back(std::move(p));
  }
  // The frame: tabs, the largest page, the buttons.
  LONG pw = 0, ph = 0;
  for (const SheetPage& p : s.pages) {
    const SIZE size = PagePixels(p.dialog);
    pw = std::max(pw, size.cx);
    ph = std::max(ph, size.cy);
  }
  s.pageRect = {kMargin, kTabHeight + 4, kMargin + pw, kTabHeight + 4 + ph};
  const int width = static_cast<int>(pw) + 2 * kMargin;
  const int height = static_cast<int>(s.pageRect.bottom) + 2 * kMargin + kButtonHeight;
  std::u16string caption;
  if (header->pszCaption != nullptr) {
    if (IS_INTRESOURCE(header->pszCaption)) {
      char16_t buf[256];
      if (LoadStringW(header->hInstance, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(header->pszCaption)), buf, 256) > 0) {
        caption = buf;
      }
    } else {
      caption = header->pszCaption;
    }
  }
  if ((header->dwFlags & PSH_PROPTITLE) != 0) caption += u" Properties";
  int x = 40, y = 40;
  if (Window* owner = Find(header->hwndParent)) {
    while (owner->parent != nullptr) owner = owner->parent;
    x = owner->rect.left + 24;
    y = owner->rect.top + 24;
  }
  HWND frame = CreateWindowExW(0, kSheetClass, caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height,
                               header->hwndParent, nullptr, header->hInstance, nullptr);
  if (frame == nullptr) return -1;
  Window* fw = Find(frame);
  s.frame = frame;
  fw->control = std::move(sheet);
  Sheet& sh = *SheetOf(frame);
  // The font of the pages, for the tabs and buttons.
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  const std::u16string face = sh.pages.front().dialog.face.empty() ? u"DejaVu Sans" : sh.pages.front().dialog.face;
  for (std::size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  HFONT font = CreateFontIndirectW(&lf);
  fw->dialog = std::make_unique<DialogData>();  // owns the font; the frame itself has no dialog procedure
  fw->dialog->font = font;
  struct B {
    int id;
    const char16_t* text;
  };
  std::vector<B> buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
  if (!sh.noApply) buttons.push_back({ID_APPLY_NOW, u"&Apply"});
  int bx = width - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + 6) + 6;
  for (const B& b : buttons) {
    HWND btn = CreateWindowExW(0, WC_BUTTON, b.text,
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), bx,
                               height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, frame,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(b.id)), nullptr, nullptr);
    SendMessageW(btn, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (b.id == ID_APPLY_NOW) EnableWindow(btn, FALSE);
    bx += kButtonWidth + 6;
  }
  const int start = header->nStartPage < header->nPages ? static_cast<int>(header->nStartPage) : 0;
  if (!SetCurrent(sh, start)) {
    DestroyWindow(frame);
    return -1;
  }
  // The modal loop of the sheet: the owner is disabled while it runs.
  Window* ownerTop = Find(header->hwndParent);
  while (ownerTop != nullptr && ownerTop->parent != nullptr) ownerTop = ownerTop->parent;
  const HWND owner = ownerTop != nullptr ? ownerTop->handle() : nullptr;
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(frame, SW_SHOW);
  Queue& q = ThisQueue();
  const HWND previousActive = q.active;
  q.active = frame;
  ++q.modalDepth;
  INT_PTR result = 0;
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    Sheet* cur = SheetOf(frame);
    if (cur == nullptr) break;
    if (cur->ended) {
      result = cur->result;
      break;
    }
    MSG m;
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      quit = true;
      quitCode = static_cast<int>(m.wParam);
      break;
    }
    DispatchMessageW(&m);
  }
  --q.modalDepth;
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(frame)) DestroyWindow(frame);
  q.active = previousActive != nullptr && IsWindow(previousActive) ? previousActive : nullptr;
  if (quit) PostQuitMessage(quitCode);
  return result;
}

// ---------------------------------------------------------------------------
// The common property sheet service

namespace {

struct Service {
  PFNPROPSHEETUI entry = nullptr;
  PROPSHEETUI_INFO info{};
  std::vector<HPROPSHEETPAGE> pages;
  LPARAM lParam = 0;
};

LONG_PTR ComPropSheet(HANDLE handle, UINT function, LPARAM lParam1, LPARAM lParam2) {
  auto* s = static_cast<Service*>(handle);
  if (s == nullptr) return 0;
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      if (FindPage(page) == nullptr) return 0;
      s->pages.push_back(page);
      return static_cast<LONG_PTR>(s->pages.size());  // the page's handle within the sheet
    }
    case CPSFUNC_SET_RESULT: {
      SETRESULT_INFO sri{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lParam1), static_cast<LRESULT>(lParam2)};
      s->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
      s->entry(&s->info, reinterpret_cast<LPARAM>(&sri));
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI entry, LPARAM lParam, DWORD* result) {
  if (result != nullptr) *result = static_cast<DWORD>(CPSUI_CANCEL);
  if (entry == nullptr) return ERR_CPSUI_GETLASTERROR;
  Service s;
  s.entry = entry;
  s.lParam = lParam;
  s.info.cbSize = sizeof(PROPSHEETUI_INFO);
  s.info.Version = 0x0100;
  s.info.Reason = PROPSHEETUI_REASON_INIT;
  s.info.hComPropSheet = &s;
  s.info.pfnComPropSheet = ComPropSheet;
  s.info.lParamInit = lParam;
  const LONG init = entry(&s.info, lParam);
  if (init <= 0 || s.pages.empty()) {
    s.info.Reason = PROPSHEETUI_REASON_DESTROY;
    entry(&s.info, 0);
    for (HPROPSHEETPAGE p : s.pages) DestroyPropertySheetPage(p);
    return ERR_CPSUI_GETLASTERROR;
  }
  PROPSHEETUI_INFO_HEADER hdr{};
  hdr.cbSize = sizeof hdr;
  hdr.hWndParent = owner;
  s.info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  entry(&s.info, reinterpret_cast<LPARAM>(&hdr));
  PROPSHEETHEADERW sheet{};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = ((hdr.Flags & PSUIHDR_NOAPPLYNOW) != 0 ? PSH_NOAPPLYNOW : 0) |
                  ((hdr.Flags & PSUIHDR_PROPTITLE) != 0 ? PSH_PROPTITLE : 0);
  sheet.hwndParent = owner;
  sheet.hInstance = hdr.hInst;
  sheet.pszCaption = hdr.pTitle;
  sheet.nPages = static_cast<UINT>(s.pages.size());
  sheet.phpage = s.pages.data();
  const INT_PTR closed = PropertySheetW(&sheet);
  s.info.Reason = PROPSHEETUI_REASON_DESTROY;
  entry(&s.info, closed == 1 ? 1 : 0);
  for (HPROPSHEETPAGE p : s.pages) DestroyPropertySheetPage(p);
  if (result != nullptr) *result = closed == 1 ? static_cast<DWORD>(s.info.Result) : static_cast<DWORD>(CPSUI_CANCEL);
  return 1;
}
