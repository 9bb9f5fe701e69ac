// qzprint postprocess SPOOLFILE [--printer NAME] [-o FILE]: replays a spool
// file (kept by `qzprint print --spool-only`) through the printer's
// post-processor, write for write. A damaged spool file is refused before
// anything is sent. Output to a regular file goes to a temporary name beside
// it and is renamed into place only when the whole job succeeded; an
// interrupted job leaves nothing behind.
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "interrupt.h"
#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"
#include "qz/host/printers.h"

namespace qzprint {
namespace {

constexpr char kUsage[] = "usage: qzprint postprocess SPOOLFILE [--printer NAME] [-o FILE]\n";

// The file of a port name, or empty for standard output, a socket or "FILE:".
std::string FileOfPort(const std::string& output) {
  if (output.empty() || output == "FILE:") return {};
  qz::spooler::PortAddress address;
  std::string why;
  if (!qz::spooler::ParsePortName(qz::Utf8ToUtf16(output), &address, &why) ||
      address.kind != qz::spooler::PortAddress::Kind::kFile)
    return {};
  return address.path;
}

}  // namespace

int RunPostprocess(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string spoolFile;
  std::string printer;
  std::string output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if ((args[i] == "-o" || args[i] == "--output") && hasValue) output = args[++i];
    else if (args[i] == "--printer" && hasValue) printer = args[++i];
    else if (spoolFile.empty() && !args[i].empty() && args[i][0] != '-') spoolFile = args[i];
    else {
      err << kUsage;
      return 2;
    }
  }
  if (spoolFile.empty()) {
    err << kUsage;
    return 2;
  }
  std::string why;
  if (!qz::spooler::CheckPrinterName(printer, &why)) {
    err << "qzprint postprocess: " << why << "\n";
    return 1;
  }

  qz::spooler::JobOptions options;
  options.documentName = qz::Utf8ToUtf16(std::filesystem::path(spoolFile).filename().string());
  options.cancelFd = InterruptDescriptor();
  qz::spooler::OutputFile file;
  const std::string target = FileOfPort(output);
  if (!target.empty()) {
    if (qz::spooler::SameFile(target, spoolFile)) {
      err << "qzprint postprocess: " << target << ": is the spool file itself; refused\n";
      return 1;
    }
    if (!file.Prepare(target, true, &why)) {
      err << "qzprint postprocess: " << why << "\n";
      return 1;
    }
    options.output = qz::Utf8ToUtf16("file:" + file.path());
  } else {
    options.output = qz::Utf8ToUtf16(output);
  }

  bool ok = qz::spooler::PrintSpoolFile(qz::Utf8ToUtf16(printer), spoolFile, options, &why);
  if (ok && Interrupted()) {
    why = "the job was cancelled";
    ok = false;
  }
  if (ok && !file.Commit(&why)) ok = false;
  if (!ok) {
    file.Remove();
    err << "qzprint postprocess: " << why << "\n";
    return 1;
  }
  if (!target.empty()) out << "wrote " << target << "\n";
  return 0;
}

}  // namespace qzprint
