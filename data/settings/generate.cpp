// Writes the default printer's description file and data files into a driver
// directory:
//   Qz7362.epd    the printer description (8-bit text, CR LF line ends)
//   Qz7362wm.dat  the watermark data file: 20 records of 288 bytes
//   Qz7362cc.dat  the custom colour data file: 17 records of 156 bytes
// Every value comes from the tables below; the printable sizes are computed
// from the paper sizes and the page margins the kernel driver applies.
//
// Usage: qz_generate_settings OUTPUT_DIRECTORY
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/driver_devmode.h"

namespace {

// --- Papers -------------------------------------------------------------------

struct Paper {
  int code;
  const char* define;
  const char* name;  // display name
  int width;         // tenths of a millimetre
  int length;
  bool printPaper;  // may be printed on (offered in the PrintPaper list)
};

// Document papers: every paper code the kernel driver's paper choice, the
// printer's paper command and the paper sheet name. A5, A6 and B6 are printed
// on a larger sheet (A4 or B5) and are not papers printed on themselves.
constexpr Paper kPapers[] = {
    {1, "LETTER", "Letter 8.5 x 11 in", 2159, 2794, true},
    {4, "LEDGER", "Ledger 11 x 17 in", 2794, 4318, true},
    {5, "LEGAL", "Legal 8.5 x 14 in", 2159, 3556, true},
    {7, "EXECUTIVE", "Executive 7.25 x 10.5 in", 1842, 2667, true},
    {8, "A3", "A3 297 x 420 mm", 2970, 4200, true},
    {9, "A4", "A4 210 x 297 mm", 2100, 2970, true},
    {11, "A5", "A5 148 x 210 mm", 1480, 2100, false},
    {12, "B4", "B4 (JIS) 257 x 364 mm", 2570, 3640, true},
    {13, "B5", "B5 (JIS) 182 x 257 mm", 1820, 2570, true},
    {20, "ENV10", "Envelope #10 4.125 x 9.5 in", 1048, 2413, true},
    {27, "ENVDL", "Envelope DL 110 x 220 mm", 1100, 2200, true},
    {43, "POSTCARD", "Postcard 100 x 148 mm", 1000, 1480, true},
    {70, "A6", "A6 105 x 148 mm", 1050, 1480, false},
    {88, "B6", "B6 (JIS) 128 x 182 mm", 1280, 1820, false},
    // The widest sheet the printer takes; its wide margins also bound the
    // printable width of a custom size.
    {270, "A3WIDE", "A3 Wide 329 x 483 mm", 3290, 4830, true},
    {280, "FOLIO", "Folio 8.5 x 13 in", 2159, 3302, true},
};
constexpr int kWidePaper = 270;
constexpr int kCustomSize = 256;
constexpr int kSameAsPaper = 290;  // PrintPaper: print on the document's own paper

// Margins in tenths of a millimetre: sides and top 5 mm, bottom 4 mm; the
// wide-margin paper has 10.6 mm sides and 5 mm top and bottom.
struct Margins {
  int left, right, top, bottom;
};
Margins MarginsOf(int code) { return code == kWidePaper ? Margins{106, 106, 50, 50} : Margins{50, 50, 50, 40}; }

// Tenths of a millimetre to pixels at 300 dpi, truncated.
int Pixels(int tenths) { return tenths * 100 * 300 / 25400; }

struct Printable {
  int w1, l1, w2, l2, w4, l4;
};

// One page: the sheet less its margins. Two pages: the sheet turned and its
// printable area halved along the long side, so each page is half the one-page
// length wide and the one-page width long. Four pages: both halved.
Printable PrintableOf(const Paper& p) {
  const Margins m = MarginsOf(p.code);
  Printable r{};
  r.w1 = Pixels(p.width - m.left - m.right);
  r.l1 = Pixels(p.length - m.top - m.bottom);
  r.w2 = r.l1 / 2;
  r.l2 = r.w1;
  r.w4 = r.w1 / 2;
  r.l4 = r.l1 / 2;
  return r;
}

// --- Lists and ranges -----------------------------------------------------------

struct Item {
  const char* name;
  const char* value;  // a number or a #define name
};

struct Define {
  const char* name;
  int value;
};

constexpr Define kDefines[] = {
    {"PORTRAIT", 1},     {"LANDSCAPE", 2},      {"MONOCHROME", 1},     {"COLOR", 2},
    {"SIMPLEX", 1},      {"DUPLEX_LONG", 2},    {"DUPLEX_SHORT", 3},   {"CUSTOM", kCustomSize},
    {"SAMEASPAPER", kSameAsPaper},
    // Paper sources: automatic choice, multi-purpose tray, the two cassettes.
    {"AUTO", 7},         {"TRAY", 1},           {"CASSETTE1", 3},      {"CASSETTE2", 2},
    // Resolution codes: 600 dpi; 300 dpi fine colour coding or grey; 300 dpi
    // coarse colour coding or one-bit black; 300 dpi grey (monochrome only).
    {"RES_600", -4},     {"RES_300_FINE", -3},  {"RES_300_FAST", -2},  {"RES_300_GREY", -1},
    // Colour modes: no correction, adjustment values, standard, photo, vivid,
    // monochrome, custom.
    {"CM_NONE", 0},      {"CM_ADJUST", 1},      {"CM_STANDARD", 2},    {"CM_PHOTO", 3},
    {"CM_VIVID", 4},     {"CM_MONO", 5},        {"CM_CUSTOM", 16},     {"CC_USER", 255},
    {"MM", 1},           {"INCH", 2},
};

constexpr Item kPrintSources[] = {
    {"Auto select", "AUTO"}, {"Multi-purpose tray", "TRAY"}, {"Cassette 1", "CASSETTE1"}, {"Cassette 2", "CASSETTE2"}};
constexpr Item kPaperMedia[] = {
    {"Plain paper", "1"}, {"Thick paper", "2"}, {"Transparency", "3"}, {"Coated paper", "4"}, {"Labels", "5"}};
constexpr Item kLayouts[] = {{"1 page per sheet", "1"},
                             {"2 pages, left to right", "2"},
                             {"2 pages, right to left", "3"},
                             {"4 pages, across from left", "4"},
                             {"4 pages, across from right", "5"},
                             {"4 pages, down from left", "6"},
                             {"4 pages, down from right", "7"}};
constexpr Item kLineTypes[] = {{"Solid line", "2"}, {"Dotted line", "3"}};
constexpr Item kPreviews[] = {{"Portrait", "1"}, {"Scenery", "2"}, {"Still life", "3"}, {"Chart", "4"}};
// Base colours: the look-up record of a computed correction (1 to 4), or
// monochrome (5). Their names are those of custom colour records 1 to 5.
constexpr Item kBaseColors[] = {
    {"Natural", "1"}, {"Standard", "2"}, {"Photo", "3"}, {"Vivid", "4"}, {"Monochrome", "5"}};
constexpr Item kStampStyles[] = {{"Regular", "1"}, {"Bold", "2"}, {"Italic", "3"}, {"Bold italic", "4"}};
constexpr Item kStampPositions[] = {{"Centre", "1"},      {"Top left", "2"},      {"Top centre", "3"},
                                    {"Top right", "4"},   {"Bottom left", "5"},   {"Bottom centre", "6"},
                                    {"Bottom right", "7"}};
constexpr Item kStampColors[] = {{"Black", "1"}, {"Red", "2"},     {"Green", "3"},  {"Blue", "4"},
                                 {"Cyan", "5"},  {"Magenta", "6"}, {"Yellow", "7"}, {"White", "8"}};

struct Range {
  const char* keyword;
  int min, max;
};

// Custom size ranges: 90 x 148 mm up to the wide paper, 329 x 483 mm, in
// hundredths of a millimetre; the same in hundredths of an inch, rounded
// inwards. Colour adjustments -10 to 10; watermark font size in points (two
// digits), density steps 0 to 15, angle 0 to 90 degrees.
constexpr Range kRanges[] = {
    {"Copies", 1, 999},       {"WidthMm", 9000, 32900}, {"LengthMm", 14800, 48300}, {"WidthInch", 355, 1295},
    {"LengthInch", 583, 1901}, {"Binding", -30, 30},    {"Lightness", -10, 10},     {"Satruration", -10, 10},
    {"Contrast", -10, 10},    {"Red", -10, 10},         {"Green", -10, 10},         {"Blue", -10, 10},
    {"Black", -10, 10},       {"Cyan", -10, 10},        {"Magenta", -10, 10},       {"Yellow", -10, 10},
    {"FontSize", 8, 99},      {"Density", 0, 15},       {"Angle", 0, 90}};

// --- Defaults -----------------------------------------------------------------

constexpr Item kDefaults[] = {
    {"Orientation", "PORTRAIT"},
    {"PaperSize", "A4"},
    {"Color", "COLOR"},
    {"Copies", "1"},
    {"PaperWidth", "2100"},
    {"PaperLength", "2970"},
    {"Resolution", "RES_300_FINE"},
    {"Duplex", "SIMPLEX"},
    {"Source", "AUTO"},
    {"PrintPaper", "SAMEASPAPER"},
    {"PaperMedia", "1"},
    {"SizeUnit", "MM"},
    {"CustomPaperWidthMm", "2100"},   // tenths of a millimetre
    {"CustomPaperLengthMm", "2970"},
    {"CustomPaperWidthInch", "826"},  // hundredths of an inch (210 mm)
    {"CustomPaperLengthInch", "1169"},
    {"Layout", "1"},
    {"Layout2Order", "2"},
    {"Layout4Order", "4"},
    {"LayoutFrame", "1"},
    {"Binding", "1"},
    {"BindingValue", "0"},
    {"ColorMode", "CM_STANDARD"},
    {"CustomColorMode", "CC_USER"},
    {"ColorLevel", "1"},
    {"BGUCR", "1"},
    {"Stamp", "0"},
    {"StampText", "0"},
    {"Smoothing", "1"},
    {"TonerSave", "0"},
    {"WhitePaper", "0"},
    {"WakeUp", "0"},
    {"EMFSpool", "1"},
    {"SpecialText", "0"},
    {"TagPaper", "1"},
    {"TagPaperSource", "AUTO"},
    {"PaperChange", "0"},
    {"PaperChangeMessage", "\"\""},
    {"UserInfomation", "0"},
    {"UserInfomationMessage", "\"\""},
    {"DuplexUnit", "1"},
    {"Fine", "0"},
    {"Compress", "1"},
};

// --- Modules ------------------------------------------------------------------

constexpr Item kModules[] = {
    {"DeviceName", "Qz7362"},
    {"GrafixDriver", "Qz7362km.so"},
    {"InterfaceDriver", "Qz7362ui.so"},
    {"UserModePrinterDriver", "Qz7362um.so"},
    {"HelpModule", "Qz7362.hlp"},
    {"RenderingModule", "Qz7370ra.so"},
    {"ResourceModule", "Qz7362rs.so"},
    {"CommandModule", "Qz7362cm.so"},
    {"RegistStampModule", "Qz7362wm.dat"},
    {"RegistColorModule", "Qz7362cc.dat"},
    {"GammaTableModule", "Qz7362gm.dat"},
    {"ColorLutModule", "Qz7362lt.dat"},
    {"16MPreviewBitmap01", "Qz7362p1.bmp"},
    {"16MPreviewBitmap02", "Qz7362p2.bmp"},
    {"16MPreviewBitmap03", "Qz7362p3.bmp"},
    {"16MPreviewBitmap04", "Qz7362p4.bmp"},
    {"256PreviewBitmap01", "Qz7362q1.bmp"},
    {"256PreviewBitmap02", "Qz7362q2.bmp"},
    {"256PreviewBitmap03", "Qz7362q3.bmp"},
    {"256PreviewBitmap04", "Qz7362q4.bmp"},
    {"ColorBalance", "Qz7362cb.dat"},
};

// --- The description file --------------------------------------------------------

class Text {
 public:
  void Line(const std::string& s = {}) { out_ += s + "\r\n"; }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

std::string Quote(const char* s) { return std::string("\"") + s + "\""; }

std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

void ListLines(Text& t, const char* keyword, const Item* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    t.Line("List::  " + Pad(keyword, 14) + Pad(Quote(items[i].name), 30) + " " + items[i].value);
}

template <std::size_t N>
void ListLines(Text& t, const char* keyword, const Item (&items)[N]) {
  ListLines(t, keyword, items, N);
}

std::string Description() {
  Text t;
  t.Line("// Printer description of the Qz7362 colour page printer.");
  t.Line("// Written by data/settings/generate.cpp; edit the generator, not this file.");
  t.Line();
  for (const Define& d : kDefines) t.Line("#define " + Pad(d.name, 14) + " " + std::to_string(d.value));
  for (const Paper& p : kPapers) t.Line("#define " + Pad(p.define, 14) + " " + std::to_string(p.code));
  t.Line();

  t.Line("Module:");
  for (const Item& m : kModules) t.Line("    " + Pad(m.name, 24) + m.value);
  t.Line("End:");
  t.Line();

  t.Line("Logical:");
  for (const Paper& p : kPapers) t.Line("List::  " + Pad("PaperSize", 14) + Pad(Quote(p.name), 30) + " " + p.define);
  t.Line("List::  " + Pad("PaperSize", 14) + Pad(Quote("Custom size"), 30) + " CUSTOM");
  t.Line("List::  " + Pad("PrintPaper", 14) + Pad(Quote("Same as paper size"), 30) + " SAMEASPAPER");
  for (const Paper& p : kPapers)
    if (p.printPaper) t.Line("List::  " + Pad("PrintPaper", 14) + Pad(Quote(p.name), 30) + " " + p.define);
  ListLines(t, "PrintSource", kPrintSources);
  ListLines(t, "PaperMedia", kPaperMedia);
  ListLines(t, "Layout", kLayouts);
  ListLines(t, "LineType", kLineTypes);
  ListLines(t, "Preview", kPreviews);
  ListLines(t, "BaseColor", kBaseColors);
  ListLines(t, "StampStyle", kStampStyles);
  ListLines(t, "StampPosition", kStampPositions);
  ListLines(t, "StampColor", kStampColors);
  for (const Range& r : kRanges)
    t.Line("Edit::  " + Pad(r.keyword, 14) + Pad(std::to_string(r.min), 7) + std::to_string(r.max));
  t.Line("End:");
  t.Line();

  t.Line("Default:");
  for (const Item& d : kDefaults) t.Line("    " + Pad(d.name, 24) + d.value);
  t.Line("End:");
  t.Line();

  t.Line("Physical:");
  t.Line("//          code          width  length 1-up w 1-up l 2-up w 2-up l 4-up w 4-up l");
  auto physical = [&t](const std::string& code, const Paper& p) {
    const Printable r = PrintableOf(p);
    std::string line = "    PaperSize " + Pad(code, 13);
    for (int v : {p.width, p.length, r.w1, r.l1, r.w2, r.l2, r.w4, r.l4}) line += Pad(std::to_string(v), 7);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    t.Line(line);
  };
  for (const Paper& p : kPapers) physical(p.define, p);
  // The automatic choice stands for the widest sheet, so that a page printed
  // on it is never cut.
  for (const Paper& p : kPapers)
    if (p.code == kWidePaper) physical("SAMEASPAPER", p);
  t.Line("End:");
  return t.str();
}

// --- Watermark data file --------------------------------------------------------

struct Watermark {
  const char* text;
  int fontSize;  // points
  bool bold;
  int density;   // 0 to 15
  int angle;     // degrees
  int position;  // StampPosition value
  int color;     // StampColor value
};

// Ten built-in watermarks (records 0 to 9); records 10 to 19 are free user slots.
constexpr Watermark kWatermarks[] = {
    {"CONFIDENTIAL", 72, true, 8, 45, 1, 2}, {"DRAFT", 96, true, 8, 45, 1, 1},
    {"COPY", 96, true, 8, 45, 1, 1},         {"URGENT", 72, true, 10, 0, 3, 2},
    {"SAMPLE", 72, true, 8, 45, 1, 4},       {"FINAL", 72, true, 8, 0, 1, 3},
    {"ORIGINAL", 72, false, 8, 45, 1, 1},    {"DO NOT COPY", 60, true, 10, 45, 1, 2},
    {"TOP SECRET", 72, true, 10, 45, 1, 2},  {"APPROVED", 72, true, 8, 30, 6, 3},
};
constexpr char kWatermarkFace[] = "DejaVu Sans";
constexpr int kWatermarkSlots = 20;

// Colour bytes (blue, green, red) of the StampColor values 1 to 8.
void SetStampColor(qz::WatermarkRecord& r, int color) {
  static constexpr std::uint8_t kBgr[9][3] = {{0, 0, 0},     {0, 0, 0},       {0, 0, 255},
                                              {0, 255, 0},   {255, 0, 0},     {255, 255, 0},
                                              {255, 0, 255}, {0, 255, 255},   {255, 255, 255}};
  r.ColorBlue = kBgr[color][0];
  r.ColorGreen = kBgr[color][1];
  r.ColorRed = kBgr[color][2];
}

std::string WatermarkFile() {
  std::string out;
  for (int slot = 0; slot < kWatermarkSlots; ++slot) {
    qz::WatermarkRecord r{};
    r.Number = static_cast<BYTE>(slot);
    if (slot < static_cast<int>(std::size(kWatermarks))) {
      const Watermark& w = kWatermarks[slot];
      qz::CopyText16(r.Text, 64, qz::AnsiToUtf16(w.text));
      qz::CopyText16(r.FaceName, 64, qz::AnsiToUtf16(kWatermarkFace));
      r.FontSize = w.fontSize;
      r.Bold = w.bold ? 1 : 0;
      r.Italic = 0;
      r.Density = static_cast<SHORT>(w.density);
      r.Angle = static_cast<SHORT>(w.angle);
      r.StampPosition = static_cast<BYTE>(w.position);
      SetStampColor(r, w.color);
    }
    std::array<std::uint8_t, qz::kWatermarkRecordSize> bytes{};
    qz::WriteWatermarkRecord(r, bytes);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return out;
}

// --- Custom colour data file ------------------------------------------------------

// Records 0 to 5 carry the names the base colour list is matched against, with
// neutral adjustment values; record 3 ("Standard") is where default settings
// start. Records 6 to 15 are free slots for registered adjustments; record 16
// is the user's own adjustment (Number 255).
struct NamedColor {
  const char* name;
  int baseColor;
};
constexpr NamedColor kNamedColors[] = {{"No correction", 0}, {"Natural", 1}, {"Photo", 3},
                                       {"Standard", 2},      {"Vivid", 4},   {"Monochrome", 5}};
constexpr int kColorRecords = 17;
constexpr int kUserColorRecord = 16;

std::string CustomColorFile() {
  std::string out;
  for (int slot = 0; slot < kColorRecords; ++slot) {
    qz::CustomColorRecord r{};
    r.Number = static_cast<BYTE>(slot);
    if (slot < static_cast<int>(std::size(kNamedColors))) {
      qz::CopyText16(r.Name, 64, qz::AnsiToUtf16(kNamedColors[slot].name));
      r.BaseColor = static_cast<BYTE>(kNamedColors[slot].baseColor);
      r.Preview = 1;
    } else if (slot == kUserColorRecord) {
      r.Number = 255;
      qz::CopyText16(r.Name, 64, qz::AnsiToUtf16("User setting"));
      r.BaseColor = 2;
      r.Preview = 1;
    }
    std::array<std::uint8_t, qz::kCustomColorRecordSize> bytes{};
    qz::WriteCustomColorRecord(r, bytes);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return out;
}

bool WriteOut(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::cerr << "qz_generate_settings: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qz_generate_settings OUTPUT_DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = WriteOut(dir + "/Qz7362.epd", Description()) && WriteOut(dir + "/Qz7362wm.dat", WatermarkFile()) &&
                  WriteOut(dir + "/Qz7362cc.dat", CustomColorFile());
  return ok ? 0 : 1;
}
