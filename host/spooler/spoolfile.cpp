// Spool files: a job's stream kept write for write, so that it can be
// post-processed later exactly as it was written.
#include "spoolfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qz/host/output.h"
#include "qz/wire.h"

namespace qz::spooler {
namespace {

// Stores a job's stream as checksummed records and, on reading, accepts only a file that is
// complete and undamaged. SpoolFileWriter puts down the header in Create, one record per Record
// call and an end record in Finish; that end record is how ParseSpoolFile tells a finished file
// from one cut short. Create has to succeed before records are written, and once a write fails,
// failed_ blocks all later records. Writer and parser share the offsets and RecordChecksum, so a
// change to the layout has to suit both.
constexpr char kMagic[8] = {'Q', 'Z', 'S', 'P', 'O', 'O', 'L', '\0'};

// Header layout.
namespace header_offset {
// The fields follow each other without gaps: 8 + 2 + 2 + 4 bytes make 16.
constexpr std::size_t Magic = 0, Version = 8, HeaderSize = 10, Reserved = 12;
}  // namespace header_offset
static_assert(wire::Contiguous({{header_offset::Magic, 8},
                                {header_offset::Version, 2},
                                {header_offset::HeaderSize, 2},
                                {header_offset::Reserved, 4}},
                               0, kSpoolHeaderSize));
// Record layout.
namespace record_offset {
// Checksum is also the number of leading bytes the CRC covers, so a field that needs protection
// has to stand before it.
constexpr std::size_t Kind = 0, Length = 1, Checksum = 5;
}  // namespace record_offset
static_assert(wire::Contiguous({{record_offset::Kind, 1}, {record_offset::Length, 4}, {record_offset::Checksum, 4}},
                               0, kSpoolRecordHeaderSize));

std::string At(std::size_t offset) { return " at offset " + std::to_string(offset); }

// CRC-32 of a record's kind and length bytes and its data.
std::uint32_t RecordChecksum(const std::uint8_t* head, const std::uint8_t* data, std::size_t size) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32(crc, head, static_cast<uInt>(record_offset::Checksum));
  // A marker record passes a null pointer, and zlib's crc32 answers a null buffer with its start
  // value. Without this test the sum over the head would be lost.
  if (size > 0) crc = ::crc32(crc, data, static_cast<uInt>(size));
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

// Closes the file but leaves it on disk; an unwanted one has to be removed with Discard.
SpoolFileWriter::~SpoolFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpoolFileWriter::Create(const std::string& path, std::string* error) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    if (error) *error = "spool file " + path + ": cannot create: " + ErrorReason(errno);
    return false;
  }
  // Set only after the open succeeded, so Discard after a failed Create does not remove a file
  // that this writer could not open.
  path_ = path;
  // Zeroed as a whole, because the parser refuses a header whose reserved bytes are not zero.
  std::uint8_t header[kSpoolHeaderSize] = {};
  std::memcpy(header + header_offset::Magic, kMagic, sizeof kMagic);
  wire::PutU16(header + header_offset::Version, kSpoolVersion);
  wire::PutU16(header + header_offset::HeaderSize, static_cast<std::uint16_t>(kSpoolHeaderSize));
  if (Put(header, sizeof header)) return true;
  if (error) *error = error_;
  return false;
}

bool SpoolFileWriter::Put(const std::uint8_t* data, std::size_t size) {
  while (size > 0 && fd_ >= 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!failed_) error_ = "spool file " + path_ + ": cannot write: " + ErrorReason(errno);
      failed_ = true;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  // Also false when no file is open, even for an empty write.
  return fd_ >= 0 && !failed_;
}

bool SpoolFileWriter::Record(SpoolRecordKind kind, const std::uint8_t* data, std::size_t size) {
  // A record that cannot be kept fails the whole file, since a stream with a gap could not be
  // replayed as written. Finish then returns false as well.
  if (fd_ < 0 || failed_ || size > kSpoolMaxRecord) {
    if (!failed_ && size > kSpoolMaxRecord) error_ = "spool file " + path_ + ": a write is too large to keep";
    failed_ = true;
    return false;
  }
  std::uint8_t head[kSpoolRecordHeaderSize];
  wire::PutU8(head + record_offset::Kind, static_cast<std::uint8_t>(kind));
  wire::PutU32(head + record_offset::Length, static_cast<std::uint32_t>(size));
  // Has to come last, as it sums the kind and length just stored in the head.
  wire::PutU32(head + record_offset::Checksum, RecordChecksum(head, data, size));
  return Put(head, sizeof head) && (size == 0 || Put(data, size));
}

bool SpoolFileWriter::Finish() {
  const bool ok = Record(SpoolRecordKind::kEnd, nullptr, 0);
  // The file is closed even when the end record failed, and a close error counts as a failed
  // write. A second Finish finds no open file and returns false.
  if (fd_ >= 0 && ::close(fd_) != 0 && !failed_) {
    error_ = "spool file " + path_ + ": cannot write: " + ErrorReason(errno);
    failed_ = true;
  }
  fd_ = -1;
  return ok && !failed_;
}

void SpoolFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
}

// With a null `records` the file is only checked. On failure the list is emptied, so a caller does
// not see the good records in front of a damaged one.
bool ParseSpoolFile(std::span<const std::uint8_t> bytes, std::vector<SpoolRecord>* records, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    if (records) records->clear();
    return false;
  };
  if (records) records->clear();
  if (bytes.size() < kSpoolHeaderSize) return fail("spool file truncated: header incomplete" + At(bytes.size()));
  const std::uint8_t* b = bytes.data();
  if (std::memcmp(b + header_offset::Magic, kMagic, sizeof kMagic) != 0) return fail("not a spool file" + At(0));
  const unsigned version = wire::GetU16(b + header_offset::Version);
  if (version == 1)
    return fail("spool file of version 1 (without checksums), no longer read: make it again with --spool-only");
  if (version != kSpoolVersion)
    return fail("unsupported spool file version " + std::to_string(version) + At(header_offset::Version));
  const std::size_t headerSize = wire::GetU16(b + header_offset::HeaderSize);
  if (headerSize != kSpoolHeaderSize || wire::GetU32(b + header_offset::Reserved) != 0)
    return fail("damaged spool file header" + At(header_offset::HeaderSize));

  std::size_t at = headerSize;
  for (std::size_t number = 1;; ++number) {
    const std::string record = "record " + std::to_string(number);
    if (at == bytes.size()) return fail("spool file truncated: no end record" + At(at));
    // `at` never passes the end of the data, so this subtraction cannot wrap; the same holds for
    // the body below.
    if (bytes.size() - at < kSpoolRecordHeaderSize)
      return fail("spool file truncated: " + record + " header incomplete" + At(at));
    const unsigned kind = wire::GetU8(b + at + record_offset::Kind);
    const std::uint32_t length = wire::GetU32(b + at + record_offset::Length);
    if (kind < 1 || kind > 4)
      return fail("damaged spool file: " + record + " of unknown record kind " + std::to_string(kind) + At(at));
    if (length > kSpoolMaxRecord)
      return fail("damaged spool file: " + record + " length " + std::to_string(length) + " too large" + At(at));
    const auto k = static_cast<SpoolRecordKind>(kind);
    if (k != SpoolRecordKind::kWrite && length != 0)
      return fail("damaged spool file: " + record + ", a marker, with " + std::to_string(length) + " bytes" + At(at));
    const std::size_t body = at + kSpoolRecordHeaderSize;
    // The length is compared with what is left before the checksum reads the body, so a damaged
    // length cannot lead past the end.
    if (bytes.size() - body < length) {
      return fail("spool file truncated: " + record + " announces " + std::to_string(length) + " bytes, " +
                  std::to_string(bytes.size() - body) + " present" + At(at));
    }
    if (wire::GetU32(b + at + record_offset::Checksum) != RecordChecksum(b + at, b + body, length))
      return fail("damaged spool file: " + record + " fails its checksum" + At(at));
    if (records) records->push_back(SpoolRecord{k, at, bytes.subspan(body, length)});
    // After the 16-byte header, a write of 100 bytes takes 9 + 100, so the next record starts at
    // offset 125.
    at = body + length;
    if (k == SpoolRecordKind::kEnd) {
      if (at != bytes.size()) return fail("damaged spool file: bytes after the end record" + At(at));
      return true;
    }
  }
}

}  // namespace qz::spooler
