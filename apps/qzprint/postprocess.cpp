// qzprint postprocess SPOOLFILE [--printer NAME] [-o FILE]: replays a spool
// file (kept by `qzprint print --spool-only`) through the printer's
// post-processor, write for write. A damaged spool file is refused before
// anything is sent. Output to a file goes to a temporary name beside it and is
// renamed into place only when the whole job succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace qzprint {
namespace {

constexpr char kUsage[] = "usage: qzprint postprocess SPOOLFILE [--printer NAME] [-o FILE]\n";

// A port name that is a file (not standard output, a socket or "FILE:").
bool IsFilePort(const std::string& output) {
  if (output.empty() || output == "FILE:") return false;
  qz::spooler::PortAddress address;
  std::string why;
  return qz::spooler::ParsePortName(qz::Utf8ToUtf16(output), &address, &why) &&
         address.kind == qz::spooler::PortAddress::Kind::kFile;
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

  qz::spooler::JobOptions options;
  options.documentName = qz::Utf8ToUtf16(std::filesystem::path(spoolFile).filename().string());
  std::string target;
  std::string temporary;
  if (IsFilePort(output)) {
    qz::spooler::PortAddress address;
    std::string why;
    qz::spooler::ParsePortName(qz::Utf8ToUtf16(output), &address, &why);
    target = address.path;
    temporary = target + ".part-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
      err << "qzprint postprocess: " << target << ": cannot create a file beside it\n";
      return 1;
    }
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    options.output = qz::Utf8ToUtf16("file:" + temporary);
  } else {
    options.output = qz::Utf8ToUtf16(output);
  }

  std::string error;
  const bool ok = qz::spooler::PrintSpoolFile(qz::Utf8ToUtf16(printer), spoolFile, options, &error);
  if (!temporary.empty()) {
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary, target, ec);
    if (!ok || ec) {
      std::filesystem::remove(temporary, ec);
      if (ok) {
        err << "qzprint postprocess: " << target << ": cannot move the output into place\n";
        return 1;
      }
    }
  }
  if (!ok) {
    err << "qzprint postprocess: " << spoolFile << ": " << error << "\n";
    return 1;
  }
  if (!target.empty()) out << "wrote " << target << "\n";
  return 0;
}

}  // namespace qzprint
