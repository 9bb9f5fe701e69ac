// The printer description record (EpdInfo): the in-memory form of the printer
// description file, built by CreateEpdInfo and read-only until DestroyEpdInfo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/types.h"

namespace qz {

// Module: keyword numbers; the record's Module array holds 2 to 21.
enum EpdModule : LONG {
  EpdDeviceName = 1,
  EpdGrafixDriver = 2,
  EpdInterfaceDriver = 3,
  EpdUserModePrinterDriver = 4,
  EpdHelpModule = 5,
  EpdRenderingModule = 6,
  EpdResourceModule = 7,
  EpdCommandModule = 8,
  EpdRegistStampModule = 9,
  EpdRegistColorModule = 10,
  EpdGammaTableModule = 11,
  EpdColorLutModule = 12,
  Epd16MPreviewBitmap01 = 13,
  Epd16MPreviewBitmap04 = 16,
  Epd256PreviewBitmap01 = 17,
  Epd256PreviewBitmap04 = 20,
  EpdColorBalance = 21,
};

inline constexpr std::size_t kEpdModuleCount = 20;  // numbers 2 to 21
inline constexpr std::size_t kEpdNameUnits = 64;
inline constexpr std::size_t kEpdShortNameUnits = 32;

// Sections that FillEpdInfo reads.
inline constexpr DWORD EPD_MODULE = 0x1;
inline constexpr DWORD EPD_LOGICAL = 0x2;
inline constexpr DWORD EPD_DEFAULT = 0x4;
inline constexpr DWORD EPD_PHYSICAL = 0x8;
inline constexpr DWORD EPD_ALL = 0xF;

struct ListItem {
  ListItem* Next;
  WCHAR Name[kEpdNameUnits];  // display name
  LONG Value;
};

struct EditRange {
  LONG Min;
  LONG Max;
};

// One Physical: line: paper code, size in tenths of a millimetre, and the
// printable size in 300-dpi pixels for one page per sheet, for layouts 2 and 3
// (two pages), and for layouts 4 to 7 (four pages).
struct PhysicalPaper {
  PhysicalPaper* Next;
  LONG PaperCode;
  LONG Width;
  LONG Length;
  LONG PrintableWidth1;
  LONG PrintableLength1;
  LONG PrintableWidth2;
  LONG PrintableLength2;
  LONG PrintableWidth4;
  LONG PrintableLength4;
};

// One field per Default: keyword, in keyword order, with the keyword's width.
struct EpdDefaults {
  SHORT Orientation;
  SHORT PaperSize;
  SHORT Color;
  SHORT Copies;
  SHORT PaperWidth;
  SHORT PaperLength;
  SHORT Resolution;
  SHORT Duplex;
  SHORT Source;
  SHORT PrintPaper;
  BYTE PaperMedia;
  BYTE SizeUnit;
  LONG CustomPaperWidthMm;
  LONG CustomPaperLengthMm;
  LONG CustomPaperWidthInch;
  LONG CustomPaperLengthInch;
  BYTE Layout;
  BYTE Layout2Order;
  BYTE Layout4Order;
  BYTE LayoutFrame;
  BYTE Binding;
  LONG BindingValue;
  BYTE ColorMode;
  BYTE CustomColorMode;
  BYTE ColorLevel;
  LONG BGUCR;
  LONG Stamp;
  BYTE StampText;
  LONG Smoothing;
  LONG TonerSave;
  LONG WhitePaper;
  LONG WakeUp;
  LONG EMFSpool;
  LONG SpecialText;
  BYTE TagPaper;
  SHORT TagPaperSource;
  LONG PaperChange;
  WCHAR PaperChangeMessage[6];
  LONG UserInfomation;
  WCHAR UserInfomationMessage[18];
  LONG Fine;
  LONG DuplexUnit;
  LONG Compress;
};

struct EpdInfo {
  HANDLE Printer;  // printer handle (in the kernel-mode library first the device)
  WCHAR PrinterName[kEpdShortNameUnits];
  WCHAR DeviceName[kEpdShortNameUnits];
  WCHAR Module[kEpdModuleCount][kEpdNameUnits];  // index = module number - 2
  ListItem* PaperSize;
  ListItem* PrintPaper;
  ListItem* PrintSource;
  ListItem* PaperMedia;
  EditRange Copies;
  EditRange WidthMm;     // hundredths of a millimetre
  EditRange LengthMm;    // hundredths of a millimetre
  EditRange WidthInch;   // hundredths of an inch
  EditRange LengthInch;  // hundredths of an inch
  ListItem* Layout;
  ListItem* LineType;
  EditRange Binding;
  ListItem* Preview;
  ListItem* BaseColor;
  EditRange Lightness;
  EditRange Satruration;
  EditRange Contrast;
  EditRange Red;
  EditRange Green;
  EditRange Blue;
  EditRange Black;
  EditRange Cyan;
  EditRange Magenta;
  EditRange Yellow;
  EditRange FontSize;
  EditRange Density;
  EditRange Angle;
  ListItem* StampStyle;
  ListItem* StampPosition;
  ListItem* StampColor;
  EpdDefaults Defaults;
  PhysicalPaper* Physical;
};

// Builds the record from the printer's description file (user mode: the
// printer handle; kernel mode: the graphics device). Null when the file cannot
// be located, opened or read. `printerName` may be null.
EpdInfo* CreateEpdInfo(HANDLE printer, LPCWSTR printerName, DWORD flags);
// Reads an open description file (OpenTextFile) into a new record.
EpdInfo* FillEpdInfo(HANDLE file, DWORD flags);
// Reads a description file image held in memory into a new record.
EpdInfo* FillEpdInfoFromImage(const std::uint8_t* image, std::size_t size, DWORD flags);
void DestroyEpdInfo(EpdInfo* epd);
// Frees every node of a list; returns null.
ListItem* DestroyCommonList(ListItem* list);

// The first Physical: entry whose paper code equals `paperCode` (compared as
// 16-bit values), or null.
const PhysicalPaper* GetPaperInfo(const EpdInfo* epd, LONG paperCode);
// The file name of a module (numbers 1 to 21; 1 is the device name); an empty
// text for a number outside them.
const WCHAR* GetEpdModuleName(const EpdInfo* epd, LONG module);
// The first item of a list whose value equals `value`, or null.
const ListItem* FindListItem(const ListItem* list, LONG value);
std::size_t CountListItems(const ListItem* list);

}  // namespace qz
