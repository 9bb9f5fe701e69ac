// qzprint describe [FILE]: the parsed printer description.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iomanip>
#include <vector>
#include <ostream>

#include "commands.h"
#include "qz/codepage.h"
#include "qz/epd.h"
#include "qz/epd_platform.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"
#include "qz/host/printers.h"

namespace qzprint {
namespace {

using namespace qz;

// Print pairs entry i with epd.Module[i] for every i below kEpdModuleCount, so the order here must
// follow that array and the table must be no shorter than the count.
constexpr const char* kModuleKeywords[] = {
    "GrafixDriver",       "InterfaceDriver",    "UserModePrinterDriver", "HelpModule",         "RenderingModule",
    "ResourceModule",     "CommandModule",      "RegistStampModule",     "RegistColorModule",  "GammaTableModule",
    "ColorLutModule",     "16MPreviewBitmap01", "16MPreviewBitmap02",    "16MPreviewBitmap03", "16MPreviewBitmap04",
    "256PreviewBitmap01", "256PreviewBitmap02", "256PreviewBitmap03",    "256PreviewBitmap04", "ColorBalance"};

// A label and a pointer to the EpdInfo member that heads the list, so one loop in Print serves
// every list and a new one needs only a row in kLists.
struct NamedList {
  const char* name;
  ListItem* EpdInfo::*list;
};
constexpr NamedList kLists[] = {
    {"PaperSize", &EpdInfo::PaperSize},   {"PrintPaper", &EpdInfo::PrintPaper}, {"PrintSource", &EpdInfo::PrintSource},
    {"PaperMedia", &EpdInfo::PaperMedia}, {"Layout", &EpdInfo::Layout},         {"LineType", &EpdInfo::LineType},
    {"Preview", &EpdInfo::Preview},       {"BaseColor", &EpdInfo::BaseColor},   {"StampStyle", &EpdInfo::StampStyle},
    {"StampPosition", &EpdInfo::StampPosition}, {"StampColor", &EpdInfo::StampColor}};

// The same scheme as NamedList, for members that hold a minimum and a maximum.
struct NamedRange {
  const char* name;
  EditRange EpdInfo::*range;
};
constexpr NamedRange kRanges[] = {
    {"Copies", &EpdInfo::Copies},       {"WidthMm", &EpdInfo::WidthMm},     {"LengthMm", &EpdInfo::LengthMm},
    {"WidthInch", &EpdInfo::WidthInch}, {"LengthInch", &EpdInfo::LengthInch}, {"Binding", &EpdInfo::Binding},
    {"Lightness", &EpdInfo::Lightness}, {"Satruration", &EpdInfo::Satruration}, {"Contrast", &EpdInfo::Contrast},
    {"Red", &EpdInfo::Red},             {"Green", &EpdInfo::Green},         {"Blue", &EpdInfo::Blue},
    {"Black", &EpdInfo::Black},         {"Cyan", &EpdInfo::Cyan},           {"Magenta", &EpdInfo::Magenta},
    {"Yellow", &EpdInfo::Yellow},       {"FontSize", &EpdInfo::FontSize},   {"Density", &EpdInfo::Density},
    {"Angle", &EpdInfo::Angle}};

// Uses a getter where the tables above use a member pointer: a member pointer would force one type
// on all fields, while each getter converts its own field to long long.
struct NamedDefault {
  const char* name;
  long long (*get)(const EpdDefaults&);
};
// The label is the field's own spelling, so the printed name cannot drift from the member it
// shows. The lambda captures nothing, which lets it convert to the plain function pointer.
#define QZ_DEFAULT(field) {#field, [](const EpdDefaults& d) -> long long { return d.field; }}
constexpr NamedDefault kDefaults[] = {
    QZ_DEFAULT(Orientation),  QZ_DEFAULT(PaperSize),       QZ_DEFAULT(Color),        QZ_DEFAULT(Copies),
    QZ_DEFAULT(PaperWidth),   QZ_DEFAULT(PaperLength),     QZ_DEFAULT(Resolution),   QZ_DEFAULT(Duplex),
    QZ_DEFAULT(Source),       QZ_DEFAULT(PrintPaper),      QZ_DEFAULT(PaperMedia),   QZ_DEFAULT(SizeUnit),
    QZ_DEFAULT(CustomPaperWidthMm), QZ_DEFAULT(CustomPaperLengthMm), QZ_DEFAULT(CustomPaperWidthInch),
    QZ_DEFAULT(CustomPaperLengthInch), QZ_DEFAULT(Layout), QZ_DEFAULT(Layout2Order), QZ_DEFAULT(Layout4Order),
    QZ_DEFAULT(LayoutFrame),  QZ_DEFAULT(Binding),         QZ_DEFAULT(BindingValue), QZ_DEFAULT(ColorMode),
    QZ_DEFAULT(CustomColorMode), QZ_DEFAULT(ColorLevel),   QZ_DEFAULT(BGUCR),        QZ_DEFAULT(Stamp),
    QZ_DEFAULT(StampText),    QZ_DEFAULT(Smoothing),       QZ_DEFAULT(TonerSave),    QZ_DEFAULT(WhitePaper),
    QZ_DEFAULT(WakeUp),       QZ_DEFAULT(EMFSpool),        QZ_DEFAULT(SpecialText),  QZ_DEFAULT(TagPaper),
    QZ_DEFAULT(TagPaperSource), QZ_DEFAULT(PaperChange),   QZ_DEFAULT(UserInfomation), QZ_DEFAULT(DuplexUnit),
    QZ_DEFAULT(Fine),         QZ_DEFAULT(Compress)};
#undef QZ_DEFAULT

// `units` is the capacity of the field in UTF-16 units; the view takes its length from
// Text16Length rather than searching for a terminator itself.
std::string Text(const WCHAR* text, std::size_t units) {
  return Utf16ToUtf8(std::u16string_view(text, Text16Length(text, units)));
}

// Relies on the stream's state: setw applies to the next item only, while left and right stay
// until changed. Each part that switches to right must switch back, or the labels after it lose
// their alignment.
void Print(const EpdInfo& epd, std::ostream& out) {
  out << "Modules:\n";
  out << "  " << std::left << std::setw(24) << "DeviceName" << Text(epd.DeviceName, kEpdShortNameUnits) << "\n";
  for (std::size_t i = 0; i < kEpdModuleCount; ++i)
    out << "  " << std::setw(24) << kModuleKeywords[i] << Text(epd.Module[i], kEpdNameUnits) << "\n";

  out << "Lists:\n";
  for (const NamedList& l : kLists) {
    const ListItem* items = epd.*l.list;
    out << "  " << l.name << " (" << CountListItems(items) << ")\n";
    // An empty list has a null head and prints just its heading, with the count.
    for (const ListItem* item = items; item != nullptr; item = item->Next)
      out << "    " << std::right << std::setw(6) << item->Value << "  " << Text(item->Name, kEpdNameUnits) << "\n";
    out << std::left;
  }

  out << "Ranges:\n";
  for (const NamedRange& r : kRanges) {
    const EditRange& range = epd.*r.range;
    out << "  " << std::setw(14) << r.name << range.Min << " .. " << range.Max << "\n";
  }

  out << "Defaults:\n";
  for (const NamedDefault& d : kDefaults) out << "  " << std::setw(24) << d.name << d.get(epd.Defaults) << "\n";
  // 6 here and 18 below are the capacities passed to Text. The quotes make an empty message or
  // trailing blanks visible.
  out << "  " << std::setw(24) << "PaperChangeMessage" << '"' << Text(epd.Defaults.PaperChangeMessage, 6) << "\"\n";
  out << "  " << std::setw(24) << "UserInfomationMessage" << '"' << Text(epd.Defaults.UserInfomationMessage, 18)
      << "\"\n";

  out << "Papers:\n";
  out << "  " << std::right;
  // Nine headings, each 7 wide, in the same order as the values of the rows below; change both
  // together.
  for (const char* h : {"code", "width", "length", "w1", "l1", "w2", "l2", "w4", "l4"}) out << std::setw(7) << h;
  out << "\n";
  for (const PhysicalPaper* p = epd.Physical; p != nullptr; p = p->Next) {
    out << "  ";
    // The braces form an initializer list, which compiles only while all nine members have the
    // same type.
    for (LONG v : {p->PaperCode, p->Width, p->Length, p->PrintableWidth1, p->PrintableLength1, p->PrintableWidth2,
                   p->PrintableLength2, p->PrintableWidth4, p->PrintableLength4})
      out << std::setw(7) << v;
    out << "\n";
  }
  out << std::left;
}

// Names used as values (in the Logical:, Default: and Physical: sections)
// must be defined with #define: the reader would take an unknown name as a
// number it is not. Empty when all are, else the first that is not, with its
// line. Files with block comments are not examined (a name inside one is no
// value).
std::string UndefinedName(const std::string& text) {
  // An empty result here means the file was not examined, not that its names are all defined.
  if (text.find("/*") != std::string::npos) return {};
  // Filled as the lines go by, so a name counts as defined only when its #define stands above its
  // use.
  std::vector<std::string> defined;
  std::string section;
  std::size_t number = 0;
  // On a last line without CR LF, end is the text's size and at passes it, which ends the loop.
  // For "A\r\nB" at goes 0, 3, 6; for "A\r\n" it stops at 3, with no extra empty line.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 2;
    ++number;
    if (const auto comment = line.find("//"); comment != std::string::npos) line.resize(comment);
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t') {
        ++i;
      } else if (line[i] == '"') {
        const auto close = line.find('"', i + 1);
        // A quoted text becomes a single token holding just the quote: it keeps its place in the
        // count of tokens, and its words cannot be taken for names. Without a closing quote it
        // runs to the end of the line.
        tokens.push_back("\"");
        i = close == std::string::npos ? line.size() : close + 1;
      } else {
        // line[i] is neither blank nor quote here, so the token has at least one character and the
        // loop advances. The later t[0] and back() depend on that.
        const auto stop = line.find_first_of(" \t\"", i);
        tokens.push_back(line.substr(i, stop == std::string::npos ? std::string::npos : stop - i));
        i = stop == std::string::npos ? line.size() : stop;
      }
    }
    if (tokens.empty()) continue;
    // Accepted in any section and leaves the current one open; the value given to the name is not
    // looked at.
    if (tokens[0] == "#define") {
      if (tokens.size() > 1) defined.push_back(tokens[1]);
      continue;
    }
    // A lone word ending in a colon opens a section, replacing the one before; "End:" leaves none
    // open, so the lines after it are skipped.
    if (tokens.size() == 1 && tokens[0].back() == ':') {
      section = tokens[0] == "End:" ? std::string() : tokens[0];
      continue;
    }
    if (section != "Logical:" && section != "Default:" && section != "Physical:") continue;
    // The values: after the keyword (and after the item's name in a List::).
    std::size_t first = tokens[0] == "List::" || tokens[0] == "Edit::" ? 2 : 1;
    // In "Color 1 GREY" the check starts at token 1: "1" passes as a number, and GREY must have
    // been defined.
    for (std::size_t i = first; i < tokens.size(); ++i) {
      const std::string& t = tokens[i];
      // isalpha is undefined for negative values, hence the cast. Tokens that start with a digit,
      // a sign or a quote are not names.
      const bool name = std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_';
      if (name && std::find(defined.begin(), defined.end(), t) == defined.end())
        return "line " + std::to_string(number) + ": '" + t + "' is not defined (#define)";
    }
  }
  return {};
}

}  // namespace

// Tests run from coarse to fine: size (4 MiB at most), emptiness, control bytes, line ends, then
// names, so the reason given is the most basic one. On success *error is left empty.
bool CheckDescriptionText(const std::string& path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!spooler::ReadWholeFile(path, 4u << 20, &bytes, error)) return false;
  if (bytes.empty()) {
    *error = "an empty file, not a printer description";
    return false;
  }
  // Only bare LFs without a single CR LF are refused below; a file with both kinds passes, and so
  // does one with no line end at all.
  bool crlf = false, bareLf = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t c = bytes[i];
    // Tab, CR, LF and 0x1A pass, as do bytes from 0x80 up, so text in a non-ASCII encoding is not
    // called binary. UTF-16 text is refused: FF FE 41 00 fails at offset 3.
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)) {
      *error = "a binary file (byte " + std::to_string(c) + " at offset " + std::to_string(i) +
               "), not a printer description";
      return false;
    }
    // The conditional picks which of the two flags is set; i > 0 keeps an LF at the very start
    // from looking before the buffer.
    if (c == '\n') (i > 0 && bytes[i - 1] == '\r' ? crlf : bareLf) = true;
  }
  // The format's lines end in CR LF; a bare LF is no line end to the driver,
  // which would read the whole file as one line.
  if (bareLf && !crlf) {
    *error = "its lines end in LF only; a printer description's lines end in CR LF "
             "(convert it, for example with sed -i 's/$/\\r/' FILE)";
    return false;
  }
  *error = UndefinedName(std::string(bytes.begin(), bytes.end()));
  return error->empty();
}

// Both ways of naming the file end in `path`, kept in UTF-16 for OpenTextFile and converted back
// for messages. The file is read twice, first by CheckDescriptionText and then by the parser, and
// nothing goes to `out` until both have succeeded.
int RunDescribe(const Arguments& args, std::ostream& out, std::ostream& err) {
  // A leading '-' is always wrong usage, so a file with such a name has to be given as ./-name.
  if (args.size() > 1 || (!args.empty() && !args[0].empty() && args[0][0] == '-')) {
    err << "usage: qzprint describe [FILE]\n";
    return 2;
  }
  std::u16string path;
  HANDLE printer = nullptr;
  if (args.empty()) {
    if (!OpenPrinterW(nullptr, &printer, nullptr)) {
      err << "qzprint describe: no default printer\n";
      return 1;
    }
    WCHAR found[MAX_PATH] = {};
    // `path` stays empty when the call fails, so the one test after ClosePrinter covers both a
    // failure and an empty answer, with the handle already released.
    if (GetDescriptionFilePath(printer, found)) path = found;
    ClosePrinter(printer);
    if (path.empty()) {
      err << "qzprint describe: the default printer has no description file\n";
      return 1;
    }
  } else {
    path = Utf8ToUtf16(args[0]);
  }
  if (std::string why; !CheckDescriptionText(Utf16ToUtf8(path), &why)) {
    err << "qzprint describe: " << Utf16ToUtf8(path) << ": " << why << "\n";
    return 1;
  }
  HANDLE file = OpenTextFile(path.c_str());
  if (file == nullptr) {
    err << "qzprint describe: cannot open " << Utf16ToUtf8(path) << "\n";
    return 1;
  }
  EpdInfo* epd = FillEpdInfo(file, EPD_ALL);
  // Closed before the result is tested, so a failed parse does not leak the handle. From here
  // `epd` must reach DestroyEpdInfo on every path.
  CloseTextFile(file);
  if (epd == nullptr) {
    err << "qzprint describe: cannot read " << Utf16ToUtf8(path) << "\n";
    return 1;
  }
  // A file can pass the text checks and still yield an empty structure. One module name, paper
  // size or physical paper is enough to go on; DeviceName alone is not.
  bool anyModule = false;
  for (std::size_t i = 0; i < kEpdModuleCount; ++i) anyModule = anyModule || epd->Module[i][0] != 0;
  if (epd->Physical == nullptr && epd->PaperSize == nullptr && !anyModule) {
    err << "qzprint describe: " << Utf16ToUtf8(path) << ": describes no printer (no modules, no papers)\n";
    DestroyEpdInfo(epd);
    return 1;
  }
  out << "Description file: " << Utf16ToUtf8(path) << "\n";
  Print(*epd, out);
  DestroyEpdInfo(epd);
  return 0;
}

}  // namespace qzprint
