// Writing spool files (the format is declared in qz/host/jobs.h).
#pragma once

#include <cstdint>
#include <string>

#include "qz/host/jobs.h"

namespace qz::spooler {

class SpoolFileWriter {
 public:
  SpoolFileWriter() = default;
  ~SpoolFileWriter();
  SpoolFileWriter(const SpoolFileWriter&) = delete;
  SpoolFileWriter& operator=(const SpoolFileWriter&) = delete;

  // Creates (or truncates) the file and writes its header.
  bool Create(const std::string& path, std::string* error);
  bool Record(SpoolRecordKind kind, const std::uint8_t* data, std::size_t size);
  // Writes the end record and closes the file.
  bool Finish();
  // Closes and removes an unfinished file.
  void Discard();
  // The first failure: the spool file and the reason.
  const std::string& error() const { return error_; }

 private:
  bool Put(const std::uint8_t* data, std::size_t size);
  int fd_ = -1;
  bool failed_ = false;
  std::string path_;
  std::string error_;
};

}  // namespace qz::spooler
