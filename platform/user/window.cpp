// Windows, classes, the message queue of each UI thread, sending and posting,
// focus, enabling, showing, invalidation and painting into each window's
// surface.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "internal.h"
#include "qz/codepage.h"

namespace qz::user::detail {

namespace {

struct Class {
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HBRUSH background = nullptr;
  std::u16string name;
};

struct Registry {
  std::mutex mutex;
  // An HWND is the Window's address. Find looks it up here before anything reads through it, so a
  // dead or made-up handle is refused and not followed.
  std::unordered_set<Window*> live;
  std::map<std::u16string, Class> classes;  // by lower-case name
};

Registry& Reg() {
  static Registry* r = new Registry;  // the process's windows and classes
  return *r;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    // Covers A to Z, 'A' (65) to 'a' (97): "Button" and "BUTTON" become one key, while letters
    // outside ASCII stay as they are.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// The queue goes with its thread, unless windows of the thread are still
// alive (a caller's fault): then it stays, as they refer to it.
struct QueueHolder {
  Queue* queue = nullptr;
  ~QueueHolder() {
    if (queue != nullptr && queue->windows.empty()) delete queue;
  }
};
thread_local QueueHolder tlsHolder;
thread_local Queue* tlsQueue = nullptr;

// Surfaces of destroyed windows, kept for the next window of the same size
// (dialogs and pages are made and destroyed again and again with the same
// controls); a new window's surface is erased before it is painted anyway.
struct SurfaceCache {
  struct Entry {
    HBITMAP bitmap;
    std::uint8_t* bits;
    int width, height;
  };
  // 8 MiB at 4 bytes a pixel: six spare surfaces of 640x480 (1,228,800 bytes each) fit, a seventh
  // pushes out the oldest.
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
  std::mutex mutex;
  std::vector<Entry> entries;
  // The sum of width * height * 4 over `entries`; whatever adds or removes an entry must keep it
  // in step.
  std::size_t bytes = 0;
};

SurfaceCache& Cache() {
  static SurfaceCache* c = new SurfaceCache;  // the process's spare surfaces
  return *c;
}

bool TakeCachedSurface(Window& w, int width, int height) {
  SurfaceCache& c = Cache();
  std::lock_guard lock(c.mutex);
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    // The size must match exactly. The bitmap then belongs to `w`, and the caller sets the size
    // fields and has it repainted, since the pixels are still those of another window.
    if (it->width != width || it->height != height) continue;
    w.surface = it->bitmap;
    w.bits = it->bits;
    c.bytes -= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    c.entries.erase(it);
    return true;
  }
  return false;
}

void KeepSurface(HBITMAP bitmap, std::uint8_t* bits, int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  SurfaceCache& c = Cache();
  std::lock_guard lock(c.mutex);
  while (!c.entries.empty() && c.bytes + size > SurfaceCache::kMaxBytes) {
    const SurfaceCache::Entry& oldest = c.entries.front();
    c.bytes -= static_cast<std::size_t>(oldest.width) * static_cast<std::size_t>(oldest.height) * 4;
    DeleteObject(oldest.bitmap);
    c.entries.erase(c.entries.begin());
  }
  // Larger alone than the whole cache, such as 2048x2048 with 16 MiB: no eviction could make room
  // for it.
  if (size > SurfaceCache::kMaxBytes) {
    DeleteObject(bitmap);
    return;
  }
  c.entries.push_back({bitmap, bits, width, height});
  c.bytes += size;
}

void ReleaseSurface(Window& w) {
  // The DC goes before the bitmap: a bitmap can be selected into one DC at a time, and the next
  // window to take it from the cache selects it into its own.
  if (w.paintDc != nullptr) {
    DeleteDC(w.paintDc);
    w.paintDc = nullptr;
    w.paintDcUsers = 0;
  }
  if (w.surface != nullptr) KeepSurface(w.surface, w.bits, w.surfaceWidth, w.surfaceHeight);
  w.surface = nullptr;
  w.bits = nullptr;
  w.surfaceWidth = w.surfaceHeight = 0;
}

// (Re)makes the surface for the window's client size.
// Nothing larger than this is painted: a window beyond it (only a damaged
// template makes one) is painted cut to it.
constexpr int kMaxSurfaceSide = 4096;

bool EnsureSurface(Window& w) {
  // At least 1, as a window of width 0 still needs a bitmap that CreateDIBSection will make.
  const int width = std::clamp(w.Width(), 1, kMaxSurfaceSide), height = std::clamp(w.Height(), 1, kMaxSurfaceSide);
  if (w.surface != nullptr && w.surfaceWidth == width && w.surfaceHeight == height) return true;
  ReleaseSurface(w);
  if (TakeCachedSurface(w, width, height)) {
    w.surfaceWidth = width;
    w.surfaceHeight = height;
    // The bitmap holds another window's picture, so it must be erased and painted before it is
    // shown.
    w.dirty = true;
    w.erase = true;
    return true;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  w.surface = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (w.surface == nullptr) return false;
  w.bits = static_cast<std::uint8_t*>(bits);
  w.surfaceWidth = width;
  w.surfaceHeight = height;
  w.dirty = true;
  w.erase = true;
  return true;
}

HDC AcquireDc(Window& w) {
  // One DC per window, shared by nested BeginPaint and GetDC calls and counted in paintDcUsers.
  // EnsureSurface comes first because a change of size deletes the DC together with the old
  // surface.
  if (!EnsureSurface(w)) return nullptr;
  if (w.paintDc == nullptr) {
    w.paintDc = CreateCompatibleDC(nullptr);
    if (w.paintDc == nullptr) return nullptr;
    SelectObject(w.paintDc, w.surface);
  }
  // Just the outermost user resets the clip region and origins, so a GetDC in the middle of a
  // paint leaves those of the paint alone. Font and colours below are set for nested users too.
  if (w.paintDcUsers++ == 0) {
    // Each paint starts from the context's defaults, whatever the last one
    // left selected or set.
    SelectClipRgn(w.paintDc, nullptr);
    SetMapMode(w.paintDc, MM_TEXT);
    SetViewportOrgEx(w.paintDc, 0, 0, nullptr);
    SetWindowOrgEx(w.paintDc, 0, 0, nullptr);
    SetStretchBltMode(w.paintDc, BLACKONWHITE);
    SelectObject(w.paintDc, GetStockObject(WHITE_BRUSH));
    SelectObject(w.paintDc, GetStockObject(BLACK_PEN));
  }
  SelectObject(w.paintDc, WindowFont(w));
  SetTextColor(w.paintDc, RGB(0, 0, 0));
  SetBkColor(w.paintDc, RGB(255, 255, 255));
  SetBkMode(w.paintDc, OPAQUE);
  SetTextAlign(w.paintDc, TA_LEFT | TA_TOP);
  return w.paintDc;
}

void ReleaseDcOf(Window& w) {
  if (w.paintDcUsers > 0 && --w.paintDcUsers == 0 && w.paintDc != nullptr) {
    // What the paint selected is the caller's again, free to be deleted.
    SelectObject(w.paintDc, GetStockObject(WHITE_BRUSH));
    SelectObject(w.paintDc, GetStockObject(BLACK_PEN));
    SelectObject(w.paintDc, GetStockObject(DEFAULT_GUI_FONT));
  }
}

bool IsDescendantOrSelf(Window* w, Window* ancestor) {
  for (; w != nullptr; w = w->parent) {
    if (w == ancestor) return true;
  }
  return false;
}

void Unlink(Window& w) {
  std::vector<Window*>& siblings = w.parent != nullptr ? w.parent->children : w.queue->windows;
  (void)siblings;
  // A child stands in two lists, its parent's children and the queue's windows, and has to leave
  // both before it is deleted.
  if (w.parent != nullptr) {
    auto& c = w.parent->children;
    c.erase(std::remove(c.begin(), c.end(), &w), c.end());
  }
  auto& all = w.queue->windows;
  all.erase(std::remove(all.begin(), all.end(), &w), all.end());
}

}  // namespace

Queue& ThisQueue() {
  if (tlsQueue == nullptr) {
    static std::mutex made;
    std::lock_guard lock(made);
    tlsQueue = new Queue;
    tlsQueue->owner = std::this_thread::get_id();
    tlsHolder.queue = tlsQueue;
  }
  return *tlsQueue;
}

void RunOnOwner(Queue& queue, const std::function<void()>& task) {
  // The owner runs it directly; queued, it would wait for itself.
  if (queue.owner == std::this_thread::get_id()) {
    task();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  {
    std::lock_guard lock(queue.mutex);
    // Captures by reference hold because this call, unlike Session::Run, waits for the task's own
    // end. The owner has to be in its message loop, as NextMessage is what runs tasks.
    queue.tasks.push_back([&] {
      task();
      // Notifies with m held, so the waiter cannot return and take m and cv off its stack before
      // notify_all is done.
      std::lock_guard l(m);
      done = true;
      cv.notify_all();
    });
    queue.idle = false;
  }
  queue.wake.notify_all();
  std::unique_lock l(m);
  cv.wait(l, [&] { return done; });
}

Window* Find(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  Registry& r = Reg();
  std::lock_guard lock(r.mutex);
  auto* w = reinterpret_cast<Window*>(hwnd);
  // The lock is released on return, so the pointer holds just until the window's own thread
  // destroys it.
  return r.live.count(w) != 0 ? w : nullptr;
}

Window* FindOnThread(HWND hwnd) {
  Window* w = Find(hwnd);
  // tlsQueue is read directly, so a thread that has no queue gets null and none is made for it.
  return w != nullptr && w->queue == tlsQueue ? w : nullptr;
}

LRESULT NotifyParent(Window& w, UINT code) {
  if (w.parent == nullptr) return 0;
  // The parent's handler may destroy w, so a caller has to look the window up again before it goes
  // on using it.
  return SendMessageW(w.parent->handle(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w.id), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(w.handle()));
}

LRESULT NotifyParentNm(Window& w, NMHDR* hdr) {
  if (w.parent == nullptr) return 0;
  hdr->hwndFrom = w.handle();
  hdr->idFrom = static_cast<UINT_PTR>(w.id);
  return SendMessageW(w.parent->handle(), WM_NOTIFY, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(hdr));
}

HFONT WindowFont(Window& w) {
  // The nearest font wins: the window's own, then its dialog's, then the same up through the
  // parents. A button without a font, in a dialog with one, is drawn in the dialog's.
  for (Window* p = &w; p != nullptr; p = p->parent) {
    if (p->font != nullptr) return p->font;
    if (p->dialog && p->dialog->font != nullptr) return p->dialog->font;
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void PaintTree(Window& w) {
  if (w.dirty || w.surface == nullptr) {
    EnsureSurface(w);
    SendMessageW(w.handle(), WM_PAINT, 0, 0);
    w.dirty = false;  // a procedure that does not validate is painted once
  }
  // Children may be added or removed while painting.
  const std::vector<Window*> children = w.children;
  for (Window* c : children) {
    // The painting of an earlier child may have destroyed this one, so Find has to come before
    // Visible, which reads the window.
    if (Find(c->handle()) != nullptr && c->Visible()) PaintTree(*c);
  }
}

}  // namespace qz::user::detail

using namespace qz::user::detail;

// ---------------------------------------------------------------------------
// Classes and windows

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) || wc->lpfnWndProc == nullptr) {
    return 0;
  }
  Registry& r = Reg();
  std::lock_guard lock(r.mutex);
  const std::u16string key = Lower(wc->lpszClassName);
  if (r.classes.count(key) != 0) return 0;
  Class c;
  c.proc = wc->lpfnWndProc;
  c.instance = wc->hInstance;
  c.background = wc->hbrBackground;
  c.name = wc->lpszClassName;
  r.classes.emplace(key, c);
  // The first class gets 0xC001. Windows are still made by name, as CreateWindowExW refuses atoms.
  return static_cast<ATOM>(0xC000 + r.classes.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  RegisterControlClasses();
  if (className == nullptr || IS_INTRESOURCE(className)) return nullptr;
  Window* parentWindow = nullptr;
  if (parent != nullptr) {
    parentWindow = FindOnThread(parent);
    if (parentWindow == nullptr) return nullptr;
  }
  Class cls;
  {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(Lower(className));
    if (it == r.classes.end()) return nullptr;
    // Copied, so that no lock is held while the window procedure runs below.
    cls = it->second;
  }
  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.className = cls.name;
  w.proc = cls.proc;
  w.background = cls.background;
  w.instance = instance;
  w.style = style;
  w.exStyle = exStyle;
  w.text = windowName != nullptr ? std::u16string(windowName) : std::u16string();
  w.rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
  w.queue = &ThisQueue();
  if ((style & WS_CHILD) != 0) {
    // The unique_ptr still owns the window here and frees it on this return.
    if (parentWindow == nullptr) return nullptr;
    w.parent = parentWindow;
    w.id = static_cast<int>(reinterpret_cast<std::intptr_t>(menuOrId));
  } else {
    // A top-level window's "parent" is its owner; the owner is always a
    // top-level window.
    Window* o = parentWindow;
    while (o != nullptr && o->parent != nullptr) o = o->parent;
    w.owner = o;
  }
  {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    // From here the registry holds the window, and DestroyWindow is what deletes it.
    r.live.insert(owned.release());
  }
  // Linked in before the first message, so the procedure can already use the handle, parent and
  // siblings. The place in `children` is also the drawing order, later ones on top.
  if (w.parent != nullptr) w.parent->children.push_back(&w);
  w.queue->windows.push_back(&w);
  w.dirty = true;
  w.erase = true;

  CREATESTRUCTW cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  const HWND h = w.handle();
  // A procedure refuses creation by 0 from WM_NCCREATE or -1 from WM_CREATE. If it destroyed the
  // window itself, the DestroyWindow here finds no live handle and does nothing, and the Find at
  // the end turns success into null.
  if (SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
      SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  return Find(h) != nullptr ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  Window* w = FindOnThread(hwnd);
  // Works on the window's own thread only. The flag stops a second run when a handler destroys the
  // window again from WM_DESTROY.
  if (w == nullptr || w->destroying) return FALSE;
  w->destroying = true;
  Queue& q = *w->queue;
  // Windows owned by this one go first, then the children.
  const std::vector<Window*> all = q.windows;
  for (Window* o : all) {
    if (o->owner == w && Find(o->handle()) != nullptr) DestroyWindow(o->handle());
  }
  // Cleared without SetFocus, so no WM_KILLFOCUS goes to a window on its way out.
  if (q.focus != nullptr && IsDescendantOrSelf(Find(q.focus), w)) {
    q.focus = nullptr;
  }
  ShowWindow(hwnd, SW_HIDE);
  // The children are still alive during WM_DESTROY, so a handler can read its controls; by
  // WM_NCDESTROY they are gone.
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  const std::vector<Window*> children = w->children;
  for (Window* c : children) {
    if (Find(c->handle()) != nullptr) DestroyWindow(c->handle());
  }
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  if (q.active == hwnd) q.active = nullptr;
  // Unlinked and struck from the registry after the last message: once it is off the live list,
  // SendMessageW no longer reaches it.
  Unlink(*w);
  {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    r.live.erase(w);
  }
  {
    std::lock_guard lock(q.mutex);
    // A later Window may get the same address and so the same handle; messages left here would
    // reach it.
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                   q.posted.end());
  }
  ReleaseSurface(*w);
  // Deleted after ReleaseSurface, which removes the DC that may have it selected. A font set by
  // WM_SETFONT is the caller's and stays.
  if (w->dialog && w->dialog->font != nullptr) DeleteObject(w->dialog->font);
  delete w;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr ? TRUE : FALSE; }

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) return 0;
  return proc(hwnd, message, wParam, lParam);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case DWLP_MSGRESULT: return w->dialog ? w->dialog->msgResult : 0;
    case DWLP_DLGPROC: return w->dialog ? reinterpret_cast<LONG_PTR>(w->dialog->proc) : 0;
    case DWLP_USER: return w->dialog ? w->dialog->user : 0;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  // Read through the getter before the change, so the caller can put the old value back.
  // GWLP_HWNDPARENT can be read but not set here, and a null procedure is refused.
  LONG_PTR previous = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC:
      if (value == 0) return 0;
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_ID: w->id = static_cast<int>(value); break;
    // Stores the bits and no more: no message, no repaint and no move of the focus, unlike
    // ShowWindow and EnableWindow.
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case DWLP_MSGRESULT:
      if (w->dialog) w->dialog->msgResult = value;
      break;
    case DWLP_DLGPROC:
      if (w->dialog) w->dialog->proc = reinterpret_cast<DLGPROC>(value);
      break;
    case DWLP_USER:
      if (w->dialog) w->dialog->user = value;
      break;
    default: return 0;
  }
  return previous;
}

HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (w == nullptr) return nullptr;
  if (w->parent != nullptr) return w->parent->handle();
  return w->owner != nullptr ? w->owner->handle() : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window* w = Find(hwnd);
  if (w == nullptr) return nullptr;
  switch (relation) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front()->handle();
    case GW_OWNER: return w->owner != nullptr ? w->owner->handle() : nullptr;
    case GW_HWNDNEXT: {
      if (w->parent == nullptr) return nullptr;
      auto& c = w->parent->children;
      auto it = std::find(c.begin(), c.end(), w);
      return it != c.end() && it + 1 != c.end() ? (*(it + 1))->handle() : nullptr;
    }
    default: return nullptr;
  }
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = Find(hwnd);
  return w != nullptr ? w->id : 0;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int count) {
  Window* w = Find(hwnd);
  if (w == nullptr || name == nullptr || count <= 0) return 0;
  // `count` includes the NUL: "Button" into 4 characters gives "But" and returns 3.
  const std::size_t n = std::min<std::size_t>(w->className.size(), static_cast<std::size_t>(count - 1));
  std::copy_n(w->className.data(), n, name);
  name[n] = 0;
  return static_cast<int>(n);
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0 ? TRUE
                                                                                                         : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int count) {
  if (text == nullptr || count <= 0) return 0;
  // Leaves an empty string behind if the window is gone and the message goes nowhere.
  text[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  const BOOL wasDisabled = w->Enabled() ? FALSE : TRUE;
  if ((enable != 0) == w->Enabled()) return wasDisabled;
  if (enable != 0) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // A disabled window loses the focus.
    Queue& q = *w->queue;
    if (q.focus != nullptr && IsDescendantOrSelf(Find(q.focus), w)) SetFocus(nullptr);
  }
  SendMessageW(hwnd, WM_ENABLE, enable != 0 ? 1 : 0, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w != nullptr && w->Enabled() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  Window* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  const BOOL wasVisible = w->Visible() ? TRUE : FALSE;
  const bool show = command != SW_HIDE;
  if (show == w->Visible()) return wasVisible;
  SendMessageW(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
  // The WM_SHOWWINDOW handler may have destroyed it.
  if (Find(hwnd) == nullptr) return wasVisible;
  if (show) {
    w->style |= WS_VISIBLE;
    InvalidateRect(hwnd, nullptr, TRUE);
  } else {
    w->style &= ~WS_VISIBLE;
    Queue& q = *w->queue;
    if (q.focus != nullptr && IsDescendantOrSelf(Find(q.focus), w) && q.focus != hwnd) SetFocus(nullptr);
  }
  if (w->parent != nullptr) InvalidateRect(w->parent->handle(), nullptr, TRUE);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  for (Window* w = Find(hwnd); w != nullptr; w = w->parent) {
    if (!w->Visible()) return FALSE;
  }
  // Separates running past the top-level window from a handle that was dead from the start, where
  // the loop did not run at all.
  return Find(hwnd) != nullptr ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd) {
  Queue& q = ThisQueue();
  const HWND previous = q.focus;
  Window* w = nullptr;
  if (hwnd != nullptr) {
    w = FindOnThread(hwnd);
    if (w == nullptr) return nullptr;
  }
  if (previous == hwnd) return previous;
  // Stored before the messages go out, so GetFocus in a handler gives the new window.
  q.focus = hwnd;
  if (previous != nullptr && Find(previous) != nullptr) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus on or destroyed the window; WM_SETFOCUS
  // would then tell it something untrue.
  if (hwnd != nullptr && Find(hwnd) != nullptr && q.focus == hwnd) {
    SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND GetFocus() { return ThisQueue().focus; }
HWND GetActiveWindow() { return ThisQueue().active; }

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = {0, 0, w->Width(), w->Height()};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  // Each rect is relative to its parent: a control at (10, 10) on a page at (20, 30) of a dialog
  // at (100, 100) is at (130, 140). The frame that Compose draws is not counted.
  RECT r = w->rect;
  for (Window* p = w->parent; p != nullptr; p = p->parent) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  *rect = r;
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  const bool sized = width != w->Width() || height != w->Height();
  w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
  // Sent after the new rect is stored, so a handler that lays out its children reads the new size;
  // a plain move sends no WM_SIZE.
  if (sized) SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  InvalidateRect(hwnd, nullptr, TRUE);
  if (w->parent != nullptr) InvalidateRect(w->parent->handle(), nullptr, TRUE);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* /*rect*/, BOOL erase) {
  Window* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  // The whole client area is repainted: surfaces are small, and a paint that
  // covers more than was asked for looks the same.
  w->dirty = true;
  // Sticks until BeginPaint: a later call with erase 0 does not take it back. Nothing is painted
  // here; the dirty flag makes NextMessage or PaintTree see to that.
  if (erase != 0) w->erase = true;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = FindOnThread(hwnd);
  if (w == nullptr) return FALSE;
  if (w->dirty) {
    EnsureSurface(*w);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    w->dirty = false;
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  Window* w = FindOnThread(hwnd);
  if (w == nullptr || paint == nullptr) return nullptr;
  HDC dc = AcquireDc(*w);
  if (dc == nullptr) return nullptr;
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  paint->rcPaint = {0, 0, w->Width(), w->Height()};
  const bool erase = w->erase;
  // Cleared before WM_ERASEBKGND goes out, so an InvalidateRect from that handler asks for another
  // paint and is not lost.
  w->dirty = false;
  w->erase = false;
  // fErase is TRUE when the handler returned 0, which leaves the erasing to the painter.
  if (erase) paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0 ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* /*paint*/) {
  Window* w = FindOnThread(hwnd);
  if (w == nullptr) return FALSE;
  ReleaseDcOf(*w);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  // A memory DC of the caller's own, which ReleaseDC with a null window deletes. A window's DC is
  // shared, and ReleaseDC merely counts it down.
  if (hwnd == nullptr) return CreateCompatibleDC(nullptr);
  Window* w = FindOnThread(hwnd);
  return w != nullptr ? AcquireDc(*w) : nullptr;
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (hwnd == nullptr) return DeleteDC(dc) != 0 ? 1 : 0;
  Window* w = FindOnThread(hwnd);
  if (w == nullptr || w->paintDc != dc) return 0;
  ReleaseDcOf(*w);
  return 1;
}

// ---------------------------------------------------------------------------
// Messages

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  // Another thread's window: the message becomes a task there, and the caller blocks until it is
  // handled. The window can die before the task runs, so it is looked up again, and the result
  // then stays 0.
  if (w->queue->owner != std::this_thread::get_id()) {
    LRESULT result = 0;
    RunOnOwner(*w->queue, [&] {
      if (Find(hwnd) != nullptr) result = SendMessageW(hwnd, message, wParam, lParam);
    });
    return result;
  }
  // No lock is held during the call, so the procedure may send, post, create and destroy in turn.
  return w->proc(hwnd, message, wParam, lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Queue* q = nullptr;
  if (hwnd == nullptr) {
    // Goes to the caller's own queue. DispatchMessageW drops such a message, so the loop has to
    // read it itself.
    q = &ThisQueue();
  } else {
    Window* w = Find(hwnd);
    if (w == nullptr) return FALSE;
    q = w->queue;
  }
  {
    std::lock_guard lock(q->mutex);
    q->posted.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    q->idle = false;
  }
  q->wake.notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Queue& q = ThisQueue();
  std::lock_guard lock(q.mutex);
  // A flag, not a posted message: NextMessage turns it into WM_QUIT after the posted messages that
  // match.
  q.quit = true;
  q.quitCode = exitCode;
}

namespace {

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  // The filter takes in the window's descendants, so a dialog's filter lets messages for its
  // controls through.
  if (filter != nullptr && m.hwnd != filter && !IsDescendantOrSelf(Find(m.hwnd), Find(filter))) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// One step of the queue: runs handed-over tasks, then takes a posted message,
// then a paint. Returns false when there is nothing (and `wait` is false).
bool NextMessage(MSG* msg, HWND filter, UINT lo, UINT hi, bool remove, bool wait) {
  Queue& q = ThisQueue();
  for (;;) {
    std::unique_lock lock(q.mutex);
    if (!q.tasks.empty()) {
      std::function<void()> task = std::move(q.tasks.front());
      // Taken off before it runs: the task may open a modal loop, which comes back into this
      // function and would find it again.
      q.tasks.pop_front();
      lock.unlock();
      task();
      continue;
    }
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!Matches(*it, filter, lo, hi)) continue;
      *msg = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    if (q.quit) {
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, 0, {0, 0}};
      if (remove) q.quit = false;
      return true;
    }
    lock.unlock();
    // WM_PAINT is made up here from the dirty flag, so many InvalidateRect calls come to one
    // paint. Nothing is taken off a list: until the flag is cleared, as BeginPaint does, the same
    // paint comes again.
    if (lo == 0 || (lo <= WM_PAINT && hi >= WM_PAINT)) {
      for (Window* w : q.windows) {
        if (!w->dirty || !IsWindowVisible(w->handle())) continue;
        if (filter != nullptr && !IsDescendantOrSelf(w, Find(filter))) continue;
        *msg = MSG{w->handle(), WM_PAINT, 0, 0, 0, {0, 0}};
        return true;
      }
    }
    if (!wait) return false;
    lock.lock();
    // The lock was off during the search for paints, so work may have come in. Without this look
    // the thread would announce itself idle to Session::WaitIdle too early.
    if (!q.tasks.empty() || !q.posted.empty() || q.quit) continue;
    q.idle = true;
    ++q.idleCount;
    q.idled.notify_all();
    q.wake.wait(lock, [&] { return !q.tasks.empty() || !q.posted.empty() || q.quit; });
    q.idle = false;
  }
}

}  // namespace

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) return -1;
  if (hwnd != nullptr && FindOnThread(hwnd) == nullptr) return -1;
  NextMessage(msg, hwnd, filterMin, filterMax, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (msg == nullptr) return FALSE;
  // Runs waiting tasks too, even when it then reports no message.
  return NextMessage(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* /*msg*/) { return FALSE; }  // input arrives as characters already

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  Window* w = FindOnThread(msg->hwnd);
  if (w == nullptr) return 0;
  const LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // Covers a procedure that does not call BeginPaint; its window would be handed out for painting
  // without end.
  if (msg->message == WM_PAINT && Find(msg->hwnd) != nullptr) w->dirty = false;  // painted once
  return r;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_SETTEXT: {
      const auto* t = reinterpret_cast<LPCWSTR>(lParam);
      w->text = t != nullptr ? std::u16string(t) : std::u16string();
      InvalidateRect(hwnd, nullptr, TRUE);
      return 1;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      // wParam counts the NUL; 0 was turned away above, as 0 - 1 would wrap to a huge length.
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
      // Stored, not owned: the font must outlive the window's use of it.
      w->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(static_cast<std::uintptr_t>(lParam)) != 0) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      const HBRUSH b = w->background != nullptr ? w->background : GetSysColorBrush(COLOR_3DFACE);
      RECT r{0, 0, w->Width(), w->Height()};
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
      // The caller gets the colours in the DC and the brush as the result. The brush is the shared
      // one of GetSysColorBrush and not to be deleted.
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_3DFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
    case WM_HELP:
    case WM_CONTEXTMENU:
      // A child hands help requests up to its parent.
      if (w->parent != nullptr) return SendMessageW(w->parent->handle(), message, wParam, lParam);
      return 0;
    default: return 0;
  }
}
