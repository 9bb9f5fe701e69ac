// The session interface: a UI thread per session, snapshots of window trees,
// composed images and PNG files of windows, and input injected as a person
// gives it.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "internal.h"

namespace qz::user {

using detail::Find;
using detail::Queue;
using detail::Window;

namespace {

constexpr int kFrame = 3;     // border of a top-level window
constexpr int kCaption = 20;  // its caption bar
constexpr int kApplyNowId = 0x3021;

// Reachable by a person: shown, enabled, and not behind a modal dialog.
bool Reachable(Window* w) {
  if (w == nullptr || IsWindowVisible(w->handle()) == 0) return false;
  // EnableWindow changes the style of one window, so the children of a disabled dialog still count
  // as enabled themselves. Each ancestor has to be asked.
  for (Window* p = w; p != nullptr; p = p->parent) {
    if (!p->Enabled()) return false;
  }
  return true;
}

// Fills one node and recurses in child order, so a snapshot's children stand at the same index as
// in the live tree; Diff pairs them by that index.
void Describe(Window& w, WindowState* out) {
  out->hwnd = w.handle();
  out->className = w.className;
  out->id = w.id;
  out->text = w.text;
  out->style = w.style;
  out->enabled = IsWindowEnabled(w.handle()) != 0;
  out->visible = IsWindowVisible(w.handle()) != 0;
  out->focused = w.queue->focus == w.handle();
  out->rect = w.rect;
  detail::DescribeControl(w, out);
  for (Window* c : w.children) {
    WindowState child;
    Describe(*c, &child);
    out->children.push_back(std::move(child));
  }
}

// Copies the window's surface to (ox, oy) in the image, then its children over it. `clip` is in
// image coordinates and narrows at each level, so a child cannot draw outside its ancestors: in a
// parent spanning 0 to 100, a child at 80 of width 50 is cut from 80..130 to 80..100.
void Blit(Window& w, std::vector<std::uint32_t>& px, int width, int height, int ox, int oy, RECT clip) {
  const RECT self{ox, oy, ox + w.Width(), oy + w.Height()};
  const RECT area{std::max(self.left, clip.left), std::max(self.top, clip.top), std::min(self.right, clip.right),
                  std::min(self.bottom, clip.bottom)};
  // Leaving here drops the children too. None of them could show a pixel in an empty area, and a
  // window without a surface takes its subtree with it.
  if (area.left >= area.right || area.top >= area.bottom || w.bits == nullptr) return;
  for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, height); ++y) {
    const int sy = y - oy;
    // The surface can be smaller than the window, as EnsureSurface cuts each side at
    // kMaxSurfaceSide. What lies beyond keeps the pixels already in the image.
    if (sy < 0 || sy >= w.surfaceHeight) continue;
    const std::uint8_t* row = w.bits + static_cast<std::size_t>(sy) * static_cast<std::size_t>(w.surfaceWidth) * 4;
    for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, width); ++x) {
      const int sx = x - ox;
      if (sx < 0 || sx >= w.surfaceWidth) continue;
      const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 4;
      // The surface holds blue, green, red and an unused byte: 0x10, 0x20, 0x30 becomes 0x302010.
      px[static_cast<std::size_t>(y) * width + x] = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
  }
  // Later children overwrite earlier ones, the order that Hit searches from the other end. Their
  // rects are relative to this window, hence the added offset.
  for (Window* c : w.children) {
    if (c->Visible()) Blit(*c, px, width, height, ox + c->rect.left, oy + c->rect.top, area);
  }
}

// The caption and frame of a top-level window, drawn with the window's own
// font.
void DrawFrame(Window& w, std::vector<std::uint32_t>& px, int width, int height) {
  // Draws into a bitmap of the image's full size and then copies it over every pixel of `px`, so
  // it has to run before Blit puts the client area in place.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (b == nullptr) return;
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, b);
  const RECT all{0, 0, width, height};
  detail::FillSolid(dc, all, detail::SysColor(COLOR_3DFACE));
  detail::DrawEdge3d(dc, all, false);
  const bool active = w.Enabled();
  detail::FillSolid(dc, {kFrame, kFrame, width - kFrame, kFrame + kCaption - 2},
                    active ? RGB(10, 36, 106) : RGB(128, 128, 128));
  SelectObject(dc, detail::WindowFont(w));
  detail::DrawText(dc, w.text, {kFrame + 4, kFrame, width - kFrame - 4, kFrame + kCaption - 2}, TA_LEFT,
                   active ? RGB(255, 255, 255) : RGB(212, 208, 200));
  // The DC goes first, so the bitmap is no longer selected when it is deleted. Its bits are
  // readable until that DeleteObject.
  DeleteDC(dc);
  const auto* p = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < px.size(); ++i) {
    px[i] = (std::uint32_t{p[4 * i + 2]} << 16) | (std::uint32_t{p[4 * i + 1]} << 8) | p[4 * i];
  }
  DeleteObject(b);
}

bool Compose(Window& w, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  detail::PaintTree(w);
  // A captioned window of 100x50 makes an image of 106x76 with the client area at (3, 23).
  // WindowAt takes the same offsets off again, so the two must stay alike.
  const bool framed = w.parent == nullptr && (w.style & WS_CAPTION) != 0;
  const int ox = framed ? kFrame : 0, oy = framed ? kFrame + kCaption : 0;
  *width = std::max(1, w.Width() + (framed ? 2 * kFrame : 0));
  *height = std::max(1, w.Height() + (framed ? 2 * kFrame + kCaption : 0));
  pixels->assign(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height), 0xD4D0C8u);
  if (framed) DrawFrame(w, *pixels, *width, *height);
  Blit(w, *pixels, *width, *height, ox, oy, RECT{0, 0, *width, *height});
  return true;
}

// Direct children win over deeper ones, and the first of several with the same id is taken. The
// window itself is not tested.
Window* FindControl(Window& w, int id) {
  for (Window* c : w.children) {
    if (c->id == id) return c;
  }
  for (Window* c : w.children) {
    if (Window* f = FindControl(*c, id)) return f;
  }
  return nullptr;
}

}  // namespace

const WindowState* WindowState::Find(int controlId) const {
  if (id == controlId && hwnd != nullptr) return this;
  for (const WindowState& c : children) {
    if (const WindowState* f = c.Find(controlId)) return f;
  }
  return nullptr;
}

// Pairs children by position, not by id, and names each line after the control in `b`. With ids 1,
// 2, 3 against 1, 3, the second pair compares control 2 with control 3 and reports the differences
// under 3; the surplus child shows just as "children".
std::vector<std::string> Diff(const WindowState& a, const WindowState& b) {
  std::vector<std::string> out;
  const std::string name = "control " + std::to_string(b.id);
  auto note = [&](const char* what, bool changed) {
    if (changed) out.push_back(name + ": " + what);
  };
  note("text", a.text != b.text);
  note("enabled", a.enabled != b.enabled);
  note("visible", a.visible != b.visible);
  note("focus", a.focused != b.focused);
  note("checked", a.checked != b.checked);
  note("selection", a.selection != b.selection);
  note("items", a.items != b.items || a.itemData != b.itemData);
  note("range", a.rangeMin != b.rangeMin || a.rangeMax != b.rangeMax);
  note("position", a.position != b.position);
  note("edit selection", a.selStart != b.selStart || a.selEnd != b.selEnd);
  const std::size_t n = std::min(a.children.size(), b.children.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> sub = Diff(a.children[i], b.children[i]);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  note("children", a.children.size() != b.children.size());
  return out;
}

std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return {};
  }
  std::vector<std::uint8_t> rgb(pixels.size() * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer libpng just reports the size needed; the second call then writes. The row
  // stride of 0 stands for tightly packed rows.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) return {};
  std::vector<std::uint8_t> out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr) == 0) return {};
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------------------
// Session

struct Session::State {
  std::thread thread;
  // Set once by the session's thread, under `mutex`. The constructor waits for it, so the methods
  // read the pointer without a lock.
  Queue* queue = nullptr;
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<bool> finished{false};
  std::atomic<bool> ended{false};
};

Session::Session() : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->thread = std::thread([s] {
    Queue& q = detail::ThisQueue();
    {
      std::lock_guard lock(s->mutex);
      s->queue = &q;
    }
    s->ready.notify_all();
    // Tasks from Run do not come out of GetMessageW; NextMessage runs them inside it. The loop
    // ends on WM_QUIT, for which GetMessageW returns 0.
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    // Windows left at the end go with the thread.
    while (!q.windows.empty()) {
      // The list holds children too, and one DestroyWindow can remove many entries, so each turn
      // reads the list afresh and climbs to the top-level window.
      Window* top = q.windows.front();
      while (top->parent != nullptr) top = top->parent;
      DestroyWindow(top->handle());
    }
    {
      std::lock_guard lock(q.mutex);
      q.idle = true;
    }
    // Stored before the lock is taken: a WaitIdle that still read false is asleep by the time this
    // thread gets the lock, so the notify reaches it.
    s->ended = true;
    std::lock_guard lock(q.mutex);
    q.idled.notify_all();
  });
  std::unique_lock lock(s->mutex);
  s->ready.wait(lock, [s] { return s->queue != nullptr; });
}

Session::~Session() {
  Queue& q = *state_->queue;
  if (!state_->ended) {
    detail::RunOnOwner(q, [&q] {
      // Every window goes; the modal loops end with their dialogs.
      std::vector<HWND> tops;
      for (Window* w : q.windows) {
        if (w->parent == nullptr) tops.push_back(w->handle());
      }
      // Newest first. A window may have gone along with its owner by then, hence the IsWindow
      // test.
      for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (IsWindow(*it)) DestroyWindow(*it);
      }
      PostQuitMessage(0);
    });
  }
  state_->thread.join();
}

void Session::WaitIdle() {
  Queue& q = *state_->queue;
  std::unique_lock lock(q.mutex);
  // The thread is idle when NextMessage has nothing left to run, hand out or paint and sleeps. A
  // modal loop sleeps there as well, so this can return while a task is still inside a dialog.
  q.idled.wait(lock, [&] { return state_->ended || (q.idle && q.tasks.empty() && q.posted.empty()); });
}

void Session::Start(std::function<void()> main) {
  Queue& q = *state_->queue;
  State* s = state_.get();
  {
    std::lock_guard lock(q.mutex);
    // The task owns `main`, since Start returns when the queue falls idle, which may be while
    // `main` still runs a dialog. Finished tells the two cases apart.
    q.tasks.push_back([s, main = std::move(main)] {
      main();
      s->finished = true;
    });
    // Cleared under the same lock as the push, or WaitIdle could take the idle state from before
    // the task for its answer.
    q.idle = false;
  }
  q.wake.notify_all();
  WaitIdle();
}

// Runs a task on the session's thread and waits for idle, not for the task's end. Captures by
// reference are thus for tasks that open no modal loop. Called on the session's own thread it
// would wait for itself.
void Session::Run(const std::function<void()>& task) {
  Queue& q = *state_->queue;
  if (state_->ended) return;
  {
    std::lock_guard lock(q.mutex);
    q.tasks.push_back(task);
    q.idle = false;
  }
  q.wake.notify_all();
  WaitIdle();
}

bool Session::Finished() const { return state_->finished; }

std::vector<HWND> Session::TopWindows() {
  std::vector<HWND> out;
  Run([&] {
    Queue& q = *state_->queue;
    for (auto it = q.windows.rbegin(); it != q.windows.rend(); ++it) {
      if ((*it)->parent == nullptr && (*it)->Visible()) out.push_back((*it)->handle());
    }
  });
  return out;
}

// Gives the newest top-level window that takes input. A window disabled behind a modal dialog is
// passed over, so the dialog is the answer.
HWND Session::Active() {
  HWND out = nullptr;
  Run([&] {
    Queue& q = *state_->queue;
    for (auto it = q.windows.rbegin(); it != q.windows.rend() && out == nullptr; ++it) {
      if ((*it)->parent == nullptr && (*it)->Visible() && (*it)->Enabled()) out = (*it)->handle();
    }
  });
  return out;
}

WindowState Session::Snapshot(HWND hwnd) {
  WindowState out;
  Run([&] {
    if (Window* w = Find(hwnd)) Describe(*w, &out);
  });
  return out;
}

HWND Session::Control(HWND window, int id) {
  HWND out = nullptr;
  Run([&] {
    if (Window* w = Find(window)) {
      if (Window* c = FindControl(*w, id)) out = c->handle();
    }
  });
  return out;
}

bool Session::Image(HWND hwnd, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  bool ok = false;
  Run([&] {
    if (Window* w = Find(hwnd)) ok = Compose(*w, width, height, pixels);
  });
  return ok;
}

namespace {

// x and y are relative to w: a point (50, 40) over a child at (30, 30) is asked of that child as
// (20, 10).
Window* Hit(Window& w, int x, int y) {
  // Later children lie above earlier ones.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    Window* c = *it;
    if (!c->Visible() || x < c->rect.left || y < c->rect.top || x >= c->rect.right || y >= c->rect.bottom) continue;
    return Hit(*c, x - c->rect.left, y - c->rect.top);
  }
  return &w;
}

}  // namespace

HWND Session::WindowAt(HWND hwnd, int x, int y) {
  HWND out = nullptr;
  Run([&] {
    Window* w = Find(hwnd);
    if (w == nullptr) return;
    // Undoes the offsets of Compose: image point (10, 30) of a framed window is client point (7,
    // 7). Points on the frame or caption give null.
    const bool framed = w->parent == nullptr && (w->style & WS_CAPTION) != 0;
    const int cx = x - (framed ? kFrame : 0), cy = y - (framed ? kFrame + kCaption : 0);
    if (cx < 0 || cy < 0 || cx >= w->Width() || cy >= w->Height()) return;
    out = Hit(*w, cx, cy)->handle();
  });
  return out;
}

std::vector<std::uint8_t> Session::Png(HWND hwnd) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  if (!Image(hwnd, &w, &h, &px)) return {};
  return EncodePng(w, h, px);
}

namespace {

// Runs an input action on a reachable control that passes `check`. The
// action may open a modal loop, so the call returns while it is still
// running: the task owns copies of everything it uses, and the result is
// known before the action begins.
template <class C, class F>
bool Act(Session& s, HWND control, C check, F action) {
  auto ok = std::make_shared<bool>(false);
  s.Run([ok, control, check, action] {
    Window* w = Find(control);
    if (!Reachable(w) || !check(*w)) return;
    *ok = true;
    // Nothing reads w after this, since the action may destroy it.
    action(*w);
  });
  return *ok;
}

bool Any(Window&) { return true; }

// Where typed keys go: the edit part of a combo box, else the control.
HWND KeyTarget(Window& w) {
  HWND edit = detail::ComboEdit(w);
  return edit != nullptr ? edit : w.handle();
}

void FocusOn(HWND h) {
  if (GetFocus() != h) SetFocus(h);
}

void ClickOn(HWND h) {
  SendMessageW(h, WM_LBUTTONDOWN, 0, 0);
  if (IsWindow(h)) SendMessageW(h, WM_LBUTTONUP, 0, 0);
}

}  // namespace

bool Session::Click(HWND control) {
  return Act(*this, control, Any, [](Window& w) { ClickOn(w.handle()); });
}

bool Session::TypeChar(HWND control, char16_t c) {
  return Act(*this, control, Any, [c](Window& w) {
    const HWND target = KeyTarget(w);
    // Moving the focus sends messages whose handlers may destroy the target, so it is tested again
    // before the character goes out.
    FocusOn(target);
    if (IsWindow(target)) SendMessageW(target, WM_CHAR, c, 1);
  });
}

bool Session::TypeText(HWND control, std::u16string_view text) {
  // One task and one reachability test per UTF-16 unit. It stops at the first refusal, with the
  // earlier characters already typed; empty text succeeds without a look at the control.
  for (char16_t c : text) {
    if (!TypeChar(control, c)) return false;
  }
  return true;
}

bool Session::Select(HWND edit, int start, int end) {
  return Act(*this, edit, Any, [start, end](Window& w) {
    const HWND target = KeyTarget(w);
    FocusOn(target);
    if (IsWindow(target)) SendMessageW(target, EM_SETSEL, static_cast<WPARAM>(start), end);
  });
}

bool Session::Paste(HWND control, std::u16string_view text) {
  SetClipboardText(text);
  // 22 is the Ctrl+V character: 'V', 0x56, with its upper bits dropped is 0x16.
  return TypeChar(control, 22);  // the edit box turns it into WM_PASTE
}

bool Session::ChooseItem(HWND control, int index) {
  auto check = [index](Window& w) {
    // Holds the number of the message that asks for the count. It stays 0 for other classes, which
    // refuses them; a list of 3 items takes index 0 to 2.
    UINT count = 0;
    if (w.className == WC_LISTBOX) count = LB_GETCOUNT;
    if (w.className == WC_COMBOBOX) count = CB_GETCOUNT;
    return count != 0 && index >= 0 && index < SendMessageW(w.handle(), count, 0, 0);
  };
  return Act(*this, control, check, [index](Window& w) { detail::ChooseItem(w, index); });
}

namespace {

bool Scrollable(Window& w) { return w.className == WC_SCROLLBAR || w.className == TRACKBAR_CLASSW; }

}  // namespace

bool Session::Scroll(HWND control, ScrollAction action, int position) {
  return Act(*this, control, Scrollable,
             [action, position](Window& w) { detail::ScrollControl(w, action, position); });
}

bool Session::DragThumb(HWND control, int to) {
  auto from = std::make_shared<int>(0);
  if (!Act(*this, control, Scrollable, [from](Window& w) { *from = detail::ThumbPosition(w); })) return false;
  // One mouse move per position, each handled as it comes; the window is
  // painted once the moves are all handled.
  Queue& q = *state_->queue;
  {
    // The moves are queued under one lock, and NextMessage runs waiting tasks before it looks for
    // paints, so no queued paint falls in between.
    std::lock_guard lock(q.mutex);
    const int step = to >= *from ? 1 : -1;
    // From 5 to 2 this gives 4, 3, 2. With `to` equal to the start there is no move, just the
    // final step below.
    for (int p = *from + step; p != to + step; p += step) {
      q.tasks.push_back([control, p] {
        if (Window* w = Find(control)) detail::ThumbStep(*w, p, false);
      });
    }
    q.tasks.push_back([control, to] {
      if (Window* w = Find(control)) detail::ThumbStep(*w, to, true);
    });
    q.idle = false;
  }
  q.wake.notify_all();
  WaitIdle();
  return true;
}

bool Session::PressUpDown(HWND control, bool up) {
  return Act(*this, control, [](Window& w) { return w.className == UPDOWN_CLASSW; },
             [up](Window& w) { detail::PressUpDown(w, up); });
}

bool Session::Focus(HWND control) {
  return Act(*this, control, Any, [](Window& w) { SetFocus(w.handle()); });
}

namespace {

bool PressButtonOf(Session& s, HWND dialog, int id) {
  auto ok = std::make_shared<bool>(false);
  s.Run([ok, dialog, id] {
    Window* d = Find(dialog);
    if (d == nullptr) return;
    Window* b = FindControl(*d, id);
    if (b != nullptr) {
      // A disabled or hidden button refuses the press; it does not fall through to the WM_COMMAND
      // below.
      if (!Reachable(b)) return;
      *ok = true;
      ClickOn(b->handle());
      return;
    }
    // The Enter and Escape keys of a dialog without such a button.
    if (id == kApplyNowId || !Reachable(d)) return;
    *ok = true;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
  });
  return *ok;
}

}  // namespace

bool Session::PressOk(HWND dialog) { return PressButtonOf(*this, dialog, IDOK); }
bool Session::PressCancel(HWND dialog) { return PressButtonOf(*this, dialog, IDCANCEL); }
bool Session::PressApply(HWND sheet) { return PressButtonOf(*this, sheet, kApplyNowId); }

bool Session::SelectPage(HWND sheet, int index) {
  auto ok = std::make_shared<bool>(false);
  Run([ok, sheet, index] {
    Window* w = Find(sheet);
    if (w == nullptr || !w->Enabled()) return;
    // The answer is known only after the pages were asked.
    const bool r = SendMessageW(sheet, WM_USER + 101, static_cast<WPARAM>(index), 0) != 0;  // PSM_SETCURSEL
    *ok = r;
  });
  return *ok;
}

// True means that WM_CLOSE was sent, not that the window went: its procedure may keep it open.
bool Session::Close(HWND window) {
  auto ok = std::make_shared<bool>(false);
  Run([ok, window] {
    Window* w = Find(window);
    if (w == nullptr || w->parent != nullptr || !w->Enabled()) return;
    *ok = true;
    SendMessageW(window, WM_CLOSE, 0, 0);
  });
  return *ok;
}

bool Session::Help(HWND control) {
  return Act(*this, control, Any, [](Window& w) {
    // Can live on the stack, as SendMessageW returns after the handler. DefWindowProcW passes the
    // same pointer up the parents, so it still names the control first asked.
    HELPINFO hi{};
    hi.cbSize = sizeof hi;
    hi.iContextType = HELPINFO_WINDOW;
    hi.iCtrlId = w.id;
    hi.hItemHandle = w.handle();
    SendMessageW(w.handle(), WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
  });
}

bool Session::ContextMenu(HWND control) {
  return Act(*this, control, Any, [](Window& w) {
    RECT r;
    GetWindowRect(w.handle(), &r);
    SendMessageW(w.handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w.handle()),
                 MAKELPARAM(static_cast<WORD>(r.left + 2), static_cast<WORD>(r.top + 2)));
  });
}

std::vector<UINT> Session::TakeBeeps() { return detail::TakeBeeps(); }

}  // namespace qz::user
