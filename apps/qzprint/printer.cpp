// qzprint printer add|list|remove|default: installs printers in the printer
// registry. Installing runs the interface library's printer event
// "initialise", which stores the printer data the driver keeps (the name of
// the user-mode driver, ...); removing runs its "delete" event first.
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "interface_library.h"
#include "qz/codepage.h"
#include "qz/epd.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace qzprint {
namespace {

using qz::Utf16ToUtf8;
using qz::Utf8ToUtf16;

// Goes to the error stream with status 2 when the command line is malformed; a well-formed command
// that fails returns 1.
constexpr char kUsage[] =
    "usage: qzprint printer add NAME [--description FILE] [--port PORT]\n"
    "       qzprint printer list\n"
    "       qzprint printer remove NAME\n"
    "       qzprint printer default NAME\n";

// A port that names no place ("FILE:") lets every job choose its output.
constexpr char kNoPort[] = "FILE:";

// A printer name as a person typed it: valid UTF-8, at most 63 characters,
// none of them a control character (C0, DEL or C1), no '/', not "." or
// "..". Empty when good, else what is wrong.
std::string NameProblem(const std::string& name) {
  // Counts code points, not bytes: 63 letters of two bytes each make 126 bytes and still pass the
  // length check.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    // The high bits of the lead byte give the sequence length; 0 marks a stray continuation byte
    // or a lead byte of no valid form.
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > name.size()) return "it is not valid UTF-8";
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three
    // or four bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) return "it is not valid UTF-8";
      c = c << 6 | (next & 0x3F);
    }
    // The smallest code point each length may encode, indexed by length. It rejects overlong
    // forms: C0 AF decodes to 0x2F, a '/', which is below 0x80 and so not valid in two bytes.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "it is not valid UTF-8";
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "it contains a control character";
    if (c == '/') return "it contains '/'";
    ++characters;
    i += length;
  }
  if (characters == 0) return "it is empty";
  if (characters > 63) return "it has " + std::to_string(characters) + " characters, more than 63";
  if (name == "." || name == "..") return "'.' and '..' name folders";
  if (qz::Utf8ToUtf16(name) == qz::spooler::kBuiltinPrinterName) return "it is the built-in printer's name";
  return {};
}

// The match is exact, so names that differ in case count as different printers.
bool IsInstalled(const std::u16string& name) {
  for (const std::u16string& n : qz::spooler::ListPrinters())
    if (n == name) return true;
  return false;
}

// The description file can be read as the driver will read it and describes a
// printer the driver can print on: its modules and at least one paper.
bool DescriptionReadable(const std::u16string& name, std::string* error) {
  // The printer is opened by name, so Add has to install it before this check can run.
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.c_str(), &printer, nullptr)) {
    *error = "cannot open the installed printer";
    return false;
  }
  qz::EpdInfo* epd = qz::CreateEpdInfo(printer, name.c_str(), qz::EPD_ALL);
  // The handle is needed just to build the description, and closing it before the null test
  // releases it on both outcomes.
  ClosePrinter(printer);
  if (epd == nullptr) {
    *error = "the description file cannot be read as a printer description";
    return false;
  }
  // Module slots are indexed by module number minus 2. These two modules are required; the others
  // in the loop below may be empty and are then skipped.
  bool usable = epd->Module[qz::EpdGrafixDriver - 2][0] != 0 &&
                epd->Module[qz::EpdUserModePrinterDriver - 2][0] != 0 && epd->PaperSize != nullptr &&
                epd->Physical != nullptr;
  if (!usable) *error = "the description file names no printer modules or no papers";
  // The driver's modules are loaded from the driver directory.
  for (const int module : {qz::EpdGrafixDriver, qz::EpdInterfaceDriver, qz::EpdUserModePrinterDriver,
                           qz::EpdRenderingModule, qz::EpdCommandModule}) {
    // Stops at the first problem, so that its message is not overwritten by a later one.
    if (!usable) break;
    const std::string file = qz::Utf16ToUtf8(epd->Module[module - 2]);
    std::error_code ec;
    // With the error code argument a failing lookup does not throw; it counts as a missing module.
    if (!file.empty() && !std::filesystem::exists(qz::spooler::DriverDirectory() + "/" + file, ec)) {
      *error = "the module " + file + " it names is not in the driver directory " + qz::spooler::DriverDirectory();
      usable = false;
    }
  }
  // The default paper is one of its papers.
  if (usable) {
    // The papers form a linked list, and the default must equal the Value of one of its items.
    bool found = false;
    for (const qz::ListItem* item = epd->PaperSize; item != nullptr; item = item->Next)
      found = found || item->Value == epd->Defaults.PaperSize;
    if (!found) {
      *error = "its default paper " + std::to_string(epd->Defaults.PaperSize) + " is none of its papers";
      usable = false;
    }
  }
  // Every path after the null test ends here, which is why the checks above clear usable instead
  // of returning.
  qz::DestroyEpdInfo(epd);
  return usable;
}

// Checks the name, duplicates, the description file and the port before touching the registry, so
// those failures need no undoing. After that it installs, reads the description back through the
// installed printer and runs the initialise event.
int Add(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string name = args[0];
  std::string description = qz::spooler::DriverDirectory() + "/" + qz::spooler::kDescriptionFileName;
  std::string port = kNoPort;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option that comes last has no value and ends in the usage text. The next word is taken as
    // the value whatever it looks like, so "--port --description" sets the port to
    // "--description". A repeated option keeps its last value.
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--description" && hasValue) description = args[++i];
    else if (args[i] == "--port" && hasValue) port = args[++i];
    else {
      err << kUsage;
      return 2;
    }
  }
  const std::u16string name16 = Utf8ToUtf16(name);
  // NameProblem supplies a precise reason, but the spooler has its own say: a name that passes the
  // first and fails the second is reported as "not allowed".
  if (const std::string problem = NameProblem(name); !problem.empty() || !qz::spooler::IsValidPrinterName(name16)) {
    err << "qzprint printer add: this cannot be a printer name: " << (problem.empty() ? "not allowed" : problem)
        << " (at most 63 characters, no '/', no control characters, not '.', '..' or the built-in printer's "
        << "name)\n";
    return 1;
  }
  if (IsInstalled(name16)) {
    err << "qzprint printer add: printer '" << name << "' is already installed\n";
    return 1;
  }
  std::error_code ec;
  // The second lookup just picks the message, telling a folder or device from a path that does not
  // exist.
  if (!std::filesystem::is_regular_file(description, ec)) {
    err << "qzprint printer add: " << description << ": "
        << (std::filesystem::exists(description, ec) ? "not a regular file" : "no such description file") << "\n";
    return 1;
  }
  if (std::string why; !CheckDescriptionText(description, &why)) {
    err << "qzprint printer add: " << description << ": " << why << "\n";
    return 1;
  }
  // The default port names no address to parse, so it skips this test, also when given explicitly.
  // The parsed address is dropped; the port is installed as the text that was typed.
  if (port != kNoPort) {
    qz::spooler::PortAddress address;
    std::string why;
    if (!qz::spooler::ParsePortName(Utf8ToUtf16(port), &address, &why)) {
      err << "qzprint printer add: port '" << port << "': " << why << "\n";
      return 1;
    }
  }
  if (const DWORD r = qz::spooler::InstallPrinter(name16, Utf8ToUtf16(description), Utf8ToUtf16(port));
      r != ERROR_SUCCESS) {
    err << "qzprint printer add: cannot install '" << name << "': " << qz::spooler::RegistryErrorText(r) << "\n";
    return 1;
  }
  // From here on a failure takes the half-installed printer away again.
  std::string why;
  bool ok = DescriptionReadable(name16, &why);
  if (ok) {
    // The library is opened only after the description has passed, and it is destroyed at the end
    // of this block, before the printer may be removed below.
    InterfaceLibrary ui(name);
    ok = ui.ok() && ui.PrinterEvent(qz::ui::PRINTER_EVENT_INITIALIZE);
    if (!ok) why = ui.ok() ? "the interface library could not initialise the printer" : ui.error();
  }
  // The message gives the reason of the step that failed; the result of the removal does not
  // change it.
  if (!ok) {
    qz::spooler::RemovePrinter(name16);
    err << "qzprint printer add: " << name << ": " << why << "; not installed\n";
    return 1;
  }
  out << "installed " << name << " (description " << std::filesystem::absolute(description).string()
      << ", port " << port << ")\n";
  return 0;
}

// A printer that cannot be opened shows "?" as its port, so one bad entry does not stop the
// listing.
std::string PortOf(const std::u16string& name) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return "?";
  const std::string port = Utf16ToUtf8(qz::spooler::PrinterPortName(printer));
  ClosePrinter(printer);
  return port;
}

int List(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << kUsage;
    return 2;
  }
  // An empty default name means that the built-in printer is the default, so the star goes to its
  // line.
  const std::u16string def = qz::spooler::GetDefaultPrinterName();
  out << (def.empty() ? "* " : "  ") << Utf16ToUtf8(qz::spooler::kBuiltinPrinterName) << "  (built in)\n";
  for (const std::u16string& name : qz::spooler::ListPrinters())
    out << (name == def ? "* " : "  ") << Utf16ToUtf8(name) << "  port " << PortOf(name) << "\n";
  return 0;
}

int Remove(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << kUsage;
    return 2;
  }
  const std::u16string name16 = Utf8ToUtf16(args[0]);
  // Unknown names stop here, before the interface library is loaded for them.
  if (!IsInstalled(name16)) {
    err << "qzprint printer remove: printer '" << args[0] << "' is not installed\n";
    return 1;
  }
  // The driver's own clean-up; a library that cannot be loaded any more does
  // not keep the printer from being removed.
  if (InterfaceLibrary ui(args[0]); ui.ok()) ui.PrinterEvent(qz::ui::PRINTER_EVENT_DELETE);
  // The library object above lives only for its own if statement, so it is gone before the
  // registry entry is. The result of the delete event is not looked at.
  if (const DWORD r = qz::spooler::RemovePrinter(name16); r != ERROR_SUCCESS) {
    err << "qzprint printer remove: cannot remove '" << args[0] << "': " << qz::spooler::RegistryErrorText(r)
        << "\n";
    return 1;
  }
  out << "removed " << args[0] << "\n";
  return 0;
}

int Default(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << kUsage;
    return 2;
  }
  // There is no lookup with IsInstalled first, unlike in Remove: the spooler call decides, and
  // each error code it returns gives the same message.
  if (const DWORD r = qz::spooler::SetDefaultPrinterName(Utf8ToUtf16(args[0])); r != ERROR_SUCCESS) {
    err << "qzprint printer default: printer '" << args[0] << "' is not installed\n";
    return 1;
  }
  out << "default printer: " << args[0] << "\n";
  return 0;
}

}  // namespace

int RunPrinter(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  // Drops the subcommand, so that args[0] is the printer name in Add, Remove and Default. The
  // empty case has to be handled before this, since begin() + 1 needs at least one argument.
  const Arguments rest(args.begin() + 1, args.end());
  if (args[0] == "add") return Add(rest, out, err);
  if (args[0] == "list") return List(rest, out, err);
  if (args[0] == "remove") return Remove(rest, out, err);
  if (args[0] == "default") return Default(rest, out, err);
  err << kUsage;
  return 2;
}

}  // namespace qzprint
