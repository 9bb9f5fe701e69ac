// Files the tools write, each whole under its name or not at all, and the
// whole files they read, within a stated limit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::spooler {

// One output file. A regular file (or a name not yet taken) is written under a
// temporary name beside it, NAME.part-XXXXXX (a shorter hidden name in the same
// folder when that one would be too long), and renamed into place by Commit;
// removed otherwise. An existing file that is not a regular file (a FIFO, a
// character device such as a printer's device node or /dev/null) is written
// into directly and never replaced.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes an uncommitted temporary file
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Finds out before anything is written whether the file can be made: false,
  // with the path and the reason, for a directory, a missing folder, a folder
  // without write permission. `shared`: readable by others as the umask
  // allows (printer output, pictures), else private to the user (spool files).
  bool Prepare(const std::string& target, bool shared, std::string* error);
  const std::string& target() const { return target_; }
  // Where to write now: the temporary file, or the target itself when direct.
  const std::string& path() const { return direct_ ? target_ : temporary_; }
  bool direct() const { return direct_; }
  // Puts the temporary file in place.
  bool Commit(std::string* error);
  // Removes the temporary file (a direct target stays as it is).
  void Remove();

 private:
  std::string target_;
  std::string temporary_;
  bool direct_ = false;
};

// Writes `bytes` as the whole content of `path` through an OutputFile.
// False with the path and the reason (a full disk, ...).
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error);

// Reads a whole file of at most `limit` bytes (a FIFO or a device is read up
// to the limit as well). False with the reason (no such file, a directory,
// larger than the limit, a read error); the caller adds the path.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes,
                   std::string* error);
// "1 GiB", "64 MiB": a limit in words.
std::string SizeText(std::uint64_t bytes);

// True when both paths exist and are the same file (device and inode).
bool SameFile(const std::string& a, const std::string& b);

// The system's reason for an error number, in the words a person acts on.
std::string ErrorReason(int error);

}  // namespace qz::spooler
