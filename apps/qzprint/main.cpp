// qzprint: the command-line tool of the Qz7362 driver. A small dispatcher over
// the subcommands of commands.h.
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string_view>

#include "commands.h"
#include "interrupt.h"

namespace {

using qzprint::Command;

constexpr Command kCommands[] = {
    {"print", "[--printer NAME] [--set FIELD=VALUE ...] [-o FILE | --port PORT] [--preview DIR] [--pages RANGE] "
     "[--spool-only FILE] [--connect-timeout S] [--send-timeout S] INPUT...", "print PDF, PNG, JPEG and text files",
     qzprint::RunPrint},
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

// Runs a command; nothing it throws leaves the program unreported.
int Run(const Command& c, const qzprint::Arguments& args) {
  try {
    const qzprint::InterruptScope interrupts;
    return c.run(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "qzprint " << c.name << ": out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "qzprint " << c.name << ": " << e.what() << "\n";
  }
  return 1;
}

// Standard output may be a full disk or a closed pipe: a command whose output
// did not all arrive has failed.
int CheckStandardOutput(const char* name, int status) {
  // errno still holds the reason of the write that failed.
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    std::cerr << "qzprint " << name << ": standard output: cannot write: "
              << (errno != 0 ? (errno == ENOSPC ? "the disk is full" : std::strerror(errno)) : "write error") << "\n";
    return status == 0 ? 1 : status;
  }
  return status;
}

void Usage(std::ostream& out) {
  out << "usage: qzprint COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const Command& c : kCommands) out << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Pages come as bitmaps of up to some hundred megabytes, drawn in strips of
  // a few megabytes: kept by the allocator instead of mapped and unmapped
  // for each strip, they cost a third of the time (no page faults and
  // zeroing of fresh pages by the system for every strip).
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // One arena for all threads: the pages rendered on the second thread are
  // freed on the first, and the arenas of other threads would hand their
  // memory back to the system (and fault it in again) page after page.
  ::mallopt(M_ARENA_MAX, 1);
  if (argc < 2) {
    Usage(std::cerr);
    return 2;
  }
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Usage(std::cout);
    return CheckStandardOutput("help", 0);
  }
  for (const Command& c : kCommands) {
    if (name == c.name) return CheckStandardOutput(c.name, Run(c, qzprint::Arguments(argv + 2, argv + argc)));
  }
  std::cerr << "qzprint: unknown command '" << name << "'\n";
  Usage(std::cerr);
  return 2;
}
