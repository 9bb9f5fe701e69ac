// The standard and common controls: buttons, statics, edit boxes, list boxes,
// combo boxes, scroll bars, up-downs and track bars. Each sends exactly the
// notifications of the real system for what a person does to it, in the same
// order, and none for what a program sets.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "qz/resources.h"
#include "qz/win32.h"

namespace qz::user::detail {

namespace {

// Gives the control state kept in w, creating a default T on first use. The cast is unchecked, so
// T has to match the window's class; callers know it from their window procedure or from
// className. The window owns the state, so references to it end when the window is destroyed.
template <class T>
T& Data(Window& w) {
  if (!w.control) w.control = std::make_unique<T>();
  return static_cast<T&>(*w.control);
}

// Asks the parent for the background brush and falls back to a system colour when it returns null.
// The parent gets the dc and may set the text colour on it, so painters call this before they read
// GetTextColor.
HBRUSH CtlColor(Window& w, HDC dc, UINT message) {
  if (w.parent == nullptr) return GetSysColorBrush(COLOR_3DFACE);
  auto b = reinterpret_cast<HBRUSH>(
      SendMessageW(w.parent->handle(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w.handle())));
  return b != nullptr ? b : GetSysColorBrush(message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                                                                                                          : COLOR_3DFACE);
}

RECT Client(Window& w) { return RECT{0, 0, w.Width(), w.Height()}; }

// The focus is kept per message queue, so this compares with the queue the window belongs to.
bool HasFocus(Window& w) { return w.queue->focus == w.handle(); }

// Row i is 2 * i + 1 pixels long, counted from the tip: 1, 3, 5, 7. For dir 0 the tip is at cy - 2
// and the base at cy + 1; for dir 1 the rows run the other way.
void Triangle(HDC dc, int cx, int cy, int dir, COLORREF c) {
  // dir 0 up, 1 down, 2 left, 3 right; 4 pixels high.
  for (int i = 0; i < 4; ++i) {
    if (dir <= 1) {
      const int y = dir == 0 ? cy - 2 + i : cy + 1 - i;
      FillSolid(dc, {cx - i, y, cx + i + 1, y + 1}, c);
    } else {
      const int x = dir == 2 ? cx - 2 + i : cx + 1 - i;
      FillSolid(dc, {x, cy - i, x + 1, cy + i + 1}, c);
    }
  }
}

void ArrowButton(HDC dc, const RECT& r, int dir, bool enabled) {
  FillSolid(dc, r, SysColor(COLOR_3DFACE));
  DrawEdge3d(dc, r, false);
  Triangle(dc, (r.left + r.right) / 2, (r.top + r.bottom) / 2, dir, SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

// With prefix set, b has to begin with a; otherwise both need the same length. "let" matches
// "Letter" as a prefix but not as a whole. Case is folded for A to Z alone, other letters compare
// by code unit.
bool SameTextNoCase(const std::u16string& a, const std::u16string& b, bool prefix) {
  if (prefix ? b.size() < a.size() : a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Item lists shared by list boxes and combo boxes

struct Item {
  // Stays empty in a list without strings.
  std::u16string text;
  // The value passed when adding to a list without strings, or the one set later through
  // LB_/CB_SETITEMDATA.
  LPARAM data = 0;
};

struct ItemList {
  std::vector<Item> items;
  // Index of the selected item, -1 for none. Add and Delete move it along with its item.
  int current = -1;
  // Row height in pixels. WM_CREATE replaces it with the font's height or the parent's
  // measurement.
  int itemHeight = 16;
  bool hasStrings = true;
  bool sorted = false;

  // Inserts one item and returns its index. The value is a string pointer or plain data, depending
  // on hasStrings. An index from 0 to the item count is used as given, -1 appends, and -2 asks for
  // the sorted place.
  int Add(LPARAM value, int at) {
    Item item;
    if (hasStrings) {
      const auto* t = reinterpret_cast<LPCWSTR>(value);
      item.text = t != nullptr ? t : u"";
    } else {
      item.data = value;
    }
    int index = at;
    if (at < 0 || at > static_cast<int>(items.size())) index = static_cast<int>(items.size());
    // Walks past each item that isn't greater, so an equal text lands after those already there:
    // adding "b" to "a", "b", "c" gives index 2. An explicit position skips this even in a sorted
    // list.
    if (sorted && at == -2 && hasStrings) {
      index = 0;
      while (index < static_cast<int>(items.size()) && items[static_cast<std::size_t>(index)].text <= item.text) ++index;
    }
    items.insert(items.begin() + index, item);
    // Keeps the same item selected: with current at 1, an insertion at 1 moves it to 2. A current
    // of -1 is below any index and stays.
    if (current >= index) ++current;
    return index;
  }
  // Returns the number of items left, or -1 for a bad index. Deleting the selected item leaves no
  // selection; deleting one before it moves current down by one.
  int Delete(int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return -1;
    items.erase(items.begin() + index);
    if (current == index) current = -1;
    else if (current > index) --current;
    return static_cast<int>(items.size());
  }
  // Searches from the item after start, wraps round at the end and tries start itself last. With 5
  // items and start 3 the order is 4, 0, 1, 2, 3; a start of -1 begins at item 0. An empty list
  // skips the loop, so there is no division by zero.
  int Find(int start, LPCWSTR text, bool exact) const {
    if (text == nullptr) return -1;
    const std::u16string t(text);
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
      const int i = (start + 1 + k + n) % n;
      if (SameTextNoCase(t, items[static_cast<std::size_t>(i)].text, !exact)) return i;
    }
    return -1;
  }
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(items.size()); }
  // LB_/CB_ GETTEXT: the text, or the item's value for a list without strings.
  LRESULT GetText(int i, LPWSTR out) const {
    if (!Valid(i)) return -1;
    const Item& it = items[static_cast<std::size_t>(i)];
    // Copies sizeof(LPARAM) raw bytes instead of characters, so the caller's buffer must hold a
    // whole LPARAM.
    if (!hasStrings) {
      if (out != nullptr) std::memcpy(out, &it.data, sizeof it.data);
      return sizeof(LPARAM);
    }
    // A null out only measures, which is how the text length messages use this method. Otherwise
    // the buffer needs room for the returned length plus the terminator.
    if (out != nullptr) {
      std::copy(it.text.begin(), it.text.end(), out);
      out[it.text.size()] = 0;
    }
    return static_cast<LRESULT>(it.text.size());
  }
};

// ---------------------------------------------------------------------------
// Buttons

struct ButtonData : ControlData {
  // Has a meaning for check boxes and radio buttons; BM_SETCHECK leaves it alone for the other
  // types.
  UINT check = BST_UNCHECKED;
  // True between press and release, or as set by BM_SETSTATE. A release without it does nothing.
  bool pushed = false;
  // Borrowed from the program: nothing here deletes it, and BM_SETIMAGE hands the old handle back.
  HANDLE image = nullptr;
  UINT imageType = IMAGE_ICON;
};

// The type is one number in the low style bits, not a set of flags, so it has to be compared as a
// whole.
DWORD ButtonType(const Window& w) { return w.style & BS_TYPEMASK; }

bool IsCheckType(DWORD t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON ||
         t == BS_3STATE || t == BS_AUTO3STATE;
}

// The radio buttons of the group `w` belongs to: from the closest sibling
// before it with WS_GROUP to the next one with WS_GROUP.
std::vector<Window*> RadioGroup(Window& w) {
  // With siblings A (WS_GROUP), B, C and D (WS_GROUP), asking for C walks back to A and collects
  // A, B and C. Without any WS_GROUP before it, the group starts at the first child. Controls that
  // aren't radio buttons are left out but don't end the group.
  std::vector<Window*> group;
  if (w.parent == nullptr) return group;
  auto& c = w.parent->children;
  auto self = std::find(c.begin(), c.end(), &w);
  auto first = self;
  while (first != c.begin() && ((*first)->style & WS_GROUP) == 0) --first;
  for (auto it = first; it != c.end(); ++it) {
    // The first control carries WS_GROUP itself, so the test has to let it through.
    if (it != first && ((*it)->style & WS_GROUP) != 0) break;
    if ((*it)->className == WC_BUTTON && (ButtonType(**it) == BS_AUTORADIOBUTTON || ButtonType(**it) == BS_RADIOBUTTON)) {
      group.push_back(*it);
    }
  }
  return group;
}
// A radio button's round box, 13 pixels across: each row of the circle
// filled with the face colour, its two ends in the frame's shadow colour
// (upper half) or highlight colour (lower half).
void DrawRadioCircle(HDC dc, const RECT& b, COLORREF face) {
  // Pixels to either side of the centre column, one entry per row. Row 0 is 2 * 2 + 1 = 5 pixels
  // long, row 6 is 13.
  static constexpr int kHalfWidth[13] = {2, 4, 5, 5, 6, 6, 6, 6, 6, 5, 5, 4, 2};
  const int cx = b.left + 6;
  for (int y = 0; y < 13; ++y) {
    const int h = kHalfWidth[y];
    const COLORREF edge = SysColor(y < 7 ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    FillSolid(dc, {cx - h, b.top + y, cx + h + 1, b.top + y + 1}, face);
    FillSolid(dc, {cx - h, b.top + y, cx - h + 1, b.top + y + 1}, edge);
    FillSolid(dc, {cx + h, b.top + y, cx + h + 1, b.top + y + 1}, edge);
    // The top and bottom rows are all edge; with just their two ends coloured the ring would be
    // open there.
    if (y == 0 || y == 12) FillSolid(dc, {cx - h, b.top + y, cx + h + 1, b.top + y + 1}, edge);
  }
}


// Paints the whole button from its state and style. Owner-drawn buttons, group boxes and check
// types each return from their own part, so what follows them is for push buttons. It changes no
// state and can run at any time during WM_PAINT.
void PaintButton(Window& w, HDC dc) {
  ButtonData& d = Data<ButtonData>(w);
  const DWORD type = ButtonType(w);
  const RECT r = Client(w);
  const bool enabled = IsWindowEnabled(w.handle()) != 0;
  if (type == BS_OWNERDRAW) {
    // An owner-drawn button paints nothing itself. The parent gets the state flags and the dc in
    // WM_DRAWITEM; without a parent the button stays blank.
    DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(w.id), 0, ODA_DRAWENTIRE, 0, w.handle(), dc, r, 0};
    if (d.pushed) dis.itemState |= ODS_SELECTED;
    if (HasFocus(w)) dis.itemState |= ODS_FOCUS;
    if (!enabled) dis.itemState |= ODS_DISABLED;
    if (w.parent != nullptr) SendMessageW(w.parent->handle(), WM_DRAWITEM, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // Push buttons ask with their own message, the others as statics do. A push button covers this
  // fill with the face colour further down, so its brush doesn't show, though the parent is still
  // asked.
  HBRUSH bg = CtlColor(w, dc, type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  FillRect(dc, &r, bg);
  const COLORREF textColor = SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  if (type == BS_GROUPBOX) {
    SIZE s{};
    GetTextExtentPoint32W(dc, w.text.c_str(), static_cast<int>(w.text.size()), &s);
    // The top line of the frame runs through the middle of the title, so the frame starts half a
    // text height down.
    const int mid = s.cy / 2;
    const RECT frame{r.left, r.top + mid, r.right, r.bottom};
    // Shadow lines with highlight lines one pixel further right and down make the frame look
    // engraved.
    FillSolid(dc, {frame.left, frame.top, frame.right - 1, frame.top + 1}, SysColor(COLOR_BTNSHADOW));
    FillSolid(dc, {frame.left, frame.top, frame.left + 1, frame.bottom - 1}, SysColor(COLOR_BTNSHADOW));
    FillSolid(dc, {frame.left, frame.bottom - 2, frame.right - 1, frame.bottom - 1}, SysColor(COLOR_BTNSHADOW));
    FillSolid(dc, {frame.right - 2, frame.top, frame.right - 1, frame.bottom - 1}, SysColor(COLOR_BTNSHADOW));
    FillSolid(dc, {frame.left + 1, frame.top + 1, frame.right - 2, frame.top + 2}, SysColor(COLOR_BTNHIGHLIGHT));
    FillSolid(dc, {frame.left + 1, frame.top + 1, frame.left + 2, frame.bottom - 2}, SysColor(COLOR_BTNHIGHLIGHT));
    FillSolid(dc, {frame.left, frame.bottom - 1, frame.right, frame.bottom}, SysColor(COLOR_BTNHIGHLIGHT));
    FillSolid(dc, {frame.right - 1, frame.top, frame.right, frame.bottom}, SysColor(COLOR_BTNHIGHLIGHT));
    if (!w.text.empty()) {
      // The background is filled again under the title to break the frame line. A title 40 pixels
      // wide clears 8 to 52 and is drawn from 10, which leaves 2 pixels on each side.
      const RECT tr{r.left + 8, r.top, r.left + 12 + s.cx, r.top + s.cy};
      FillRect(dc, &tr, bg);
      DrawText(dc, w.text, {tr.left + 2, tr.top, tr.right, tr.bottom}, TA_LEFT, textColor);
    }
    return;
  }
  if (IsCheckType(type)) {
    const int box = 13;
    // Centres the box vertically: in a control 17 pixels high it runs from 2 to 15.
    const int top = (r.bottom - box) / 2;
    const RECT b{r.left, top, r.left + box, top + box};
    const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    // A pressed box takes the grey face until the release, the same as a disabled one.
    const COLORREF face = SysColor(enabled && !d.pushed ? COLOR_WINDOW : COLOR_3DFACE);
    if (radio) {
      DrawRadioCircle(dc, b, face);
    } else {
      FillSolid(dc, b, face);
      DrawEdge3d(dc, b, true);
    }
    if (d.check != BST_UNCHECKED) {
      // The indeterminate state shows the same mark in grey, even when the button is enabled.
      const COLORREF mark = SysColor(enabled && d.check == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
      if (radio) {
        // Two overlapping blocks, 3 by 5 and 5 by 3, make a dot 5 pixels across without its
        // corners.
        FillSolid(dc, {b.left + 5, b.top + 4, b.left + 8, b.top + 9}, mark);
        FillSolid(dc, {b.left + 4, b.top + 5, b.left + 9, b.top + 8}, mark);
      } else {
        // Draws the tick column by column, each 3 pixels high. The tops lie at 5, 6, 7, 8, 7, 6, 5
        // below the box's top, so the stroke falls to the fourth column and rises again.
        for (int i = 0; i < 7; ++i) {
          const int x = b.left + 3 + i;
          const int y = i < 3 ? b.top + 5 + i : b.top + 9 - (i - 2);
          FillSolid(dc, {x, y, x + 1, y + 3}, mark);
        }
      }
    }
    const RECT tr{r.left + box + 4, r.top, r.right, r.bottom};
    DrawText(dc, w.text, tr, TA_LEFT, textColor);
    if (HasFocus(w) && !w.text.empty()) DrawFocus(dc, {tr.left - 1, r.top + 1, r.right, r.bottom - 1});
    return;
  }
  // Push buttons.
  FillSolid(dc, r, SysColor(COLOR_3DFACE));
  // The default button has a black frame, so its 3D edge moves in by one pixel to leave the frame
  // visible.
  if (type == BS_DEFPUSHBUTTON) {
    FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, RGB(0, 0, 0));
    FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, RGB(0, 0, 0));
    FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, RGB(0, 0, 0));
    FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, RGB(0, 0, 0));
    DrawEdge3d(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, d.pushed);
  } else {
    DrawEdge3d(dc, r, d.pushed);
  }
  // While pressed, the contents move one pixel right and down along with the sunken edge.
  const int shift = d.pushed ? 1 : 0;
  int iw = 0, ih = 0;
  const std::uint8_t* px = nullptr;
  // IconPixels supplies the size needed for centring. If it fails, the last branch draws the text
  // instead.
  if (d.image != nullptr && d.imageType == IMAGE_ICON && IconPixels(static_cast<HICON>(d.image), &iw, &ih, &px)) {
    DrawIcon(dc, (r.right - iw) / 2 + shift, (r.bottom - ih) / 2 + shift, static_cast<HICON>(d.image));
  } else if (d.image != nullptr && d.imageType == IMAGE_BITMAP) {
    BITMAP bm{};
    if (GetObjectW(d.image, sizeof bm, &bm) != 0) {
      // The bitmap is copied through a memory dc. Selecting the old object back before DeleteDC
      // releases the program's bitmap from that dc.
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, d.image);
      BitBlt(dc, (r.right - bm.bmWidth) / 2 + shift, (r.bottom - bm.bmHeight) / 2 + shift, bm.bmWidth, bm.bmHeight, mem,
             0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  } else {
    DrawText(dc, w.text, {r.left + 2 + shift, r.top + shift, r.right - 2 + shift, r.bottom + shift}, TA_CENTER, textColor);
  }
  if (HasFocus(w)) DrawFocus(dc, {r.left + 4, r.top + 4, r.right - 4, r.bottom - 4});
}

// A press and a release together make a click: the press takes the focus and sets pushed, the
// release changes the check state and sends BN_CLICKED. BM_SETCHECK and BM_SETSTATE change the
// same fields without telling the parent.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  ButtonData& d = Data<ButtonData>(*w);
  const DWORD type = ButtonType(*w);
  switch (message) {
    case BM_GETCHECK: return IsCheckType(type) ? d.check : BST_UNCHECKED;
    case BM_SETCHECK:
      if (IsCheckType(type)) {
        d.check = static_cast<UINT>(wParam) & 3u;
        // Two-state types can't show the third state, so they take it as checked.
        if (type != BS_3STATE && type != BS_AUTO3STATE && d.check == BST_INDETERMINATE) d.check = BST_CHECKED;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    // The check state sits in the low bits, and the pushed and focus flags are added to it.
    case BM_GETSTATE: return d.check | (d.pushed ? BST_PUSHED : 0) | (HasFocus(*w) ? BST_FOCUS : 0);
    case BM_SETSTATE:
      d.pushed = wParam != 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    // Runs the same two steps as the mouse, so it takes the focus, changes the check state and
    // notifies just as a person's click does. A disabled button or a group box refuses the press.
    case BM_CLICK:
      SendMessageW(hwnd, WM_LBUTTONDOWN, 0, 0);
      SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(wParam == d.imageType ? d.image : nullptr);
    case BM_SETIMAGE: {
      // The old handle goes back to the caller, who still owns it, but only when it is of the type
      // being set; otherwise the answer is null.
      HANDLE previous = d.imageType == wParam ? d.image : nullptr;
      d.image = reinterpret_cast<HANDLE>(lParam);
      d.imageType = static_cast<UINT>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_LBUTTONDOWN:
      if (!w->Enabled() || type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      d.pushed = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      // Covers a release that follows a refused press, for example on a disabled button.
      if (!d.pushed) return 0;
      d.pushed = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      // The types without AUTO in their name keep their check state here; the parent changes it
      // when it gets BN_CLICKED.
      if (type == BS_AUTOCHECKBOX) {
        d.check = d.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      } else if (type == BS_AUTO3STATE) {
        // Goes round from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
        d.check = (d.check + 1) % 3;
      } else if (type == BS_AUTORADIOBUTTON) {
        // The others are cleared through BM_SETCHECK so that they repaint and send no
        // notification. Plain BS_RADIOBUTTON members of the group stay as they are.
        for (Window* other : RadioGroup(*w)) {
          if (other != w && ButtonType(*other) == BS_AUTORADIOBUTTON) SendMessageW(other->handle(), BM_SETCHECK, BST_UNCHECKED, 0);
        }
        d.check = BST_CHECKED;
      }
      // Comes after the state change so that the parent reads the new state in its handler. It is
      // the last step because the handler may destroy the window, and d and w with it.
      NotifyParent(*w, BN_CLICKED);
      return 0;
    }
    // Both the focus rectangle and the grey look are part of the picture, so each of these changes
    // needs a repaint.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintButton(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Reports the erase as done, since painting fills the background itself.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------
// Statics

struct StaticData : ControlData {
  // Borrowed from the program, as with buttons. PaintStatic reads it as an icon or a bitmap by the
  // control's style, not by imageType.
  HANDLE image = nullptr;
  UINT imageType = IMAGE_ICON;
};

// The style alone picks what is drawn. The background is filled first for all but the owner-drawn
// kind, and the text kinds share the default branch, which wraps words and aligns each line.
void PaintStatic(Window& w, HDC dc) {
  StaticData& d = Data<StaticData>(w);
  const DWORD type = w.style & SS_TYPEMASK;
  const RECT r = Client(w);
  if (type == SS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{ODT_STATIC, static_cast<UINT>(w.id), 0, ODA_DRAWENTIRE, 0, w.handle(), dc, r, 0};
    if (!w.Enabled()) dis.itemState |= ODS_DISABLED;
    if (w.parent != nullptr) SendMessageW(w.parent->handle(), WM_DRAWITEM, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // Has to run before the text branch reads GetTextColor, because the parent may set the colour
  // while it answers.
  HBRUSH bg = CtlColor(w, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &r, bg);
  switch (type) {
    case SS_ICON:
      if (d.image != nullptr) DrawIcon(dc, 0, 0, static_cast<HICON>(d.image));
      break;
    case SS_BITMAP: {
      BITMAP bm{};
      if (d.image != nullptr && GetObjectW(d.image, sizeof bm, &bm) != 0) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, d.image);
        // Without SS_CENTERIMAGE the bitmap sits in the top left corner at its own size.
        const bool centre = (w.style & SS_CENTERIMAGE) != 0;
        BitBlt(dc, centre ? (r.right - bm.bmWidth) / 2 : 0, centre ? (r.bottom - bm.bmHeight) / 2 : 0, bm.bmWidth,
               bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
      }
      break;
    }
    case SS_BLACKRECT: FillSolid(dc, r, RGB(0, 0, 0)); break;
    case SS_GRAYRECT: FillSolid(dc, r, SysColor(COLOR_BTNSHADOW)); break;
    case SS_WHITERECT: FillSolid(dc, r, RGB(255, 255, 255)); break;
    case SS_BLACKFRAME:
      FillSolid(dc, {0, 0, r.right, 1}, 0);
      FillSolid(dc, {0, r.bottom - 1, r.right, r.bottom}, 0);
      FillSolid(dc, {0, 0, 1, r.bottom}, 0);
      FillSolid(dc, {r.right - 1, 0, r.right, r.bottom}, 0);
      break;
    case SS_ETCHEDFRAME: DrawEdge3d(dc, r, true); break;
    default: {
      // Disabled text is grey whatever colour the parent chose.
      const COLORREF color = w.Enabled() ? GetTextColor(dc) : SysColor(COLOR_GRAYTEXT);
      const UINT align = type == SS_CENTER ? TA_CENTER : type == SS_RIGHT ? TA_RIGHT : TA_LEFT;
      // Words wrap onto the lines below.
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      // At least one pixel, so that each line moves down even if the metrics come back empty.
      const int lineHeight = std::max<int>(1, tm.tmHeight);
      std::u16string line, word;
      int y = 0;
      auto width = [&](const std::u16string& s) {
        SIZE sz{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
        return static_cast<int>(sz.cx);
      };
      // Draws the line collected so far and moves down. An empty line moves down too, which keeps
      // blank lines in the text.
      auto flush = [&] {
        DrawText(dc, line, {0, y, r.right, y + lineHeight}, align, color);
        y += lineHeight;
        line.clear();
      };
      const std::u16string& t = w.text;
      // Runs one step past the end and treats it as a line break, so the last word and line are
      // drawn without code of their own. In a box too narrow for both words, "ab cd" puts "ab" out
      // when "cd" no longer fits, then "cd" at the end.
      for (std::size_t i = 0; i <= t.size(); ++i) {
        const char16_t c = i < t.size() ? t[i] : u'\n';
        if (c == u' ' || c == u'\n') {
          const std::u16string candidate = line.empty() ? word : line + u" " + word;
          // The test needs a line already begun, so a single word wider than the control stays on
          // a line of its own and is not broken. SS_LEFTNOWORDWRAP breaks at line breaks alone.
          if (!line.empty() && width(candidate) > r.right && type != SS_LEFTNOWORDWRAP) {
            flush();
            line = word;
          } else {
            line = candidate;
          }
          word.clear();
          if (c == u'\n') flush();
        } else if (c != u'\r') {
          // Carriage returns are dropped, so "\r\n" counts as one break.
          word += c;
        }
      }
    }
  }
}

// Keeps the image handle and reports clicks; a change made by a program is repainted but not
// reported to the parent.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  StaticData& d = Data<StaticData>(*w);
  switch (message) {
    // Does the same as STM_SETIMAGE with the type fixed to an icon, except that the handle comes
    // in wParam.
    case STM_SETICON: {
      HANDLE previous = d.image;
      d.image = reinterpret_cast<HANDLE>(wParam);
      d.imageType = IMAGE_ICON;
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(d.imageType == IMAGE_ICON ? d.image : nullptr);
    case STM_SETIMAGE: {
      HANDLE previous = d.image;
      d.image = reinterpret_cast<HANDLE>(lParam);
      d.imageType = static_cast<UINT>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(d.imageType == wParam ? d.image : nullptr);
    case WM_LBUTTONUP:
      // A static takes no focus and tracks no press: the release alone is the click, and only with
      // SS_NOTIFY.
      if ((w->style & SS_NOTIFY) != 0 && w->Enabled()) NotifyParent(*w, 0);  // STN_CLICKED
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintStatic(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------
// Edit boxes

struct EditData : ControlData {
  // Offsets into the window text in UTF-16 units. Equal values mean a caret without a selection;
  // readers take the smaller and the larger one, so they don't rely on the order.
  int selStart = 0;
  int selEnd = 0;
  // Most UTF-16 units the text may reach through ReplaceSelection. WM_SETTEXT doesn't look at it.
  std::size_t limit = 0x7FFFFFFE;
  bool notifyCombo = true;  // an edit inside a combo box: notifications go through it
};

// Sends EN_UPDATE, then EN_CHANGE. The handler of the first may destroy the window, so the handle
// is looked up again before w is used; callers that go on afterwards have to do the same.
void EditChanged(Window& w) {
  InvalidateRect(w.handle(), nullptr, TRUE);
  NotifyParent(w, EN_UPDATE);
  if (Find(w.handle()) != nullptr) NotifyParent(w, EN_CHANGE);
}

// Replaces the selection with `text`, cut to the limit; false (and EN_MAXTEXT)
// when nothing of a non-empty text fits.
bool ReplaceSelection(Window& w, std::u16string text, bool notify) {
  EditData& d = Data<EditData>(w);
  const std::size_t a = static_cast<std::size_t>(std::min(d.selStart, d.selEnd));
  const std::size_t b = static_cast<std::size_t>(std::max(d.selStart, d.selEnd));
  // The room is the limit less what stays once the selection is gone. With limit 10, 8 characters
  // and 3 of them selected, 5 stay and 5 fit, so a text of 7 is cut to 5. The comparison keeps the
  // unsigned subtraction from wrapping when WM_SETTEXT has stored more than the limit.
  const std::size_t room = d.limit > w.text.size() - (b - a) ? d.limit - (w.text.size() - (b - a)) : 0;
  bool cut = false;
  if (text.size() > room) {
    text.resize(room);
    cut = true;
  }
  // Returns before anything is changed, so a full box keeps both its text and its selection.
  if (cut && text.empty() && notify) {
    NotifyParent(w, EN_MAXTEXT);
    return false;
  }
  w.text.replace(a, b - a, text);
  // The caret ends up behind the inserted text, with nothing selected.
  d.selStart = d.selEnd = static_cast<int>(a + text.size());
  if (notify) {
    EditChanged(w);
    // When part of the text went in, EN_MAXTEXT follows EN_UPDATE and EN_CHANGE, provided the
    // window outlived their handlers.
    if (cut && Find(w.handle()) != nullptr) NotifyParent(w, EN_MAXTEXT);
  } else {
    InvalidateRect(w.handle(), nullptr, TRUE);
  }
  return true;
}

// Puts the selected text on the clipboard and leaves the box unchanged. With no selection it
// returns before opening the clipboard, so the earlier contents stay.
void CopySelection(Window& w) {
  EditData& d = Data<EditData>(w);
  const int a = std::min(d.selStart, d.selEnd), b = std::max(d.selStart, d.selEnd);
  if (a == b) return;
  const std::u16string s = w.text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  if (!OpenClipboard(w.handle())) return;
  EmptyClipboard();
  // One unit more than the text, for the terminator that readers of CF_UNICODETEXT look for.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * sizeof(char16_t));
  if (mem != nullptr) {
    auto* p = static_cast<char16_t*>(GlobalLock(mem));
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = 0;
    GlobalUnlock(mem);
    // Once set, the block belongs to the clipboard, so it isn't freed here.
    SetClipboardData(CF_UNICODETEXT, mem);
  }
  CloseClipboard();
}

void PaintEdit(Window& w, HDC dc) {
  EditData& d = Data<EditData>(w);
  const RECT r = Client(w);
  // Read-only and disabled boxes ask the parent for a static's colours, as the real system does.
  const bool readOnly = (w.style & ES_READONLY) != 0 || !w.Enabled();
  HBRUSH bg = CtlColor(w, dc, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  const COLORREF textColor = w.Enabled() ? GetTextColor(dc) : SysColor(COLOR_GRAYTEXT);
  FillRect(dc, &r, bg);
  const bool border = (w.style & WS_BORDER) != 0 || (w.exStyle & WS_EX_CLIENTEDGE) != 0;
  // Leaves room for the 3D edge, which is drawn last over the rim.
  const int inset = border ? 3 : 1;
  const RECT tr{inset, 0, r.right - inset, r.bottom};
  DrawText(dc, w.text, tr, TA_LEFT, textColor);
  const int a = std::min(d.selStart, d.selEnd), b = std::max(d.selStart, d.selEnd);
  // The selection is shown only while the box has the focus, which is why both focus messages
  // repaint.
  if (HasFocus(w) && a != b) {
    SIZE s0{}, s1{};
    GetTextExtentPoint32W(dc, w.text.c_str(), a, &s0);
    GetTextExtentPoint32W(dc, w.text.c_str(), b, &s1);
    const std::u16string sel = w.text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    // The ends of the highlight come from the widths of the text before and up to the selection's
    // end. With inset 3 and widths 14 and 35 it covers 17 to 38; the selected part is then drawn
    // again on top in the highlight's text colour.
    const RECT hr{inset + s0.cx, (r.bottom - s1.cy) / 2, inset + s1.cx, (r.bottom + s1.cy) / 2};
    FillSolid(dc, hr, SysColor(COLOR_HIGHLIGHT));
    DrawText(dc, sel, {hr.left, 0, tr.right, r.bottom}, TA_LEFT, SysColor(COLOR_HIGHLIGHTTEXT));
  }
  if (border) DrawEdge3d(dc, r, true);
}

// Typing, pasting, cutting and EM_REPLACESEL all end in ReplaceSelection, which keeps the limit
// and sends the notifications. The read-only style is checked for typing, pasting, cutting and
// clearing, not for WM_SETTEXT or EM_REPLACESEL, so a program can still write.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  EditData& d = Data<EditData>(*w);
  const int length = static_cast<int>(w->text.size());
  switch (message) {
    case WM_SETTEXT: {
      const auto* t = reinterpret_cast<LPCWSTR>(lParam);
      // Replaces everything and puts the caret at the start; null counts as empty. The
      // notifications go out here too, so a combo box has to mute them while it writes its own
      // edit part.
      w->text = t != nullptr ? t : u"";
      d.selStart = d.selEnd = 0;
      EditChanged(*w);
      return TRUE;
    }
    case EM_GETSEL: {
      const int a = std::min(d.selStart, d.selEnd), b = std::max(d.selStart, d.selEnd);
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
      // The result has 16 bits for each end, so larger offsets are capped at 0xFFFF; the two
      // pointers receive the full values.
      return MAKELONG(static_cast<WORD>(std::min(a, 0xFFFF)), static_cast<WORD>(std::min(b, 0xFFFF)));
    }
    case EM_SETSEL: {
      // A start of -1 drops the selection, and an end of -1 means the end of the text, so 0 and -1
      // select everything. In a text of 5, the pair 2 and 99 becomes 2 to 5, and a reversed pair
      // is put in order.
      int a = static_cast<int>(static_cast<std::intptr_t>(wParam)), b = static_cast<int>(lParam);
      if (a == -1) {
        d.selStart = d.selEnd;  // no selection; the caret stays
      } else {
        if (b < 0 || b > length) b = length;
        a = std::clamp(a, 0, length);
        d.selStart = std::min(a, b);
        d.selEnd = std::max(a, b);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* t = reinterpret_cast<LPCWSTR>(lParam);
      ReplaceSelection(*w, t != nullptr ? t : u"", true);
      return 0;
    }
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. Text that is already longer isn't cut.
      d.limit = wParam == 0 ? 0x7FFFFFFE : static_cast<std::size_t>(wParam);
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(d.limit);
    case WM_CHAR: {
      const auto c = static_cast<char16_t>(wParam);
      // Ctrl with a letter arrives as a control code. The clipboard ones are passed on as
      // messages, so they follow the same path as a program's WM_COPY, WM_PASTE or WM_CUT.
      switch (c) {
        case 3: SendMessageW(hwnd, WM_COPY, 0, 0); return 0;
        case 22: SendMessageW(hwnd, WM_PASTE, 0, 0); return 0;
        case 24: SendMessageW(hwnd, WM_CUT, 0, 0); return 0;
        case 26: SendMessageW(hwnd, WM_UNDO, 0, 0); return 0;
        case 1:
          d.selStart = 0;
          d.selEnd = length;
          InvalidateRect(hwnd, nullptr, TRUE);
          return 0;
        case 8:
          if ((w->style & ES_READONLY) != 0) return 0;
          // Backspace without a selection selects the unit before the caret and then deletes it
          // like any selection. At the start of the text it does nothing, not even notify.
          if (d.selStart == d.selEnd) {
            if (d.selStart == 0) return 0;
            --d.selStart;
          }
          ReplaceSelection(*w, u"", true);
          return 0;
        default: break;
      }
      // Drops the control codes not handled above, such as Enter and Tab.
      if (c < 0x20 || (w->style & ES_READONLY) != 0) return 0;
      if ((w->style & ES_NUMBER) != 0 && (c < u'0' || c > u'9')) {
        MessageBeep(0xFFFFFFFFu);
        return 0;
      }
      ReplaceSelection(*w, std::u16string(1, c), true);
      return 0;
    }
    case WM_PASTE: {
      // The style is tested first, so a read-only box doesn't open the clipboard.
      if ((w->style & ES_READONLY) != 0 || !OpenClipboard(hwnd)) return 0;
      std::u16string text;
      if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        const auto* p = static_cast<const char16_t*>(GlobalLock(h));
        // The text is copied while the block is locked; the block belongs to the clipboard and may
        // not be used after it is closed.
        if (p != nullptr) text = p;
        GlobalUnlock(h);
      }
      CloseClipboard();
      // One line: the text up to its first line break.
      const std::size_t br = text.find_first_of(u"\r\n");
      if (br != std::u16string::npos) text.resize(br);
      // An empty result leaves the selection alone, where an empty replacement would delete it.
      if (!text.empty()) ReplaceSelection(*w, text, true);
      return 0;
    }
    case WM_COPY: CopySelection(*w); return 0;
    case WM_CUT:
    case WM_CLEAR:
      if ((w->style & ES_READONLY) != 0 || d.selStart == d.selEnd) return 0;
      // The copy has to come before the deletion, which empties the selection.
      if (message == WM_CUT) CopySelection(*w);
      ReplaceSelection(*w, u"", true);
      return 0;
    case WM_UNDO: return 0;
    case WM_LBUTTONDOWN:
      if (w->Enabled()) SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(*w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(*w, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintEdit(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------
// List boxes

struct ListData : ControlData {
  ItemList list;
  // Index of the item in the first visible row.
  int top = 0;
};

// Lets the parent of an owner-drawn control set a height. The current value goes out in the
// message, so it stays when there is no parent or the parent leaves the field alone. An itemId of
// -1 stands for a combo box's selection field.
void MeasureItems(Window& w, UINT type, UINT itemId, int* height) {
  if (w.parent == nullptr) return;
  MEASUREITEMSTRUCT mis{type, static_cast<UINT>(w.id), itemId, static_cast<UINT>(w.Width()),
                        static_cast<UINT>(*height), 0};
  SendMessageW(w.parent->handle(), WM_MEASUREITEM, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&mis));
  *height = static_cast<int>(mis.itemHeight);
}

// Measures on a memory dc, so no window dc is needed while the control is still being created. The
// result is at least 1 because it is used as a row height and a divisor.
int FontHeight(Window& w) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, WindowFont(w));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  DeleteDC(dc);
  return std::max<int>(1, tm.tmHeight);
}

// Draws one row for a list box or the closed field of a combo box. An owner-drawn row goes to the
// parent with the state as flags, even when the index isn't valid, so that it can draw an empty
// combo field; itemData is then 0.
void DrawListItem(Window& w, HDC dc, const ItemList& list, int index, const RECT& r, UINT ctlType, bool ownerDraw,
                  bool focus, UINT extraState) {
  const bool selected = index == list.current;
  if (ownerDraw) {
    DRAWITEMSTRUCT dis{ctlType, static_cast<UINT>(w.id), static_cast<UINT>(index), ODA_DRAWENTIRE, extraState,
                       w.handle(), dc, r, 0};
    if (list.Valid(index)) dis.itemData = static_cast<ULONG_PTR>(list.items[static_cast<std::size_t>(index)].data);
    if (selected) dis.itemState |= ODS_SELECTED;
    if (selected && focus) dis.itemState |= ODS_FOCUS;
    if (!w.Enabled()) dis.itemState |= ODS_DISABLED;
    if (w.parent != nullptr) SendMessageW(w.parent->handle(), WM_DRAWITEM, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&dis));
    return;
  }
  if (!list.Valid(index)) return;
  if (selected) FillSolid(dc, r, SysColor(COLOR_HIGHLIGHT));
  DrawText(dc, list.items[static_cast<std::size_t>(index)].text, {r.left + 2, r.top, r.right, r.bottom}, TA_LEFT,
           selected ? SysColor(COLOR_HIGHLIGHTTEXT) : (w.Enabled() ? GetTextColor(dc) : SysColor(COLOR_GRAYTEXT)));
  if (selected && focus) DrawFocus(dc, r);
}

// Handles the messages list boxes and combo boxes have in common, each LB_ message beside its CB_
// twin. It changes the list alone: repainting is up to the caller. With handled false the message
// goes on to DefWindowProcW. Selecting, resetting and LB_/CB_SELECTSTRING differ between the two,
// so their window procedures take those first.
LRESULT ItemListMessage(ItemList& list, UINT message, WPARAM wParam, LPARAM lParam, bool combo, bool* handled) {
  *handled = true;
  const int err = combo ? CB_ERR : LB_ERR;
  // The cast through a signed type keeps an index of -1 as -1.
  const int i = static_cast<int>(static_cast<std::intptr_t>(wParam));
  switch (message) {
    case LB_ADDSTRING:
    // The marker -2 makes Add look for the sorted place; -1 appends.
    case CB_ADDSTRING: return list.Add(lParam, list.sorted ? -2 : -1);
    case LB_INSERTSTRING:
    case CB_INSERTSTRING:
      // Both -1 and the item count append; anything beyond is refused, because Add itself would
      // quietly append it.
      if (i < -1 || i > static_cast<int>(list.items.size())) return err;
      return list.Add(lParam, i);
    case LB_DELETESTRING:
    case CB_DELETESTRING: {
      const int r = list.Delete(i);
      return r < 0 ? err : r;
    }
    case LB_GETCOUNT:
    case CB_GETCOUNT: return static_cast<LRESULT>(list.items.size());
    case LB_GETCURSEL:
    case CB_GETCURSEL: return list.current;
    case LB_GETTEXT:
    case CB_GETLBTEXT: {
      const LRESULT r = list.GetText(i, reinterpret_cast<LPWSTR>(lParam));
      return r < 0 ? err : r;
    }
    case LB_GETTEXTLEN:
    case CB_GETLBTEXTLEN: {
      // A null buffer makes GetText return the length without copying, and the terminator isn't
      // counted.
      const LRESULT r = list.GetText(i, nullptr);
      return r < 0 ? err : r;
    }
    case LB_GETITEMDATA:
    case CB_GETITEMDATA: return list.Valid(i) ? list.items[static_cast<std::size_t>(i)].data : err;
    case LB_SETITEMDATA:
    case CB_SETITEMDATA:
      if (!list.Valid(i)) return err;
      list.items[static_cast<std::size_t>(i)].data = lParam;
      return 1;
    case LB_FINDSTRING:
    case CB_FINDSTRING: {
      // Here the index is where the search starts: the item after it is tried first, and -1
      // searches from the top.
      const int r = list.Find(i, reinterpret_cast<LPCWSTR>(lParam), false);
      return r < 0 ? err : r;
    }
    case LB_FINDSTRINGEXACT:
    case CB_FINDSTRINGEXACT: {
      const int r = list.Find(i, reinterpret_cast<LPCWSTR>(lParam), true);
      return r < 0 ? err : r;
    }
    case LB_SETITEMHEIGHT:
    case CB_SETITEMHEIGHT:
      // Accepts 1 to 255, which keeps the height usable as a divisor and as the step between rows.
      if (lParam <= 0 || lParam > 255) return err;
      list.itemHeight = static_cast<int>(lParam);
      return 0;
    case LB_GETITEMHEIGHT:
    case CB_GETITEMHEIGHT: return list.itemHeight;
    default: *handled = false; return 0;
  }
}

void PaintListBox(Window& w, HDC dc) {
  ListData& d = Data<ListData>(w);
  const RECT r = Client(w);
  HBRUSH bg = CtlColor(w, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &r, bg);
  const bool border = (w.style & WS_BORDER) != 0 || (w.exStyle & WS_EX_CLIENTEDGE) != 0;
  const int inset = border ? 2 : 0;
  const bool ownerDraw = (w.style & LBS_OWNERDRAWFIXED) != 0;
  int y = inset;
  // Starts at the first visible item and stops once a row would begin below the inner area, so the
  // last one may be drawn in part.
  for (int i = d.top; i < static_cast<int>(d.list.items.size()) && y < r.bottom - inset; ++i) {
    const RECT ir{inset, y, r.right - inset, y + d.list.itemHeight};
    // Clips each row to the area inside the border, for a partly visible last row and for owners
    // that draw beyond their rectangle. The clip is removed after each row, so it has to be set
    // again for the next.
    IntersectClipRect(dc, inset, inset, r.right - inset, r.bottom - inset);
    DrawListItem(w, dc, d.list, i, ir, ODT_LISTBOX, ownerDraw, HasFocus(w), 0);
    SelectClipRgn(dc, nullptr);
    y += d.list.itemHeight;
  }
  if (border) DrawEdge3d(dc, r, true);
}

// Moves the selection and scrolls just enough to show it. Clicks pass notify as true, messages
// from a program pass false. An index that isn't valid changes nothing, which also covers a click
// below the last item.
void SelectListItem(Window& w, int index, bool notify) {
  ListData& d = Data<ListData>(w);
  if (!d.list.Valid(index)) return;
  const bool changed = d.list.current != index;
  d.list.current = index;
  // The 4 pixels are the border at top and bottom. A box 100 high with rows of 16 shows (100 - 4)
  // / 16 = 6 rows, so selecting item 10 from top 0 moves top to 10 - 6 + 1 = 5.
  const int visible = std::max(1, (w.Height() - 4) / std::max(1, d.list.itemHeight));
  if (index < d.top) d.top = index;
  if (index >= d.top + visible) d.top = index - visible + 1;
  InvalidateRect(w.handle(), nullptr, TRUE);
  // Selecting the item already selected sends nothing. This comes last, since the handler may
  // destroy the window.
  if (notify && changed && (w.style & LBS_NOTIFY) != 0) NotifyParent(w, LBN_SELCHANGE);
}

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  ListData& d = Data<ListData>(*w);
  bool handled = false;
  switch (message) {
    case WM_CREATE:
      // An owner-drawn list keeps plain values unless LBS_HASSTRINGS asks for texts. This and the
      // sort order are read from the style once, before any item is added.
      d.list.hasStrings = (w->style & LBS_OWNERDRAWFIXED) == 0 || (w->style & LBS_HASSTRINGS) != 0;
      d.list.sorted = (w->style & LBS_SORT) != 0;
      d.list.itemHeight = FontHeight(*w);
      // The font's height is the proposal, and the parent may change it.
      if ((w->style & LBS_OWNERDRAWFIXED) != 0) MeasureItems(*w, ODT_LISTBOX, 0, &d.list.itemHeight);
      return 0;
    case LB_RESETCONTENT:
      d.list.items.clear();
      d.list.current = -1;
      d.top = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_SETCURSEL: {
      const int i = static_cast<int>(static_cast<std::intptr_t>(wParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      // An index of -1 is how a program clears the selection, and it gets LB_ERR as its answer as
      // well.
      if (!d.list.Valid(i)) {
        d.list.current = -1;
        return LB_ERR;
      }
      SelectListItem(*w, i, false);
      return i;
    }
    case LB_GETSEL: return static_cast<int>(wParam) == d.list.current ? 1 : 0;
    case LB_GETTOPINDEX: return d.top;
    case LB_SELECTSTRING: {
      const int i = d.list.Find(static_cast<int>(static_cast<std::intptr_t>(wParam)), reinterpret_cast<LPCWSTR>(lParam), false);
      if (i < 0) return LB_ERR;
      SelectListItem(*w, i, false);
      return i;
    }
    case WM_LBUTTONDOWN: {
      if (!w->Enabled()) return 0;
      SetFocus(hwnd);
      // The coordinate is a signed 16-bit value in the high word.
      const int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      // Takes off the 2 pixels of border and divides by the row height. With top 3 and rows of 16,
      // a click at y = 40 gives 38 / 16 = 2 and so item 5.
      SelectListItem(*w, d.top + std::max(0, y - 2) / std::max(1, d.list.itemHeight), true);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(*w, message == WM_SETFOCUS ? 4u : 5u);  // LBN_SETFOCUS, LBN_KILLFOCUS
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintListBox(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: {
      const LRESULT r = ItemListMessage(d.list, message, wParam, lParam, false, &handled);
      if (handled) {
        // Of the shared messages, these three change which rows there are, so they repaint at
        // once.
        if (message == LB_ADDSTRING || message == LB_INSERTSTRING || message == LB_DELETESTRING) {
          InvalidateRect(hwnd, nullptr, TRUE);
        }
        return r;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }
}

// ---------------------------------------------------------------------------
// Combo boxes

constexpr int kComboEditId = 1001;

struct ComboData : ControlData {
  ItemList list;
  // Null in a drop-down list, which has no edit part, and until WM_CREATE has made it.
  HWND edit = nullptr;
  // A plain flag behind CB_GETDROPPEDSTATE; no list window is opened in this code.
  bool dropped = false;
  bool settingEdit = false;  // the combo box writes its own edit part
  // Height of the closed box's selection field, kept apart from the list's row height because an
  // owner may measure them differently.
  int fieldHeight = 16;
};

// The kind is a number in the two low bits. CBS_DROPDOWNLIST is 3 and so contains the bits of both
// others, which is why this compares values and doesn't test bits.
bool HasEdit(const Window& w) {
  const DWORD t = w.style & 3u;
  return t == CBS_DROPDOWN || t == CBS_SIMPLE;
}

// Writes the edit part and selects its whole text. Does nothing in a combo box without one, so
// callers needn't check.
void SetEditPart(Window& combo, const std::u16string& text) {
  ComboData& d = Data<ComboData>(combo);
  if (d.edit == nullptr) return;
  // Setting the text makes the edit box send EN_UPDATE and EN_CHANGE, which reach ComboProc before
  // SetWindowTextW returns. The flag keeps them from being passed to the parent as if a person had
  // typed.
  d.settingEdit = true;
  SetWindowTextW(d.edit, text.c_str());
  if (Window* e = Find(d.edit)) {
    EditData& ed = Data<EditData>(*e);
    ed.selStart = 0;
    ed.selEnd = static_cast<int>(e->text.size());
  }
  d.settingEdit = false;
}

void PaintCombo(Window& w, HDC dc) {
  ComboData& d = Data<ComboData>(w);
  const RECT r = Client(w);
  // The arrow is 16 pixels wide, or less in a very low box so that it stays inside the edge.
  const int arrow = std::min(16, r.bottom - 4);
  HBRUSH bg = CtlColor(w, dc, WM_CTLCOLOREDIT);
  FillRect(dc, &r, bg);
  const RECT field{2, 2, r.right - 2 - arrow, r.bottom - 2};
  // A combo box with an edit part leaves the field to that child window, which paints itself.
  if (!HasEdit(w)) {
    const bool ownerDraw = (w.style & CBS_OWNERDRAWFIXED) != 0;
    const bool focus = HasFocus(w);
    if (ownerDraw) {
      DrawListItem(w, dc, d.list, d.list.current, field, ODT_COMBOBOX, true, focus, ODS_COMBOBOXEDIT);
    } else if (d.list.Valid(d.list.current)) {
      if (focus) FillSolid(dc, field, SysColor(COLOR_HIGHLIGHT));
      DrawText(dc, d.list.items[static_cast<std::size_t>(d.list.current)].text, {field.left + 2, field.top, field.right, field.bottom},
               TA_LEFT, focus ? SysColor(COLOR_HIGHLIGHTTEXT) : (w.Enabled() ? GetTextColor(dc) : SysColor(COLOR_GRAYTEXT)));
      if (focus) DrawFocus(dc, field);
    }
  }
  ArrowButton(dc, {r.right - 2 - arrow, 2, r.right - 2, r.bottom - 2}, 1, w.Enabled());
  DrawEdge3d(dc, r, true);
}

// Joins three things: the item list, the optional edit part and the dropped flag. When there is an
// edit part it holds the text and the focus, so text, limit, selection and focus messages are
// passed on to it; otherwise the selected item supplies the text.
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  ComboData& d = Data<ComboData>(*w);
  bool handled = false;
  switch (message) {
    case WM_CREATE: {
      d.list.hasStrings = (w->style & CBS_OWNERDRAWFIXED) == 0 || (w->style & CBS_HASSTRINGS) != 0;
      d.list.sorted = (w->style & CBS_SORT) != 0;
      d.list.itemHeight = FontHeight(*w);
      d.fieldHeight = d.list.itemHeight + 2;
      if ((w->style & CBS_OWNERDRAWFIXED) != 0) {
        // Two measurements: item -1 for the selection field, item 0 for the rows of the list.
        MeasureItems(*w, ODT_COMBOBOX, static_cast<UINT>(-1), &d.fieldHeight);
        MeasureItems(*w, ODT_COMBOBOX, 0, &d.list.itemHeight);
      }
      // The template's height includes the dropped list: the closed box is
      // the selection field.
      w->rect.bottom = w->rect.top + d.fieldHeight + 6;
      if (HasEdit(*w)) {
        // The edit part sits 3 pixels inside the box and leaves room for the arrow. With a font 16
        // high the field is 18 and the box 24, so the edit part gets 24 - 6 = 18 again. It is
        // created disabled if the combo box is.
        const int arrow = std::min(16, w->Height() - 4);
        d.edit = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | (w->style & WS_DISABLED), 3, 3,
                                 w->Width() - 6 - arrow, w->Height() - 6, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kComboEditId)), w->instance, nullptr);
      }
      return 0;
    }
    case WM_SETFONT:
      if (d.edit != nullptr) SendMessageW(d.edit, WM_SETFONT, wParam, lParam);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_COMMAND: {
      // Notifications of the edit part, as the combo box's own.
      if (reinterpret_cast<HWND>(lParam) != d.edit || d.edit == nullptr) return 0;
      // The parent hears from the combo box alone, with the CBN_ code that matches. Text changes
      // the combo box made itself are held back; focus changes are passed on in any case.
      switch (HIWORD(wParam)) {
        case EN_UPDATE:
          if (!d.settingEdit) NotifyParent(*w, CBN_EDITUPDATE);
          break;
        case EN_CHANGE:
          if (!d.settingEdit) NotifyParent(*w, CBN_EDITCHANGE);
          break;
        case EN_SETFOCUS: NotifyParent(*w, CBN_SETFOCUS); break;
        case EN_KILLFOCUS: NotifyParent(*w, CBN_KILLFOCUS); break;
        default: break;
      }
      return 0;
    }
    case WM_SETTEXT:
      if (d.edit != nullptr) {
        const auto* t = reinterpret_cast<LPCWSTR>(lParam);
        SetEditPart(*w, t != nullptr ? t : u"");
        return TRUE;
      }
      // Without an edit part the text is that of the selected item, so it can't be set freely.
      return CB_ERR;
    case WM_GETTEXT:
      if (d.edit != nullptr) return SendMessageW(d.edit, WM_GETTEXT, wParam, lParam);
      // Also keeps the subtraction below from wrapping when the buffer size is 0.
      if (wParam == 0 || lParam == 0) return 0;
      if (!d.list.Valid(d.list.current)) {
        reinterpret_cast<LPWSTR>(lParam)[0] = 0;
        return 0;
      } else {
        const std::u16string& t = d.list.items[static_cast<std::size_t>(d.list.current)].text;
        // The size in wParam includes the terminator: with 4, "Letter" comes back as "Let" and the
        // result is 3.
        const std::size_t n = std::min<std::size_t>(t.size(), wParam - 1);
        std::copy_n(t.data(), n, reinterpret_cast<LPWSTR>(lParam));
        reinterpret_cast<LPWSTR>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
      }
    case WM_GETTEXTLENGTH:
      if (d.edit != nullptr) return SendMessageW(d.edit, WM_GETTEXTLENGTH, 0, 0);
      return d.list.Valid(d.list.current) ? static_cast<LRESULT>(d.list.items[static_cast<std::size_t>(d.list.current)].text.size()) : 0;
    case CB_RESETCONTENT:
      d.list.items.clear();
      d.list.current = -1;
      // The edit part is cleared with the list, without a notification to the parent.
      SetEditPart(*w, u"");
      InvalidateRect(hwnd, nullptr, TRUE);
      return CB_ERR + 1;  // CB_OKAY
    case CB_SETCURSEL: {
      const int i = static_cast<int>(static_cast<std::intptr_t>(wParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      // Any index outside the list, -1 included, clears the selection and the edit part and
      // answers CB_ERR.
      if (!d.list.Valid(i)) {
        d.list.current = -1;
        SetEditPart(*w, u"");
        return CB_ERR;
      }
      d.list.current = i;
      SetEditPart(*w, d.list.items[static_cast<std::size_t>(i)].text);
      return i;
    }
    case CB_SELECTSTRING: {
      const int i = d.list.Find(static_cast<int>(static_cast<std::intptr_t>(wParam)), reinterpret_cast<LPCWSTR>(lParam), false);
      if (i < 0) return CB_ERR;
      // Goes through CB_SETCURSEL so that the edit part and the picture follow the new selection.
      return SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    case CB_LIMITTEXT:
      if (d.edit == nullptr) return CB_ERR;
      SendMessageW(d.edit, EM_LIMITTEXT, wParam, 0);
      return 1;
    case CB_GETEDITSEL:
      if (d.edit == nullptr) return CB_ERR;
      return SendMessageW(d.edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
      if (d.edit == nullptr) return CB_ERR;
      // Both ends are packed as signed 16-bit values. Widening them with their sign keeps -1,
      // which EM_SETSEL reads as no selection or as the end of the text.
      SendMessageW(d.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)))),
                   static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam))));
      return 1;
    case CB_SHOWDROPDOWN:
      // Notifies when the state really changes, so showing an open list again is silent.
      if ((wParam != 0) != d.dropped) {
        d.dropped = wParam != 0;
        NotifyParent(*w, d.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return 1;
    case CB_GETDROPPEDSTATE: return d.dropped ? 1 : 0;
    case CB_GETITEMHEIGHT:
      // Index -1 asks for the selection field, any other for the rows.
      if (static_cast<int>(static_cast<std::intptr_t>(wParam)) == -1) return d.fieldHeight;
      return d.list.itemHeight;
    case WM_LBUTTONDOWN:
      if (w->Enabled()) SetFocus(d.edit != nullptr ? d.edit : hwnd);
      return 0;
    case WM_SETFOCUS:
      // The focus moves on to the edit part. CBN_SETFOCUS then comes from that part's EN_SETFOCUS,
      // so sending it here as well would report it twice; WM_KILLFOCUS below keeps the same rule.
      if (d.edit != nullptr) {
        SetFocus(d.edit);
        return 0;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(*w, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      if (d.edit == nullptr) NotifyParent(*w, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      // The edit part is a window of its own and would go on taking input if it weren't switched
      // along.
      if (d.edit != nullptr) EnableWindow(d.edit, wParam != 0 ? TRUE : FALSE);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintCombo(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: {
      const LRESULT r = ItemListMessage(d.list, message, wParam, lParam, true, &handled);
      if (handled) {
        // A selection of -1 means the item shown in the closed box may be the one just deleted.
        // Deleting another item doesn't change what the box shows.
        if (message == CB_DELETESTRING && d.list.current < 0) InvalidateRect(hwnd, nullptr, TRUE);
        return r;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }
}

// ---------------------------------------------------------------------------
// Scroll bars

struct ScrollData : ControlData {
  // The ends may be given in either order, so SBM_SETPOS and SBM_SETRANGE sort them before they
  // clamp.
  int min = 0;
  int max = 100;
  int pos = 0;
};

// Each class keeps its direction in a style bit of its own, so the class has to be looked at
// first. Up-downs, the last case, are vertical unless UDS_HORZ is set.
bool Vertical(const Window& w) {
  if (w.className == WC_SCROLLBAR) return (w.style & SBS_VERT) != 0;
  if (w.className == TRACKBAR_CLASSW) return (w.style & TBS_VERT) != 0;
  return (w.style & UDS_HORZ) == 0;
}

void PaintScrollBar(Window& w, HDC dc) {
  ScrollData& d = Data<ScrollData>(w);
  const RECT r = Client(w);
  // Sent so that the parent gets its message; the brush it returns isn't used, as the track has a
  // fixed colour.
  CtlColor(w, dc, WM_CTLCOLORSCROLLBAR);
  const bool vert = Vertical(w);
  const int len = vert ? r.bottom : r.right, thick = vert ? r.right : r.bottom;
  // The arrows are square, but in a very short bar each takes half the length.
  const int arrow = std::min(thick, len / 2);
  FillSolid(dc, r, RGB(236, 234, 230));
  // An empty or reversed range greys the arrows and hides the thumb, which also keeps the division
  // below away from zero.
  const bool enabled = w.Enabled() && d.max > d.min;
  if (vert) {
    ArrowButton(dc, {0, 0, r.right, arrow}, 0, enabled);
    ArrowButton(dc, {0, r.bottom - arrow, r.right, r.bottom}, 1, enabled);
  } else {
    ArrowButton(dc, {0, 0, arrow, r.bottom}, 2, enabled);
    ArrowButton(dc, {r.right - arrow, 0, r.right, r.bottom}, 3, enabled);
  }
  // The way the thumb can move: the length less both arrows and the thumb, which is as long as the
  // bar is thick. At length 200 and thickness 16 that is 152, so position 25 of 0 to 100 puts the
  // thumb at 16 + 38 = 54.
  const int track = len - 2 * arrow - thick;
  if (enabled && track > 0) {
    const int at = arrow + static_cast<int>(static_cast<long long>(track) * (d.pos - d.min) / (d.max - d.min));
    const RECT thumb = vert ? RECT{0, at, r.right, at + thick} : RECT{at, 0, at + thick, r.bottom};
    FillSolid(dc, thumb, SysColor(COLOR_3DFACE));
    DrawEdge3d(dc, thumb, false);
  }
}

// Stores range and position and sends no scroll messages. Those come from ScrollControl and
// ThumbStep, and the owner answers them with SBM_SETPOS.
LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  ScrollData& d = Data<ScrollData>(*w);
  switch (message) {
    case SBM_SETPOS: {
      const int previous = d.pos;
      d.pos = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), std::min(d.min, d.max), std::max(d.min, d.max));
      // The caller decides whether the bar repaints, so several changes can be made with one
      // repaint.
      if (lParam != 0) InvalidateRect(hwnd, nullptr, TRUE);
      return previous;
    }
    case SBM_GETPOS: return d.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      const int previous = d.pos;
      d.min = static_cast<int>(static_cast<std::intptr_t>(wParam));
      d.max = static_cast<int>(lParam);
      // A narrower range pulls the position to its nearest end.
      d.pos = std::clamp(d.pos, std::min(d.min, d.max), std::max(d.min, d.max));
      InvalidateRect(hwnd, nullptr, TRUE);
      return previous;
    }
    case SBM_GETRANGE:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = d.min;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = d.max;
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintScrollBar(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Reports to the parent with the code in the low word and the position in the high word. Just 16
// bits of the position fit: 70000 arrives as 4464, so an owner with a larger range has to ask the
// control for it.
void SendScroll(Window& w, UINT code, int pos) {
  if (w.parent == nullptr) return;
  SendMessageW(w.parent->handle(), Vertical(w) ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(w.handle()));
}

// ---------------------------------------------------------------------------
// Up-down controls

struct UpDownData : ControlData {
  int lower = 100;  // the platform's default range runs from 100 down to 0
  int upper = 0;
  int pos = 0;
  // The partner window whose number the arrows change. It can be destroyed on its own, so it is
  // checked with IsWindow before its text is read or written.
  HWND buddy = nullptr;
};

// Reads a whole number from the partner's text: commas are dropped and one leading sign is
// allowed, so "-1,200" gives -1200. Empty text, a lone sign or any other character fails, and
// value is then left unchanged.
bool ReadBuddy(UpDownData& d, int* value) {
  if (d.buddy == nullptr || !IsWindow(d.buddy)) return false;
  char16_t buf[32];
  GetWindowTextW(d.buddy, buf, 32);
  std::u16string s(buf);
  s.erase(std::remove(s.begin(), s.end(), u','), s.end());
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
    // Tested after each digit, so v can't overflow however long the text is. The magnitude may
    // reach 2147483647 for either sign.
    if (v > 0x7FFFFFFF) return false;
  }
  *value = static_cast<int>(negative ? -v : v);
  return true;
}

// Shows the position in the partner, if UDS_SETBUDDYINT asks for it. An edit box sends its change
// notifications from within this call, so the up-down itself may be gone afterwards.
void WriteBuddy(Window& w, UpDownData& d) {
  if ((w.style & UDS_SETBUDDYINT) == 0 || d.buddy == nullptr || !IsWindow(d.buddy)) return;
  const std::string s = std::to_string(d.pos);
  // The string holds ASCII digits and perhaps a minus, so widening each character is enough.
  const std::u16string t(s.begin(), s.end());
  SetWindowTextW(d.buddy, t.c_str());
}

void AttachBuddy(Window& w, UpDownData& d, HWND buddy) {
  d.buddy = buddy;
  Window* b = Find(buddy);
  // The rectangles can be combined only when both windows share a parent and so its coordinates.
  // Any other partner is remembered but not moved.
  if (b == nullptr || b->parent != w.parent) return;
  // Placed against the partner's edge, which gives up the room.
  const int width = w.Width();
  if ((w.style & UDS_ALIGNRIGHT) != 0) {
    // With a width of 16, a partner from 10 to 110 shrinks to 94 and the up-down takes 94 to 110.
    // Aligned left, the partner starts at 26 and the up-down takes 10 to 26.
    b->rect.right -= width;
    w.rect = {b->rect.right, b->rect.top, b->rect.right + width, b->rect.bottom};
  } else if ((w.style & UDS_ALIGNLEFT) != 0) {
    b->rect.left += width;
    w.rect = {b->rect.left - width, b->rect.top, b->rect.left, b->rect.bottom};
  }
  InvalidateRect(buddy, nullptr, TRUE);
}

void PaintUpDown(Window& w, HDC dc) {
  const RECT r = Client(w);
  const bool enabled = w.Enabled();
  if (Vertical(w)) {
    ArrowButton(dc, {0, 0, r.right, r.bottom / 2}, 0, enabled);
    ArrowButton(dc, {0, r.bottom / 2, r.right, r.bottom}, 1, enabled);
  } else {
    ArrowButton(dc, {0, 0, r.right / 2, r.bottom}, 2, enabled);
    ArrowButton(dc, {r.right / 2, 0, r.right, r.bottom}, 3, enabled);
  }
}

LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  UpDownData& d = Data<UpDownData>(*w);
  // The range often runs downwards, as the default does, and std::clamp needs its bounds in order.
  auto clampPos = [&](int v) { return std::clamp(v, std::min(d.lower, d.upper), std::max(d.lower, d.upper)); };
  switch (message) {
    case WM_CREATE:
      if ((w->style & UDS_AUTOBUDDY) != 0 && w->parent != nullptr) {
        auto& c = w->parent->children;
        auto it = std::find(c.begin(), c.end(), w);
        // The partner is the sibling just before this control in the parent's list, so it has to
        // be created first. A first child gets none.
        if (it != c.begin()) AttachBuddy(*w, d, (*(it - 1))->handle());
      }
      return 0;
    case UDM_SETBUDDY: {
      const HWND previous = d.buddy;
      AttachBuddy(*w, d, reinterpret_cast<HWND>(wParam));
      return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(d.buddy);
    case UDM_SETRANGE:
      // The upper end is in the low word and the lower end in the high word, both signed 16-bit.
      // UDM_GETRANGE packs them the same way, while the 32-bit message has the lower end in
      // wParam.
      d.upper = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
      d.lower = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(d.upper), static_cast<WORD>(d.lower));
    case UDM_SETRANGE32:
      d.lower = static_cast<int>(static_cast<std::intptr_t>(wParam));
      d.upper = static_cast<int>(lParam);
      return 0;
    case UDM_GETRANGE32:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = d.lower;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = d.upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int previous = d.pos;
      d.pos = clampPos(message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)))
                                             : static_cast<int>(lParam));
      // The partner shows the clamped position, not the one asked for.
      WriteBuddy(*w, d);
      return previous;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      int v = d.pos;
      bool failed = false;
      // A person may have typed into the partner, so its text counts over the stored position.
      // With a range of 1 to 99, "150" gives 99; text that is no number keeps the last position
      // and reports failure. An up-down without a partner just returns its position.
      if ((w->style & UDS_SETBUDDYINT) != 0 && d.buddy != nullptr) {
        if (ReadBuddy(d, &v)) {
          d.pos = clampPos(v);
        } else {
          failed = true;
        }
      }
      if (message == UDM_GETPOS32) {
        if (lParam != 0) *reinterpret_cast<BOOL*>(lParam) = failed ? TRUE : FALSE;
        return d.pos;
      }
      // A high word other than 0 tells the caller that the partner's text couldn't be read.
      return MAKELONG(static_cast<WORD>(d.pos), static_cast<WORD>(failed ? 1 : 0));
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintUpDown(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------
// Track bars

struct TrackData : ControlData {
  int min = 0;
  int max = 100;
  int pos = 0;
  int line = 1;
  // One fifth of the default range, the same rule the range messages apply.
  int page = 20;
};

void PaintTrackBar(Window& w, HDC dc) {
  TrackData& d = Data<TrackData>(w);
  const RECT r = Client(w);
  HBRUSH bg = CtlColor(w, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &r, bg);
  const bool vert = Vertical(w);
  const int len = vert ? r.bottom : r.right, thick = vert ? r.right : r.bottom;
  // Keeps the thumb, which reaches 4 pixels before and 5 after its position, inside the control at
  // both ends.
  const int margin = 8;
  const RECT channel = vert ? RECT{thick / 2 - 2, margin, thick / 2 + 2, len - margin}
                            : RECT{margin, thick / 2 - 2, len - margin, thick / 2 + 2};
  FillSolid(dc, channel, RGB(255, 255, 255));
  DrawEdge3d(dc, channel, true);
  // At least 1, so an empty range puts the thumb at the start and doesn't divide by zero.
  const int span = std::max(1, d.max - d.min);
  // At length 216 the way is 200 pixels, so position 25 of 0 to 100 lies at 8 + 50 = 58 and the
  // thumb covers 54 to 63.
  const int at = margin + static_cast<int>(static_cast<long long>(len - 2 * margin) * (d.pos - d.min) / span);
  const RECT thumb = vert ? RECT{2, at - 4, thick - 2, at + 5} : RECT{at - 4, 2, at + 5, thick - 2};
  FillSolid(dc, thumb, SysColor(COLOR_3DFACE));
  DrawEdge3d(dc, thumb, false);
  if (HasFocus(w)) DrawFocus(dc, r);
}

// Range, position and step sizes are set here without a word to the parent; moves made by a person
// come through ScrollControl and ThumbStep.
LRESULT TrackBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  TrackData& d = Data<TrackData>(*w);
  auto redraw = [&] { InvalidateRect(hwnd, nullptr, TRUE); };
  switch (message) {
    case TBM_GETPOS: return d.pos;
    case TBM_GETRANGEMIN: return d.min;
    case TBM_GETRANGEMAX: return d.max;
    case TBM_SETPOS:
      // The inner max keeps the bounds in order when the minimum lies above the maximum; the
      // position is then the minimum.
      d.pos = std::clamp(static_cast<int>(lParam), d.min, std::max(d.min, d.max));
      redraw();
      return 0;
    case TBM_SETRANGE:
      d.min = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
      d.max = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      d.pos = std::clamp(d.pos, d.min, std::max(d.min, d.max));
      // A new range sets the page to a fifth of it, at least 1: 0 to 50 gives 10. It replaces an
      // earlier TBM_SETPAGESIZE, so a program that wants its own page size has to set it after the
      // range.
      d.page = std::max(1, (d.max - d.min) / 5);
      redraw();
      return 0;
    // The ends are set one at a time, so the minimum may for a while be above the maximum.
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
      (message == TBM_SETRANGEMIN ? d.min : d.max) = static_cast<int>(lParam);
      d.pos = std::clamp(d.pos, d.min, std::max(d.min, d.max));
      d.page = std::max(1, (d.max - d.min) / 5);
      redraw();
      return 0;
    case TBM_SETPAGESIZE: {
      const int previous = d.page;
      d.page = static_cast<int>(lParam);
      return previous;
    }
    case TBM_GETPAGESIZE: return d.page;
    case TBM_SETLINESIZE: {
      const int previous = d.line;
      d.line = static_cast<int>(lParam);
      return previous;
    }
    case TBM_GETLINESIZE: return d.line;
    case WM_LBUTTONDOWN:
      if (w->Enabled()) SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: redraw(); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) PaintTrackBar(*w, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void Register(const char16_t* name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

}  // namespace

void RegisterControlClasses() {
  // Repeated calls and calls from several threads register the classes once. They have to exist
  // before a control is created, the edit part of a combo box included.
  static std::once_flag once;
  std::call_once(once, [] {
    Register(WC_BUTTON, ButtonProc);
    Register(WC_STATIC, StaticProc);
    Register(WC_EDIT, EditProc);
    Register(WC_LISTBOX, ListBoxProc);
    Register(WC_COMBOBOX, ComboProc);
    Register(WC_SCROLLBAR, ScrollBarProc);
    Register(UPDOWN_CLASSW, UpDownProc);
    Register(TRACKBAR_CLASSW, TrackBarProc);
  });
}

// ---------------------------------------------------------------------------
// What the session interface sees and does

void DescribeControl(Window& w, WindowState* out) {
  // Fills in the fields that fit the window's class and leaves the others as the caller set them.
  if (w.className == WC_BUTTON) {
    const DWORD t = ButtonType(w);
    if (IsCheckType(t)) out->checked = static_cast<int>(Data<ButtonData>(w).check);
  } else if (w.className == WC_EDIT) {
    EditData& d = Data<EditData>(w);
    out->selStart = std::min(d.selStart, d.selEnd);
    out->selEnd = std::max(d.selStart, d.selEnd);
  } else if (w.className == WC_LISTBOX || w.className == WC_COMBOBOX) {
    // Both kinds keep the same ItemList, so the items are reported by the same code.
    ItemList& list = w.className == WC_LISTBOX ? Data<ListData>(w).list : Data<ComboData>(w).list;
    out->selection = list.current;
    for (const Item& i : list.items) {
      out->items.push_back(i.text);
      out->itemData.push_back(i.data);
    }
    if (w.className == WC_COMBOBOX) {
      // Takes the text the way a program would, from the edit part or the selected item. The
      // buffer holds 511 characters and the terminator; longer text is cut.
      char16_t buf[512];
      buf[0] = 0;
      SendMessageW(w.handle(), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf));
      out->text = buf;
    }
  } else if (w.className == WC_SCROLLBAR) {
    ScrollData& d = Data<ScrollData>(w);
    out->rangeMin = d.min;
    out->rangeMax = d.max;
    out->position = d.pos;
  } else if (w.className == TRACKBAR_CLASSW) {
    TrackData& d = Data<TrackData>(w);
    out->rangeMin = d.min;
    out->rangeMax = d.max;
    out->position = d.pos;
  } else if (w.className == UPDOWN_CLASSW) {
    UpDownData& d = Data<UpDownData>(w);
    // These are the lower and upper ends as set, so rangeMin can be the larger number, as in the
    // default range.
    out->rangeMin = d.lower;
    out->rangeMax = d.upper;
    out->position = d.pos;
    out->buddy = d.buddy;
  }
}

// Does what a person does when picking an entry, with the notifications that go with it. False
// means a wrong class or index; true is also the answer when a handler destroyed the window on the
// way.
bool ChooseItem(Window& w, int index) {
  if (w.className == WC_LISTBOX) {
    ListData& d = Data<ListData>(w);
    if (!d.list.Valid(index)) return false;
    SetFocus(w.handle());
    // Taking the focus runs handlers in the program. If one destroyed the window, w may no longer
    // be touched; the same check follows the notifications below.
    if (Find(w.handle()) == nullptr) return true;
    SelectListItem(w, index, true);
    return true;
  }
  if (w.className != WC_COMBOBOX) return false;
  ComboData& d = Data<ComboData>(w);
  if (!d.list.Valid(index)) return false;
  // Kept apart from w, since it is needed to ask whether w still exists.
  const HWND h = w.handle();
  // Opening the list, clicking the entry: the list closes again.
  SetFocus(d.edit != nullptr ? d.edit : h);
  if (Find(h) == nullptr) return true;
  // Set before the notification, so a handler that asks with CB_GETDROPPEDSTATE sees the list
  // open.
  d.dropped = true;
  NotifyParent(w, CBN_DROPDOWN);
  if (Find(h) == nullptr) return true;
  // The selection and the edit part are updated before CBN_SELCHANGE, so its handler reads the new
  // item. Picking the selected entry again leaves that one out, but CBN_SELENDOK and CBN_CLOSEUP
  // still follow.
  const bool changed = d.list.current != index;
  d.list.current = index;
  SetEditPart(w, d.list.items[static_cast<std::size_t>(index)].text);
  InvalidateRect(h, nullptr, TRUE);
  if (changed) NotifyParent(w, CBN_SELCHANGE);
  if (Find(h) == nullptr) return true;
  NotifyParent(w, CBN_SELENDOK);
  if (Find(h) == nullptr) return true;
  d.dropped = false;
  NotifyParent(w, CBN_CLOSEUP);
  return true;
}

// Carries out one scroll action of a person. Both kinds send the code and then an end message,
// with a tracking message before them for the thumb. The window is looked up again after each
// message that has another step behind it.
bool ScrollControl(Window& w, ScrollAction action, int position) {
  const HWND h = w.handle();
  if (w.className == WC_SCROLLBAR) {
    // A scroll bar control only reports; its owner moves the thumb.
    ScrollData& d = Data<ScrollData>(w);
    UINT code = SB_LINEUP;
    int pos = 0;
    switch (action) {
      case ScrollAction::kLineUp: code = SB_LINEUP; break;
      case ScrollAction::kLineDown: code = SB_LINEDOWN; break;
      case ScrollAction::kPageUp: code = SB_PAGEUP; break;
      case ScrollAction::kPageDown: code = SB_PAGEDOWN; break;
      case ScrollAction::kTop: code = SB_TOP; break;
      case ScrollAction::kBottom: code = SB_BOTTOM; break;
      case ScrollAction::kThumb:
        code = SB_THUMBPOSITION;
        // Only a thumb action carries a position, held within the range; the other codes go out
        // with 0.
        pos = std::clamp(position, std::min(d.min, d.max), std::max(d.min, d.max));
        break;
    }
    if (action == ScrollAction::kThumb) SendScroll(w, SB_THUMBTRACK, pos);
    if (Find(h) == nullptr) return true;
    SendScroll(w, code, pos);
    if (Find(h) == nullptr) return true;
    SendScroll(w, SB_ENDSCROLL, 0);
    return true;
  }
  if (w.className == TRACKBAR_CLASSW) {
    // A track bar moves itself first, then reports.
    TrackData& d = Data<TrackData>(w);
    UINT code = TB_LINEUP;
    int pos = d.pos;
    switch (action) {
      // Up lowers the position and down raises it, by the line or page size. The sum may leave the
      // range and is clamped below: 95 plus a page of 20 ends at 100.
      case ScrollAction::kLineUp: code = TB_LINEUP; pos -= d.line; break;
      case ScrollAction::kLineDown: code = TB_LINEDOWN; pos += d.line; break;
      case ScrollAction::kPageUp: code = TB_PAGEUP; pos -= d.page; break;
      case ScrollAction::kPageDown: code = TB_PAGEDOWN; pos += d.page; break;
      case ScrollAction::kTop: code = TB_TOP; pos = d.min; break;
      case ScrollAction::kBottom: code = TB_BOTTOM; pos = d.max; break;
      case ScrollAction::kThumb: code = TB_THUMBPOSITION; pos = position; break;
    }
    SetFocus(h);
    if (Find(h) == nullptr) return true;
    // Stored before the parent is told, so a handler that asks with TBM_GETPOS gets the new
    // position.
    d.pos = std::clamp(pos, d.min, std::max(d.min, d.max));
    InvalidateRect(h, nullptr, TRUE);
    const bool thumb = code == TB_THUMBPOSITION;
    if (thumb) SendScroll(w, TB_THUMBTRACK, d.pos);
    if (Find(h) == nullptr) return true;
    // The position goes along with the thumb codes alone; for the others the parent has to ask the
    // track bar.
    SendScroll(w, code, thumb ? d.pos : 0);
    if (Find(h) == nullptr) return true;
    SendScroll(w, TB_ENDTRACK, 0);
    return true;
  }
  return false;
}

// One step of dragging the thumb: tracking messages while it is held, then the final position and
// the end message on release. ScrollControl sends that whole sequence at once.
bool ThumbStep(Window& w, int position, bool release) {
  const HWND h = w.handle();
  if (w.className == WC_SCROLLBAR) {
    ScrollData& d = Data<ScrollData>(w);
    const int pos = std::clamp(position, std::min(d.min, d.max), std::max(d.min, d.max));
    // The bar's own position isn't changed here; that is left to the owner, as in ScrollControl.
    SendScroll(w, release ? SB_THUMBPOSITION : SB_THUMBTRACK, pos);
    if (release && Find(h) != nullptr) SendScroll(w, SB_ENDSCROLL, 0);
    return true;
  }
  if (w.className == TRACKBAR_CLASSW) {
    TrackData& d = Data<TrackData>(w);
    // A track bar that has the focus and wouldn't move stays silent, so small mouse movements
    // don't flood the parent. The release is always reported.
    if (!release && d.pos == std::clamp(position, d.min, std::max(d.min, d.max)) && HasFocus(w)) return true;
    if (!HasFocus(w)) SetFocus(h);
    if (Find(h) == nullptr) return true;
    d.pos = std::clamp(position, d.min, std::max(d.min, d.max));
    InvalidateRect(h, nullptr, TRUE);
    SendScroll(w, release ? TB_THUMBPOSITION : TB_THUMBTRACK, d.pos);
    if (release && Find(h) != nullptr) SendScroll(w, TB_ENDTRACK, 0);
    return true;
  }
  return false;
}

int ThumbPosition(Window& w) {
  if (w.className == WC_SCROLLBAR) return Data<ScrollData>(w).pos;
  if (w.className == TRACKBAR_CLASSW) return Data<TrackData>(w).pos;
  return 0;
}

HWND ComboEdit(Window& w) { return w.className == WC_COMBOBOX ? Data<ComboData>(w).edit : nullptr; }

// One click on an arrow: read the partner, ask the parent, move, show the number, then report.
// SB_ENDSCROLL is sent even when nothing moved, provided the window still exists.
bool PressUpDown(Window& w, bool up) {
  if (w.className != UPDOWN_CLASSW) return false;
  UpDownData& d = Data<UpDownData>(w);
  const HWND h = w.handle();
  // A number typed into the partner is the starting point; if it can't be read, the last position
  // is.
  if ((w.style & UDS_SETBUDDYINT) != 0) {
    int v = 0;
    if (ReadBuddy(d, &v)) d.pos = std::clamp(v, std::min(d.lower, d.upper), std::max(d.lower, d.upper));
  }
  // The up arrow moves towards the upper end of the range.
  const int delta = (up ? 1 : -1) * (d.upper >= d.lower ? 1 : -1);
  NMUPDOWN nm{};
  nm.hdr.code = UDN_DELTAPOS;
  nm.iPos = d.pos;
  nm.iDelta = delta;
  // UDN_DELTAPOS comes before the move. The parent may refuse it with a nonzero answer or write
  // another step into iDelta, which is why the sum below reads the step from nm.
  const LRESULT refused = NotifyParentNm(w, &nm.hdr);
  if (Find(h) == nullptr) return true;
  if (refused == 0) {
    int next = d.pos + nm.iDelta;
    const int lo = std::min(d.lower, d.upper), hi = std::max(d.lower, d.upper);
    if (next < lo || next > hi) {
      // In a range of 0 to 100, one step up from 100 goes to 0 with UDS_WRAP. Without it the
      // position stays at 100, and so nothing is written or sent but the end message.
      next = (w.style & UDS_WRAP) != 0 ? (next < lo ? hi : lo) : std::clamp(next, lo, hi);
    }
    if (next != d.pos) {
      d.pos = next;
      WriteBuddy(w, d);
      if (Find(h) == nullptr) return true;
      SendScroll(w, SB_THUMBPOSITION, d.pos);
      if (Find(h) == nullptr) return true;
    }
  }
  SendScroll(w, SB_ENDSCROLL, d.pos);
  return true;
}

}  // namespace qz::user::detail

using namespace qz::user::detail;

int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw) {
  // Serves scroll bar controls alone; a window's own standard bars have no position here and
  // answer 0.
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(position), redraw));
}

int GetScrollPos(HWND hwnd, int bar) {
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
}

BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw) {
  if (bar != SB_CTL || Find(hwnd) == nullptr) return FALSE;
  // The range goes as minimum in wParam and maximum in lParam. The control pulls its position into
  // the new range itself.
  SendMessageW(hwnd, redraw != 0 ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minimum), maximum);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum) {
  if (bar != SB_CTL || Find(hwnd) == nullptr) return FALSE;
  // Either pointer may be null, as the control writes through those that are set.
  SendMessageW(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(minimum), reinterpret_cast<LPARAM>(maximum));
  return TRUE;
}
