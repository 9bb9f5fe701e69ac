// Printer management for the tools: install, remove and list printers, the
// default printer, stored default settings, in the places the spooler reads.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "qz/codepage.h"
#include "qz/win32.h"
#include "qz/host/printers.h"
#include "registry.h"

namespace fs = std::filesystem;
using namespace qz::spooler::detail;

namespace qz::spooler {
namespace {

// The registry's lock: an exclusive lock on a file in the printers folder,
// held while a printer is installed.
class RegistryLock {
 public:
  // Blocks until the lock is granted; flock is retried when a signal interrupts the wait. A folder
  // that cannot be created shows up as a failed open, so its error code is not examined. O_CLOEXEC
  // keeps a program started meanwhile from inheriting the descriptor and holding the lock on.
  RegistryLock() {
    std::error_code ec;
    fs::create_directories(PrintersDirectory(), ec);
    fd_ = ::open((PrintersDirectory() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  // Closing the descriptor gives up the flock lock. The lock file itself stays in place, so later
  // callers lock the same file.
  ~RegistryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

// Arguments are checked before the lock is taken; whether the name is free is checked under it, so
// two installs of one name cannot both find it unused.
DWORD InstallPrinter(std::u16string_view name, std::u16string_view descriptionFile, std::u16string_view port,
                     std::u16string_view driverDirectory) {
  if (!IsValidPrinterName(name) || descriptionFile.empty()) return ERROR_INVALID_PARAMETER;
  std::error_code ec;
  // Made absolute because the path is stored: with /srv/p as the working directory, "a.gpd" is
  // recorded as /srv/p/a.gpd and still resolves for a process started elsewhere.
  const fs::path description = fs::absolute(Utf16ToUtf8(descriptionFile), ec);
  if (ec || !fs::is_regular_file(description, ec)) return ERROR_FILE_NOT_FOUND;
  std::string driver = driverDirectory.empty() ? DriverDirectory() : Utf16ToUtf8(driverDirectory);
  driver = fs::absolute(driver, ec).string();
  const std::string dir = PrinterDirectory(name);
  const RegistryLock lock;
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  if (detail::IsInstalled(name)) return ERROR_ALREADY_EXISTS;
  // Each value is stored as one line in a file of its own. The writes run in this order, and the
  // first that fails skips the rest.
  const bool ok = WriteFileAtomically(dir + "/port", Utf16ToUtf8(port) + "\n") &&
                  WriteFileAtomically(dir + "/driver", driver + "\n") &&
                  WriteFileAtomically(dir + "/datafile", description.string() + "\n");
  return ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD RemovePrinter(std::u16string_view name) {
  if (!IsInstalled(name)) return ERROR_INVALID_PRINTER_NAME;
  // The default is cleared before the folder goes, so that it does not go on naming a removed
  // printer.
  if (GetDefaultPrinterName() == name) {
    std::error_code ec;
    fs::remove(HomeDirectory() + "/default", ec);
  }
  std::error_code ec;
  fs::remove_all(PrinterDirectory(name), ec);
  return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

std::vector<std::u16string> ListPrinters() {
  std::vector<std::u16string> names;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(PrintersDirectory(), ec)) {
    const std::u16string name = Utf8ToUtf16(entry.path().filename().string());
    // The folder also holds the .lock file, so an entry counts as a printer only if IsInstalled
    // accepts its name.
    if (detail::IsInstalled(name)) names.push_back(name);
  }
  // Directory order is unspecified; sorting makes it stable. The comparison is by UTF-16 code
  // unit, so "Zebra" comes before "alpha".
  std::sort(names.begin(), names.end());
  return names;
}

// IsInstalled alone decides: the built-in name gets no exception here, unlike in CheckPrinterName.
DWORD SetDefaultPrinterName(std::u16string_view name) {
  if (!detail::IsInstalled(name)) return ERROR_INVALID_PRINTER_NAME;
  return WriteFileAtomically(HomeDirectory() + "/default", Utf16ToUtf8(name) + "\n") ? ERROR_SUCCESS
                                                                                       : ERROR_ACCESS_DENIED;
}

// The wording fits the functions above: ERROR_FILE_NOT_FOUND, for instance, is what InstallPrinter
// returns for a missing description. A code not listed is given in decimal.
std::string RegistryErrorText(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_INVALID_PRINTER_NAME: return "the printer is not installed";
    case ERROR_ALREADY_EXISTS: return "a printer of that name already exists";
    case ERROR_FILE_NOT_FOUND: return "the description file does not exist";
    case ERROR_INVALID_PARAMETER: return "an invalid name or value";
    case ERROR_ACCESS_DENIED: return "the printer registry in " + HomeDirectory() + " cannot be written";
    default: return "error " + std::to_string(error);
  }
}

// An empty name passes, since it stands for the default printer. On failure the message is written
// through error, which must not be null; on success it is left untouched.
bool CheckPrinterName(std::string_view name, std::string* error) {
  const std::u16string wide = Utf8ToUtf16(name);
  if (name.empty() || wide == kBuiltinPrinterName || detail::IsInstalled(wide)) return true;
  const std::vector<std::u16string> installed = ListPrinters();
  // Appended piece by piece: GCC's optimiser warns falsely about
  // concatenations of temporaries (-Wrestrict).
  std::string message = "printer '";
  message.append(name).append("' is not installed (");
  const std::string builtin = Utf16ToUtf8(kBuiltinPrinterName);
  if (installed.empty()) {
    message.append("no printer is installed; the built-in printer is ").append(builtin).append(")");
  } else {
    message.append("installed:");
    for (const std::u16string& n : installed) message.append(" ").append(Utf16ToUtf8(n));
    message.append("; built in: ").append(builtin).append(")");
  }
  *error = message;
  return false;
}

// An empty name resolves to the default printer, or to the built-in one if there is no default. An
// unknown name gives an empty path. The file itself need not exist.
std::string StoredSettingsPath(std::u16string_view name) {
  if (name.empty()) {
    const std::u16string chosen = GetDefaultPrinterName();
    return chosen.empty() ? BuiltinDirectory() + "/devmode.bin" : PrinterDirectory(chosen) + "/devmode.bin";
  }
  if (detail::IsInstalled(name)) return PrinterDirectory(name) + "/devmode.bin";
  if (name == kBuiltinPrinterName) return BuiltinDirectory() + "/devmode.bin";
  return {};
}

// The name is settled first, so an unknown printer is reported as such even when the record is too
// large as well.
DWORD StoreDefaultSettings(std::u16string_view name, std::span<const std::uint8_t> record) {
  std::string dir;
  if (detail::IsInstalled(name)) dir = PrinterDirectory(name);
  else if (name == kBuiltinPrinterName) dir = BuiltinDirectory();
  else return ERROR_INVALID_PRINTER_NAME;
  if (record.size() > kStoredSettingsLimit) return ERROR_INVALID_PARAMETER;
  // An empty record means no stored settings: the file is deleted, and having none to delete
  // counts as success.
  if (record.empty()) {
    std::error_code ec;
    fs::remove(dir + "/devmode.bin", ec);
    return ERROR_SUCCESS;
  }
  // The explicit length keeps zero bytes inside the binary record, where a C string would end at
  // the first.
  return WriteFileAtomically(dir + "/devmode.bin", std::string(reinterpret_cast<const char*>(record.data()), record.size()))
             ? ERROR_SUCCESS
             : ERROR_ACCESS_DENIED;
}

}  // namespace qz::spooler
