// qzprint: the command-line tool of the Qz7362 driver. A small dispatcher over
// the subcommands of commands.h.
#include <iostream>
#include <string_view>

#include "commands.h"

namespace {

using qzprint::Command;

constexpr Command kCommands[] = {
    {"print", "[--printer NAME] [--set FIELD=VALUE ...] [-o FILE | --port PORT] [--preview DIR] [--pages RANGE] "
     "[--spool-only FILE] INPUT...", "print PDF, PNG, JPEG and text files", qzprint::RunPrint},
    {"describe", "[FILE]", "show a printer description file (default: the default printer's)",
     qzprint::RunDescribe},
    {"settings", "[NAME | --printer NAME] [--set FIELD=VALUE ...] [--out FILE] [--save]",
     "show the default settings, validate changed values, write the 1268-byte record or store it as the "
     "printer's default",
     qzprint::RunSettings},
    {"printer", "add NAME [--description FILE] [--port PORT] | list | remove NAME | default NAME",
     "install, list and remove printers, choose the default printer", qzprint::RunPrinter},
    {"postprocess", "SPOOLFILE [--printer NAME] [-o FILE]",
     "replay a spool file through the printer's post-processor", qzprint::RunPostprocess},
    {"capabilities", "[NAME]", "papers, bins, sizes and copies as the printer interface library answers them",
     qzprint::RunCapabilities},
    {"decode", "FILE [--png DIR] [--list]",
     "read a printer-language file: list its commands, report faults, write one PNG per page", qzprint::RunDecode},
#if QZ_WITH_CUPS
    {"ppd", "[--printer NAME] [-o FILE]", "write the printer's CUPS PPD file", qzprint::RunPpd},
#endif
};

void Usage(std::ostream& out) {
  out << "usage: qzprint COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const Command& c : kCommands) out << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(std::cerr);
    return 2;
  }
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Usage(std::cout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (name == c.name) return c.run(qzprint::Arguments(argv + 2, argv + argc), std::cout, std::cerr);
  }
  std::cerr << "qzprint: unknown command '" << name << "'\n";
  Usage(std::cerr);
  return 2;
}
