// qzprint decode FILE [--png DIR] [--list]: reads a printer-language file back
// with the decoder, lists its commands, reports what is malformed with its
// byte offset, and writes one PNG per page as the printer would print it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "commands.h"
#include "interrupt.h"
#include "qz/host/output.h"
#include "qz/decoder/job.h"
#include "qz/decoder/png.h"

namespace qzprint {
namespace {

// Printer-language files are read whole, up to this size (a long colour job
// at 600 dpi stays well below it).
constexpr std::size_t kDecodeLimit = std::size_t{256} << 20;

bool MakeDirectory(const std::string& path, std::string* reason) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st {};
  if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *reason = errno == EEXIST ? "exists and is not a directory" : qz::spooler::ErrorReason(errno);
  return false;
}

std::string Count(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string PagePath(const std::string& dir, std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03zu.png", number);
  return dir + "/" + name;
}

}  // namespace

int RunDecode(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string input, pngDir;
  bool list = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--png" && i + 1 < args.size()) pngDir = args[++i];
    else if (a == "--list") list = true;
    else if (input.empty() && !a.empty() && a[0] != '-') input = a;
    else {
      err << "usage: qzprint decode FILE [--png DIR] [--list]\n";
      return 2;
    }
  }
  if (input.empty()) {
    err << "usage: qzprint decode FILE [--png DIR] [--list]\n";
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  std::string reason;
  if (!qz::spooler::ReadWholeFile(input, kDecodeLimit, &bytes, &reason)) {
    err << "qzprint decode: " << input << ": " << reason << "\n";
    return 1;
  }
  if (!pngDir.empty() && !MakeDirectory(pngDir, &reason)) {
    err << "qzprint decode: " << pngDir << ": " << reason << "\n";
    return 1;
  }

  qz::decoder::ReadOptions options;
  options.assemble_pages = !pngDir.empty();
  bool written = true;
  std::size_t pngs = 0;
  if (!pngDir.empty()) {
    // Each page is written as soon as its form feed is read, so a long job
    // never holds more than one page image.
    options.on_page = [&](qz::decoder::PageImage&& page) {
      if (!page.assembled || Interrupted()) return;
      // Written under a temporary name: a page appears whole or not at all.
      const std::string path = PagePath(pngDir, page.number);
      qz::spooler::OutputFile file;
      std::string why;
      if (!file.Prepare(path, true, &why)) {
        err << "qzprint decode: " << why << "\n";
        written = false;
        return;
      }
      const qz::decoder::PngResult result = qz::decoder::WritePng(page, file.path());
      if (!result.ok || Interrupted() || !file.Commit(&why)) {
        if (!Interrupted()) err << "qzprint decode: " << path << ": " << (result.ok ? why : result.error) << "\n";
        written = false;
        return;
      }
      ++pngs;
      out << path << ": " << page.width << " x " << page.height << " at " << page.dpi << " dpi, "
          << (page.colour ? "colour" : "one-bit") << "\n";
    };
  }
  const qz::decoder::JobContents job = qz::decoder::ReadJob(bytes, options);
  if (Interrupted()) {
    err << "qzprint decode: interrupted; the page being written was not kept\n";
    return 1;
  }
  if (list) {
    for (const qz::decoder::Command& command : job.commands) out << qz::decoder::FormatCommand(command) << "\n";
  }
  for (const qz::decoder::Problem& problem : job.problems)
    err << input << ": " << qz::decoder::FormatProblem(problem) << "\n";
  out << input << ": " << Count(bytes.size(), "byte") << ", " << Count(job.commands.size(), "command") << ", "
      << Count(job.page_count, "page");
  if (!pngDir.empty()) out << ", " << pngs << " written";
  out << ", " << Count(job.problems.size(), "problem") << "\n";
  return job.ok() && written ? 0 : 1;
}

}  // namespace qzprint
