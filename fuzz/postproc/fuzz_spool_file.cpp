// The spool-file reader on arbitrary bytes: it either lists records that lie
// wholly inside the file, in order, ending with the end record, or reports the
// damage; it never reads outside the bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qz/host/jobs.h"
#include "qz/host/printers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);  // exactly the input: a read past it is caught
  std::vector<qz::spooler::SpoolRecord> records;
  std::string error;
  const bool ok = qz::spooler::ParseSpoolFile(bytes, &records, &error);
  if (!ok && error.empty()) std::abort();  // a failure always says why
  if (!ok && !records.empty()) std::abort();
  if (ok) {
    if (records.empty() || records.back().kind != qz::spooler::SpoolRecordKind::kEnd) std::abort();
    std::size_t at = qz::spooler::kSpoolHeaderSize;
    for (const auto& r : records) {
      if (r.offset < at || r.data.data() < bytes.data() || r.data.data() + r.data.size() > bytes.data() + bytes.size())
        std::abort();
      at = r.offset + qz::spooler::kSpoolRecordHeaderSize + r.data.size();
    }
    if (at != bytes.size()) std::abort();
  }
  return 0;
}
