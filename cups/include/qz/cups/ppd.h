// The CUPS side of the driver: what a printer offers (its description file,
// the answers of its interface library, its default settings and built-in
// watermarks), the one table of PPD options mapped onto settings fields, the
// PPD writer, and the reading of a job's options back into field assignments.
//
// The PPD writer and the filter both build their options from the same table
// (BuildPpdOptions), so a choice written into the PPD is always a choice the
// filter understands, with the same settings fields.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qz/driver_devmode.h"
#include "qz/types.h"

namespace qz::cups {

// One paper as the interface library reports it (DC_PAPERS, DC_PAPERSIZE,
// DC_PAPERNAMES) with its printable area from the description's Physical:
// entry and the kernel library's margins.
struct Paper {
  int code = 0;
  std::string name;         // display name
  long width = 0;           // tenths of a millimetre
  long length = 0;
  long printableWidth = 0;  // 300-dpi pixels, one page per sheet
  long printableLength = 0;
  long left = 0;            // margins of the printable area, tenths of a millimetre
  long top = 0;
};

struct NamedValue {
  long value = 0;
  std::string name;  // display name
};

struct Watermark {
  int number = 0;
  std::string text;
  WatermarkRecord record{};
};

struct PrinterFacts {
  std::string deviceName;  // the description's DeviceName
  std::vector<Paper> papers;
  std::vector<NamedValue> sources;      // PrintSource list (DC_BINS, DC_BINNAMES)
  std::vector<NamedValue> media;        // PaperMedia list
  std::vector<NamedValue> layouts;      // Layout list
  std::vector<long> printPapers;        // values of the PrintPaper list
  long copiesMax = 1;                   // DC_COPIES
  std::vector<Watermark> watermarks;    // built-in watermarks (records with a text)
  DriverDevmode defaults{};             // the printer's default settings record
};

// Collects the facts of an installed printer (empty name: the default
// printer): its description file, DrvDeviceCapabilities of its interface
// library, its default settings and watermark data file.
bool LoadPrinterFacts(const std::string& printer, PrinterFacts* facts, std::string* error);

// The printable area's top-left margin (tenths of a millimetre, portrait) that
// the kernel library applies to a paper code.
void PrintableOrigin(int paperCode, long* left, long* top);

using Assignment = std::pair<std::string, std::string>;  // settings field name, value

struct PpdChoice {
  std::string keyword;  // PPD choice keyword
  std::string text;     // translation string
  std::vector<Assignment> fields;
  std::string code;  // PostScript code (raster setup), may be empty
};

enum class PpdUi { PickOne, Boolean };

struct PpdOption {
  std::string keyword;  // PPD main keyword
  std::string text;
  std::string group;  // "General" or the driver's own group
  PpdUi ui = PpdUi::PickOne;
  int order = 10;  // OrderDependency (AnySetup)
  std::vector<PpdChoice> choices;
  std::string defaultChoice;
};

// The PPD options of a printer, in the order the filter applies them.
std::vector<PpdOption> BuildPpdOptions(const PrinterFacts& facts);
const PpdOption* FindOption(const std::vector<PpdOption>& options, const std::string& keyword);
const PpdChoice* FindChoice(const PpdOption& option, const std::string& keyword);

// The PPD file of the printer; its *cupsFilter2 names rastertoqz7362.
void WritePpd(const PrinterFacts& facts, const std::vector<PpdOption>& options, std::ostream& out);

// PPD keyword -> choice; the *Default lines of a PPD file's text.
std::map<std::string, std::string> ReadPpdDefaults(const std::string& ppdText);

// A job's options resolved onto the PPD options the way CUPS resolves them:
// a PPD option named in the job wins; otherwise the standard IPP attributes
// (media, media-source, media-type, sides, print-color-mode, print-quality)
// select a choice; otherwise the PPD's default stands. Returns the chosen
// choice per option and reports values that match no choice in `warnings`.
struct ResolvedOption {
  const PpdOption* option;
  const PpdChoice* choice;
  bool explicitChoice;  // named by the job (directly or through an IPP attribute)
};
std::vector<ResolvedOption> ResolveJobOptions(const std::vector<PpdOption>& options,
                                              const std::map<std::string, std::string>& jobOptions,
                                              const std::map<std::string, std::string>& ppdDefaults,
                                              std::vector<std::string>* warnings);
// The field assignments of resolved options: the options left at their
// defaults first, then the ones the job chose, each group in table order, so
// that an explicit choice always wins over a default touching the same field.
std::vector<Assignment> AssignmentsOf(const std::vector<ResolvedOption>& resolved);

// Parses CUPS option text ("name=value name2='a b' flag noflag") into a map.
std::map<std::string, std::string> ParseJobOptions(const std::string& text);

}  // namespace qz::cups
