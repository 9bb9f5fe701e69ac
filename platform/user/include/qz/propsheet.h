// Property sheets: pages made from page descriptions, modal sheets with OK,
// Cancel and Apply, page notifications, and the common property sheet
// service that opens the driver's document and device sheets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/user.h"

// A page description. The platform's first version is 40 bytes of 32-bit
// fields; on this 64-bit platform its handles, texts and procedures are
// pointer-sized, so the record is 72 bytes at the offsets checked below.
// dwSize names the version: PROPSHEETPAGEW_V1_SIZE (what the driver writes)
// or sizeof(PROPSHEETPAGEW); either describes exactly these fields.
struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;  // MAKEINTRESOURCEW(number)
  HICON hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  void* pfnCallback;
  UINT* pcRefParent;
};
static_assert(offsetof(PROPSHEETPAGEW, dwSize) == 0);
static_assert(offsetof(PROPSHEETPAGEW, dwFlags) == 4);
static_assert(offsetof(PROPSHEETPAGEW, hInstance) == 8);
static_assert(offsetof(PROPSHEETPAGEW, pszTemplate) == 16);
static_assert(offsetof(PROPSHEETPAGEW, hIcon) == 24);
static_assert(offsetof(PROPSHEETPAGEW, pszTitle) == 32);
static_assert(offsetof(PROPSHEETPAGEW, pfnDlgProc) == 40);
static_assert(offsetof(PROPSHEETPAGEW, lParam) == 48);
static_assert(offsetof(PROPSHEETPAGEW, pfnCallback) == 56);
static_assert(offsetof(PROPSHEETPAGEW, pcRefParent) == 64);
static_assert(sizeof(PROPSHEETPAGEW) == 72);
inline constexpr DWORD PROPSHEETPAGEW_V1_SIZE = 40;

inline constexpr DWORD PSP_DEFAULT = 0x0;
inline constexpr DWORD PSP_USETITLE = 0x8;

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCWSTR pszCaption;  // text or MAKEINTRESOURCEW(string number of hInstance)
  UINT nPages;
  UINT nStartPage;
  // PSH_PROPSHEETPAGE: an array of nPages descriptions; otherwise nPages
  // page handles.
  const PROPSHEETPAGEW* ppsp;
  HPROPSHEETPAGE* phpage;
};

inline constexpr DWORD PSH_DEFAULT = 0x0;
inline constexpr DWORD PSH_PROPTITLE = 0x1;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x8;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x80;

// Page notifications (WM_NOTIFY with a PSHNOTIFY).
inline constexpr UINT PSN_SETACTIVE = static_cast<UINT>(-200);
inline constexpr UINT PSN_KILLACTIVE = static_cast<UINT>(-201);
inline constexpr UINT PSN_APPLY = static_cast<UINT>(-202);
inline constexpr UINT PSN_RESET = static_cast<UINT>(-203);
inline constexpr UINT PSN_QUERYCANCEL = static_cast<UINT>(-209);
inline constexpr LONG_PTR PSNRET_NOERROR = 0;
inline constexpr LONG_PTR PSNRET_INVALID = 1;
inline constexpr LONG_PTR PSNRET_INVALID_NOCHANGEPAGE = 2;
struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;  // PSN_APPLY: 1 when the sheet closes (OK), 0 for Apply
};

// Messages to the sheet (the parent of every page).
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_APPLY = WM_USER + 110;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
// The sheet's Apply button.
inline constexpr int ID_APPLY_NOW = 0x3021;

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Runs the sheet modally: 1 when it was closed with OK, 0 with Cancel, -1
// when it cannot be made. Pages are created when first shown; only pages
// that were created receive PSN_APPLY and PSN_RESET.
INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);

// ---------------------------------------------------------------------------
// The common property sheet service

struct PROPSHEETUI_INFO;
using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2);
using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO* info, LPARAM lParam);

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
};

struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPCWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  ULONG_PTR IconID;
};

struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};

inline constexpr WORD PROPSHEETUI_REASON_INIT = 0;
inline constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
inline constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
inline constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;
inline constexpr WORD PSUIHDR_NOAPPLYNOW = 0x2;
inline constexpr WORD PSUIHDR_PROPTITLE = 0x4;
inline constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 0;
inline constexpr UINT CPSFUNC_SET_RESULT = 9;
inline constexpr LONG CPSUI_CANCEL = 0;
inline constexpr LONG CPSUI_OK = 1;
inline constexpr LONG ERR_CPSUI_GETLASTERROR = -1;

// Opens the sheets of `entry` (DrvDocumentPropertySheets or
// DrvDevicePropertySheets with `lParam` as its parameter) the way the
// platform's service does: reason initialise (the entry adds its pages with
// CPSFUNC_ADD_HPROPSHEETPAGE), get information header, the modal sheet
// (CPSFUNC_SET_RESULT from a page hands the entry reason set result at
// once), destroy. *result: the entry's result after OK, CPSUI_CANCEL after
// Cancel. Returns 1, or ERR_CPSUI_GETLASTERROR when initialisation failed.
LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI entry, LPARAM lParam, DWORD* result);
