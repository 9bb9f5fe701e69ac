// The window system of the settings sheets: windows and their procedures,
// message queues and modal loops, dialogs built from the templates of a
// resource module, the standard and common controls, property sheets, message
// boxes, the clipboard, help and system colours. Names, arguments, message
// numbers and results follow the platform's API.
//
// Each thread that creates windows has its own message queue; a window's
// procedure runs only on that thread. Painting goes to a surface per window
// (a 32-bit top-down bitmap of the client area); the session interface of
// qz/user_session.h composes a window and its children into one image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/gdi.h"
#include "qz/gdi_draw.h"
#include "qz/types.h"

// ---------------------------------------------------------------------------
// Handles and basic types

struct HWND__;
// These structs are only declared, so the handles are distinct pointer types: passing an HICON
// where an HWND is wanted does not compile. HMENU, a plain void*, gets no such check.
struct HICON__;
struct HPROPSHEETPAGE__;
using HWND = HWND__*;
using HICON = HICON__*;
using HPROPSHEETPAGE = HPROPSHEETPAGE__*;
using HMENU = void*;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// The result is unsigned. A coordinate of -5 packed as 0xFFFB comes back as 65531, so cast it to a
// signed 16-bit type before using it as a position.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Masking after the shift drops anything above bit 31, so a sign-extended 64-bit LPARAM gives the
// same answer as the 32-bit value: 0xFFFFFFFF80000001 yields 0x8000.
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Both halves are widened to DWORD first; a WORD would otherwise promote to int, and shifting
// 0x8000 by 16 would run into its sign bit. MAKELONG(2, 1) is 0x00010002; a high half of 0x8000 or
// more makes the result negative.
constexpr LONG MAKELONG(WORD lo, WORD hi) {
  return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// The detour through DWORD stops sign extension: MAKEWPARAM(1, 0x8000) is 0x80000001 on 64 bits,
// not 0xFFFFFFFF80000001.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))); }
// Unlike MAKEWPARAM this sign-extends when the high half is 0x8000 or more. LOWORD and HIWORD
// still recover both halves, but comparing the whole value with an unsigned constant would not
// match.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
// Resource numbers travel as text pointers whose value is below 65536.
inline LPCWSTR MAKEINTRESOURCEW(unsigned id) {
  // The number is cut to 16 bits before it becomes a pointer, so 65537 turns into 1. The result
  // must not be read as text.
  return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
// Ask this before reading a name as a string. A null pointer also passes, as number 0.
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// BeginPaint fills this and EndPaint needs the same structure back, so keep it unchanged in
// between. A nonzero fErase means the background still has to be drawn by the painter.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  void* hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// The fields run in exactly the reverse order of CreateWindowExW's arguments, so cy precedes cx
// and y precedes x; positional initialisers must follow that. WM_NCCREATE and WM_CREATE carry a
// pointer to it in lParam, and the caller's `param` arrives as lpCreateParams.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // Signed here although CreateWindowExW takes a DWORD: a WS_POPUP window shows a negative value.
  // Test bits with &, not by comparing magnitudes.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// The common head of notification data. A WM_NOTIFY handler reads hwndFrom and code through this
// type first and only then casts lParam to the larger structure, such as NMUPDOWN.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// WM_DRAWITEM passes this in lParam. itemAction and itemState are bit sets of the ODA_ and ODS_
// values, so test them with &. itemID is unsigned, so an item number of -1 reads as 0xFFFFFFFF and
// must be caught before it is used as an index.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

// The receiver of WM_MEASUREITEM writes its answer into itemHeight. There is no window handle
// here, unlike in DRAWITEMSTRUCT, so the control has to be told by CtlType and CtlID.
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};

// WM_HELP passes this in lParam. With HELPINFO_WINDOW as the context type, hItemHandle is the
// control's window and must be cast to HWND before it goes to WinHelpW.
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  ULONG_PTR dwContextId;
  POINT MousePos;
};

// ---------------------------------------------------------------------------
// Messages

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// GetMessageW returns 0 for it, so it ends the loop instead of being dispatched; cleanup belongs
// in WM_DESTROY, not in a handler for this number.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_DELETEITEM = 0x002D;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// Comes before WM_CREATE, with the same CREATESTRUCTW, so it is the earliest place to attach
// per-window data from lpCreateParams.
inline constexpr UINT WM_NCCREATE = 0x0081;
// The last message a window receives. Per-window data freed at WM_DESTROY could still be needed by
// messages that follow it; here it can go.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// Made by TranslateMessage from WM_KEYDOWN, so a loop that skips that call delivers keys but no
// typed characters.
inline constexpr UINT WM_CHAR = 0x0102;
// lParam holds the `param` given to CreateDialogParamW or DialogBoxParamW. It arrives before the
// creating call returns, so the procedure must use its own hwnd argument, not a handle the caller
// is about to store.
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
// The WM_CTLCOLOR messages are answered with a brush. A dialog procedure returns that brush
// directly as its result rather than through DWLP_MSGRESULT.
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_UNDO = 0x0304;
// From here on a number means something only together with a window class: TBM_GETPOS is this very
// value and UDM_SETRANGE is 0x0465, so sending one to the wrong kind of control can trigger an
// unrelated action.
inline constexpr UINT WM_USER = 0x0400;

// Dialog results and standard control numbers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
// Marks the first control of a group, which runs up to the next control with this bit. Automatic
// radio buttons clear their neighbours only inside it, so control order in the template matters.
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_HSCROLL = 0x00100000u;
inline constexpr DWORD WS_VSCROLL = 0x00200000u;
inline constexpr DWORD WS_DLGFRAME = 0x00400000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
// This is WS_BORDER and WS_DLGFRAME together (0x00800000 | 0x00400000). A window with only a
// border also gives a nonzero `style & WS_CAPTION`, so compare the masked value with WS_CAPTION
// itself.
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
// The low 16 bits of a style belong to the class. 0x80 is this value for a dialog, BS_BITMAP for a
// button and ES_AUTOHSCROLL for an edit box.
inline constexpr DWORD DS_MODALFRAME = 0x80u;
inline constexpr DWORD DS_SETFONT = 0x40u;
inline constexpr DWORD DS_CONTROL = 0x400u;

// GetWindowLongPtrW / SetWindowLongPtrW indices.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
// The value comes back as a LONG_PTR; cast it to DWORD before comparing it with the WS_ constants,
// since WS_POPUP occupies bit 31.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
// A dialog procedure's return value mostly says only whether it handled the message; the message's
// real result is stored here first. The three DWLP_ slots lie 8 bytes apart, one 64-bit LONG_PTR
// each.
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// PeekMessageW.
inline constexpr UINT PM_NOREMOVE = 0;
// With PM_NOREMOVE the message stays queued, so the next call finds it again.
inline constexpr UINT PM_REMOVE = 1;

// WM_HELP context types.
inline constexpr int HELPINFO_WINDOW = 1;

// Owner drawing.
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 1;
inline constexpr UINT ODA_SELECT = 2;
inline constexpr UINT ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

// ---------------------------------------------------------------------------
// Controls

// Buttons.
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_OWNERDRAW = 0xB;
// Button types are numbers, not flags: BS_AUTOCHECKBOX (3) contains the bits of BS_CHECKBOX (2)
// and BS_DEFPUSHBUTTON (1). Mask first, then compare for equality.
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr DWORD BS_ICON = 0x40;
inline constexpr DWORD BS_BITMAP = 0x80;
inline constexpr DWORD BS_NOTIFY = 0x4000;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BM_GETIMAGE = 0x00F6;
inline constexpr UINT BM_SETIMAGE = 0x00F7;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;
// BM_GETSTATE adds this and BST_FOCUS as bits to the check state of 0 to 2. A checked button with
// the focus reads 1 | 8 = 9, so mask with 3 before comparing with BST_CHECKED.
inline constexpr UINT BST_PUSHED = 4;
inline constexpr UINT BST_FOCUS = 8;
// As this is 0, a click's WM_COMMAND wParam equals the bare control number: MAKEWPARAM(IDOK,
// BN_CLICKED) is 1. Other notifications need LOWORD to get at the number.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;

// Static controls.
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_ICON = 0x3;
inline constexpr DWORD SS_BLACKRECT = 0x4;
inline constexpr DWORD SS_GRAYRECT = 0x5;
inline constexpr DWORD SS_WHITERECT = 0x6;
inline constexpr DWORD SS_BLACKFRAME = 0x7;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
inline constexpr DWORD SS_OWNERDRAW = 0xD;
inline constexpr DWORD SS_BITMAP = 0xE;
inline constexpr DWORD SS_ETCHEDFRAME = 0x12;
// Five bits, one more than for buttons, because SS_ETCHEDFRAME is 0x12. Masked with 0xF it would
// read as 2, which is SS_RIGHT.
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOTIFY = 0x100;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;
inline constexpr DWORD SS_SUNKEN = 0x1000;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;

// Edit boxes.
inline constexpr DWORD ES_LEFT = 0x0;
inline constexpr DWORD ES_CENTER = 0x1;
inline constexpr DWORD ES_RIGHT = 0x2;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// A second name for the same number, so a switch cannot have a case for both.
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
// Text set by the program can raise this too, so a handler that writes to its own edit box needs a
// guard against re-entering itself.
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_MAXTEXT = 0x0501;

// List boxes.
inline constexpr DWORD LBS_NOTIFY = 0x1;
inline constexpr DWORD LBS_SORT = 0x2;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x10;
inline constexpr DWORD LBS_HASSTRINGS = 0x40;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x100;
// The result is the new item's index. With LBS_SORT that need not be the end of the list, so use
// the returned index for LB_SETITEMDATA.
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
// The message carries no buffer size. Ask LB_GETTEXTLEN first and allocate one unit more for the
// terminator; CB_GETLBTEXT and CB_GETLBTEXTLEN pair up the same way.
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
// Also the answer of LB_GETCURSEL when nothing is selected. Check for it before using the result
// as an index; item data that is itself -1 cannot be told from it.
inline constexpr int LB_ERR = -1;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;

// Combo boxes.
inline constexpr DWORD CBS_SIMPLE = 0x1;
inline constexpr DWORD CBS_DROPDOWN = 0x2;
// Equal to CBS_SIMPLE | CBS_DROPDOWN, so testing the CBS_DROPDOWN bit also matches a drop-down
// list. Compare `style & 3` with the wanted kind.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x10;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x40;
inline constexpr DWORD CBS_SORT = 0x100;
inline constexpr DWORD CBS_HASSTRINGS = 0x200;
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
// wParam selects what is sized: -1 for the selection field, 0 for the rows of the list.
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153;
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr int CB_ERR = -1;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_EDITUPDATE = 6;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;

// Scroll bars (controls and the bars of a window).
inline constexpr DWORD SBS_HORZ = 0x0;
inline constexpr DWORD SBS_VERT = 0x1;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr UINT SB_LINEUP = 0;
// The horizontal names share the vertical ones' numbers. Direction comes from WM_HSCROLL or
// WM_VSCROLL, and a switch can list only one name of a pair.
inline constexpr UINT SB_LINELEFT = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_LINERIGHT = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGELEFT = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
inline constexpr UINT SB_PAGERIGHT = 3;
// For this code and SB_THUMBTRACK the position travels in the high word of wParam, so only 16 bits
// of it arrive.
inline constexpr UINT SB_THUMBPOSITION = 4;
inline constexpr UINT SB_THUMBTRACK = 5;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_LEFT = 6;
inline constexpr UINT SB_BOTTOM = 7;
inline constexpr UINT SB_RIGHT = 7;
inline constexpr UINT SB_ENDSCROLL = 8;
inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;

// Up-down controls.
inline constexpr DWORD UDS_WRAP = 0x1;
inline constexpr DWORD UDS_SETBUDDYINT = 0x2;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x4;
inline constexpr DWORD UDS_ALIGNLEFT = 0x8;
// The buddy is the window just before this one in sibling order, so moving the control in a
// template can attach it to a different edit box.
inline constexpr DWORD UDS_AUTOBUDDY = 0x10;
inline constexpr DWORD UDS_ARROWKEYS = 0x20;
inline constexpr DWORD UDS_HORZ = 0x40;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x80;
// lParam packs the maximum in the low word and the minimum in the high word: 0 to 100 is
// MAKELPARAM(100, 0). TBM_SETRANGE has them the other way round.
inline constexpr UINT UDM_SETRANGE = WM_USER + 101;
inline constexpr UINT UDM_GETRANGE = WM_USER + 102;
inline constexpr UINT UDM_SETPOS = WM_USER + 103;
inline constexpr UINT UDM_GETPOS = WM_USER + 104;
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
// Takes the minimum in wParam and the maximum in lParam, for limits that do not fit the 16 bits of
// UDM_SETRANGE.
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;
// The cast wraps -722 to 4294966574, the form in which it appears in the unsigned NMHDR::code.
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// hdr must stay first, because WM_NOTIFY handlers reach this by casting an NMHDR pointer. iPos is
// the position before the change: iPos 5 with iDelta 1 proposes 6, and a nonzero result refuses
// it.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// Track bars.
inline constexpr DWORD TBS_HORZ = 0x0;
inline constexpr DWORD TBS_AUTOTICKS = 0x1;
inline constexpr DWORD TBS_VERT = 0x2;
inline constexpr UINT TBM_GETPOS = WM_USER;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
inline constexpr UINT TBM_SETRANGE = WM_USER + 6;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
inline constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
// These arrive in the low word of WM_HSCROLL or WM_VSCROLL and equal the SB_ codes from 0 to 8.
// Only lParam, the sending control's window, separates a track bar from a scroll bar.
inline constexpr UINT TB_LINEUP = 0;
inline constexpr UINT TB_LINEDOWN = 1;
inline constexpr UINT TB_PAGEUP = 2;
inline constexpr UINT TB_PAGEDOWN = 3;
inline constexpr UINT TB_THUMBPOSITION = 4;
inline constexpr UINT TB_THUMBTRACK = 5;
inline constexpr UINT TB_TOP = 6;
inline constexpr UINT TB_BOTTOM = 7;
inline constexpr UINT TB_ENDTRACK = 8;

// Class names of the controls.
inline constexpr char16_t WC_BUTTON[] = u"Button";
inline constexpr char16_t WC_STATIC[] = u"Static";
inline constexpr char16_t WC_EDIT[] = u"Edit";
inline constexpr char16_t WC_LISTBOX[] = u"ListBox";
inline constexpr char16_t WC_SCROLLBAR[] = u"ScrollBar";
inline constexpr char16_t WC_COMBOBOX[] = u"ComboBox";
inline constexpr char16_t UPDOWN_CLASSW[] = u"msctls_updown32";
inline constexpr char16_t TRACKBAR_CLASSW[] = u"msctls_trackbar32";
inline constexpr char16_t WC_DIALOG[] = u"#32770";

// ---------------------------------------------------------------------------
// Message boxes, beeps, system colours

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
// The icons form a number in bits 4 to 7: this value holds the bits of both MB_ICONHAND and
// MB_ICONQUESTION, so compare the whole field.
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
// Isolates the button set: MB_YESNO | MB_ICONQUESTION is 0x24, and masking leaves 4. MB_OK is 0
// and cannot be tested as a bit.
inline constexpr UINT MB_TYPEMASK = 0xF;

inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;

// Clipboard formats.
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;

// WinHelpW commands.
inline constexpr UINT HELP_CONTEXTMENU = 0x000A;
inline constexpr UINT HELP_WM_HELP = 0x000C;

// ---------------------------------------------------------------------------
// Windows

ATOM RegisterClassW(const WNDCLASSW* wc);
// For a child window, menuOrId is the control's number cast to HMENU. The window procedure already
// runs during this call, before the caller has the handle.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value. When replacing GWLP_WNDPROC, keep it and pass unhandled messages on
// through CallWindowProcW, or the control loses its own behaviour.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
int GetDlgCtrlID(HWND hwnd);
int GetClassNameW(HWND hwnd, LPWSTR name, int count);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// count is in UTF-16 units and includes the terminator: with count 4, "Hello" becomes "Hel" and
// the result is 3. Size the buffer as GetWindowTextLengthW plus one.
int GetWindowTextW(HWND hwnd, LPWSTR text, int count);
int GetWindowTextLengthW(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // the previous state: nonzero when it was disabled
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);  // nonzero when it was visible
BOOL IsWindowVisible(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
BOOL GetClientRect(HWND hwnd, RECT* rect);
// Screen rectangle: the window's position composed over its parents.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Takes a width and height, and for a child a position relative to its parent's client area. A
// rectangle from GetWindowRect is in screen coordinates and needs converting first.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// Clears the window's invalid area. A WM_PAINT handler that neither calls this nor passes the
// message on leaves the window invalid, and WM_PAINT keeps coming.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);  // the window's surface; null: a memory context of the screen
int ReleaseDC(HWND hwnd, HDC dc);

// ---------------------------------------------------------------------------
// Messages and queues

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so wParam and lParam must not point to the caller's
// locals; use SendMessageW for those.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// 0 for WM_QUIT, -1 for an invalid window filter, else nonzero. Paint comes
// last: a WM_PAINT is produced only when nothing else is waiting, once per
// invalid window, however often it was invalidated.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Does not wait, and returns nonzero for WM_QUIT too, so unlike with GetMessageW the loop must
// check msg->message itself.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// Call it before TranslateMessage and DispatchMessageW. Nonzero means the message has been
// processed, and dispatching it again would handle it twice.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);

// ---------------------------------------------------------------------------
// Dialogs (templates come from a resource module, see qz/resources.h)

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
// Runs its own loop until EndDialog; the owner is disabled meanwhile.
// Returns EndDialog's result, or -1 when the dialog cannot be made.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
// Does not leave the dialog procedure; the code after it still runs. It is for DialogBoxParamW
// only: a dialog from CreateDialogParamW is closed with DestroyWindow. A result of -1 would look
// like a failed creation.
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int count);
// A negative value is passed converted to UINT: -5 is 4294967291, shown as "-5" only when isSigned
// is nonzero.
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Returns 0 both for the text "0" and for text that is no number; only *translated separates them.
// Cast the result to int when isSigned is set.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Works on the number range from first to last, so the group's controls need consecutive numbers,
// and an unrelated button within that range would be cleared as well.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Converts dialog units to pixels, a quarter of the base width and an eighth of the base height
// each. With base units of 8 by 16, (10, 10) becomes (20, 20).
BOOL MapDialogRect(HWND dialog, RECT* rect);
// For window procedures of dialog classes. A DLGPROC must not call it, since it calls the DLGPROC
// itself and would recurse.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A modal box with the text, caption and buttons (MB_OK, MB_OKCANCEL,
// MB_YESNO); returns the button's number.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL MessageBeep(UINT type);

// Scroll bar controls (SB_CTL) and the bars of a window.
int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum);

// ---------------------------------------------------------------------------
// Clipboard (one per process, Unicode text only)

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// The data is global memory (GlobalAlloc); the clipboard takes it over.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// The clipboard keeps ownership of the memory: copy the text out before CloseClipboard and do not
// free the handle.
HANDLE GetClipboardData(UINT format);

// ---------------------------------------------------------------------------
// Help, colours, resources, icons

// Handed to the help viewer installed with qz::user::SetHelpViewer; 0 when
// none is installed.
BOOL WinHelpW(HWND hwnd, LPCWSTR helpFile, UINT command, ULONG_PTR data);
COLORREF GetSysColor(int index);
// The brush belongs to the system, so the caller must not delete it.
HBRUSH GetSysColorBrush(int index);

// count includes the terminator, which the stored string lacks and the buffer receives. 0 means
// that nothing was loaded.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int count);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
// Draws the icon with its transparency at (x, y) of the context.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
