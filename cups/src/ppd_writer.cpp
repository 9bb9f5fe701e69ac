// The PPD file of a printer, written from the facts and the option table.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "qz/codepage.h"
#include "qz/cups/ppd.h"

namespace qz::cups {
namespace {

constexpr const char* kFilterName = "rastertoqz7362";
constexpr const char* kPrinterType = "application/vnd.cups-qz7362";
constexpr std::size_t kMaxTranslation = 80;

// A translation string: Latin-1 (the file's encoding), without the characters
// that end one (':' and quotes), at most 80 bytes.
std::string Translation(const std::string& utf8) {
  std::string out;
  for (char16_t c : Utf8ToUtf16(utf8)) {
    if (out.size() >= kMaxTranslation) break;
    if (c == u':' || c == u'"' || c == u'/' || c < 0x20 || c == 0x7F || c > 0xFF || (c >= 0x80 && c < 0xA0))
      out.push_back(c == u':' ? ' ' : '?');
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string Points(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

double TenthsToPoints(long tenths) { return static_cast<double>(tenths) * 72.0 / 254.0; }
double PixelsToPoints(long pixels) { return static_cast<double>(pixels) * 72.0 / 300.0; }

void WriteOption(const PpdOption& o, const std::string& keyword, std::ostream& out) {
  out << "*OpenUI *" << keyword << "/" << Translation(o.text) << ": "
      << (o.ui == PpdUi::Boolean ? "Boolean" : "PickOne") << "\n";
  out << "*OrderDependency: " << o.order << " AnySetup *" << keyword << "\n";
  out << "*Default" << keyword << ": " << o.defaultChoice << "\n";
  for (const PpdChoice& c : o.choices)
    out << "*" << keyword << " " << c.keyword << "/" << Translation(c.text) << ": \"" << c.code << "\"\n";
  out << "*CloseUI: *" << keyword << "\n";
}

const Paper* PaperOf(const PrinterFacts& facts, const PpdChoice& c) {
  for (const Paper& p : facts.papers)
    if (!c.fields.empty() && c.fields.front().second == std::to_string(p.code)) return &p;
  return nullptr;
}

}  // namespace

void WritePpd(const PrinterFacts& facts, const std::vector<PpdOption>& options, std::ostream& out) {
  const std::string model = Translation(facts.deviceName.empty() ? "Qz7362" : facts.deviceName);
  out << "*PPD-Adobe: \"4.3\"\n";
  out << "*% Printer description of the " << model << " colour page printer for CUPS,\n";
  out << "*% made from the driver's description file by qzprint ppd.\n";
  out << "*FormatVersion: \"4.3\"\n";
  out << "*FileVersion: \"1.0\"\n";
  out << "*LanguageVersion: English\n";
  out << "*LanguageEncoding: ISOLatin1\n";
  out << "*PCFileName: \"QZ7362.PPD\"\n";
  out << "*Manufacturer: \"Qz\"\n";
  out << "*Product: \"(" << model << ")\"\n";
  out << "*ModelName: \"Qz " << model << "\"\n";
  out << "*ShortNickName: \"Qz " << model << "\"\n";
  out << "*NickName: \"Qz " << model << ", qzprint\"\n";
  out << "*1284DeviceID: \"MFG:Qz;MDL:" << model << ";CMD:QZ7362;CLS:PRINTER;DES:Qz " << model << ";\"\n";
  out << "*PSVersion: \"(3010.000) 0\"\n";
  out << "*LanguageLevel: \"3\"\n";
  out << "*ColorDevice: True\n";
  out << "*DefaultColorSpace: RGB\n";
  out << "*FileSystem: False\n";
  out << "*Throughput: \"1\"\n";
  out << "*LandscapeOrientation: Plus90\n";
  out << "*TTRasterizer: Type42\n";
  out << "*cupsVersion: 2.4\n";
  out << "*cupsModelNumber: 0\n";
  // The printer makes the copies itself (the copies of the settings record).
  out << "*cupsManualCopies: False\n";
  out << "*cupsFilter2: \"application/vnd.cups-raster " << kPrinterType << " 0 " << kFilterName << "\"\n";
  out << "*cupsLanguages: \"en\"\n";

  std::string group;
  auto openGroup = [&](const std::string& name) {
    if (name == group) return;
    if (!group.empty()) out << "*CloseGroup: " << group << "\n";
    group = name;
    out << "*OpenGroup: " << name << "/" << (name == "General" ? "General" : name + " Options") << "\n";
  };
  for (const PpdOption& o : options) {
    openGroup(o.group);
    WriteOption(o, o.keyword, out);
    if (o.keyword != "PageSize") continue;
    // PageRegion, ImageableArea and PaperDimension follow the paper sizes.
    WriteOption(o, "PageRegion", out);
    out << "*DefaultImageableArea: " << o.defaultChoice << "\n";
    for (const PpdChoice& c : o.choices) {
      const Paper* p = PaperOf(facts, c);
      if (p == nullptr) continue;
      const double width = TenthsToPoints(p->width), length = TenthsToPoints(p->length);
      const double left = TenthsToPoints(p->left), top = TenthsToPoints(p->top);
      const double right = std::min(width, left + PixelsToPoints(p->printableWidth));
      const double bottom = std::max(0.0, length - top - PixelsToPoints(p->printableLength));
      out << "*ImageableArea " << c.keyword << "/" << Translation(c.text) << ": \"" << Points(left) << " "
          << Points(bottom) << " " << Points(right) << " " << Points(length - top) << "\"\n";
    }
    out << "*DefaultPaperDimension: " << o.defaultChoice << "\n";
    for (const PpdChoice& c : o.choices) {
      const Paper* p = PaperOf(facts, c);
      if (p == nullptr) continue;
      out << "*PaperDimension " << c.keyword << "/" << Translation(c.text) << ": \""
          << Points(TenthsToPoints(p->width)) << " " << Points(TenthsToPoints(p->length)) << "\"\n";
    }
  }
  if (!group.empty()) out << "*CloseGroup: " << group << "\n";
  out << "*DefaultFont: Courier\n";
  out << "*% End of the " << model << " PPD\n";
}

}  // namespace qz::cups
