// qzprint ppd [--printer NAME] [-o FILE]: the CUPS PPD of a printer, made
// from its description file and its interface library's capabilities.
#include <fstream>
#include <ostream>
#include <sstream>

#include "commands.h"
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
  qz::cups::PrinterFacts facts;
  std::string why;
  if (!qz::cups::LoadPrinterFacts(printer, &facts, &why)) {
    err << "qzprint ppd: " << why << "\n";
    return 1;
  }
  std::ostringstream text;
  qz::cups::WritePpd(facts, qz::cups::BuildPpdOptions(facts), text);
  if (file.empty() || file == "-") {
    out << text.str();
    return out.good() ? 0 : 1;
  }
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << text.str();
  stream.close();
  if (!stream) {
    err << "qzprint ppd: cannot write " << file << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qzprint
