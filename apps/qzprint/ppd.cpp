// qzprint ppd [--printer NAME] [-o FILE]: the CUPS PPD of a printer, made
// from its description file and its interface library's capabilities.
#include <ostream>
#include <span>
#include <sstream>

#include "commands.h"
#include "qz/host/output.h"
#include "qz/host/printers.h"
#include "qz/cups/ppd.h"

namespace qzprint {

int RunPpd(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string printer, file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--printer" || args[i] == "-o") && i + 1 < args.size()) {
      (args[i] == "-o" ? file : printer) = args[i + 1];
      ++i;
      continue;
    }
    err << "usage: qzprint ppd [--printer NAME] [-o FILE]\n";
    return 2;
  }
  std::string why;
  if (!qz::spooler::CheckPrinterName(printer, &why)) {
    err << "qzprint ppd: " << why << "\n";
    return 1;
  }
  qz::cups::PrinterFacts facts;
  if (!qz::cups::LoadPrinterFacts(printer, &facts, &why)) {
    err << "qzprint ppd: " << why << "\n";
    return 1;
  }
  std::ostringstream text;
  qz::cups::WritePpd(facts, qz::cups::BuildPpdOptions(facts), text);
  // Standard output is checked when the command ends.
  if (file.empty() || file == "-") {
    out << text.str();
    return 0;
  }
  const std::string bytes = text.str();
  if (!qz::spooler::WriteWholeFile(
          file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &why)) {
    err << "qzprint ppd: " << why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qzprint
