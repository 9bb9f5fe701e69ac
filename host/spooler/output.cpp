// Output files written whole or not at all.
#include "qz/host/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace qz::spooler {
namespace {

// The folder and the file name of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // A slash at position 0 stands for the root folder, as the text before it would be empty: "/a"
  // gives "/" and "a". A path ending in a slash, such as "out/", gives "out" and an empty name,
  // which Prepare refuses.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// The texts are written to end a longer message, so callers put the path or the port name in
// front. Errors without wording of their own fall back to the C library's text.
std::string ErrorReason(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is exhausted";
    case EACCES: return "permission denied";
    case ENOENT: return "no such file or folder";
    case EISDIR: return "is a directory";
    case ENAMETOOLONG: return "the name is too long";
    case EPIPE: return "the reader went away";
    default: return std::strerror(error);
  }
}

OutputFile::~OutputFile() { Remove(); }

bool OutputFile::Prepare(const std::string& target, bool shared, std::string* error) {
  // An object used a second time first drops the temporary file of its earlier target.
  Remove();
  target_ = target;
  direct_ = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = target + ": is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A FIFO or a device: written into as it is, checked for writing now.
      if (::access(target.c_str(), W_OK) != 0) {
        *error = target + ": " + ErrorReason(errno);
        return false;
      }
      direct_ = true;
      return true;
    }
  }
  const auto [folder, name] = SplitPath(target);
  if (name.empty()) {
    *error = target + ": names a folder, not a file";
    return false;
  }
  std::string pattern = target + ".part-XXXXXX";
  // The suffix ".part-XXXXXX" has 12 characters. Where NAME_MAX is 255, a name of 243 characters
  // still takes it and one of 244 gets the short name. Both forms stay in the target's folder,
  // because rename cannot move a file to another file system.
  if (name.size() + 12 > NAME_MAX) pattern = folder + "/.qz-part-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    *error = target + ": cannot create: " + ErrorReason(errno);
    return false;
  }
  // mkstemp makes the file readable and writable for its owner alone. A shared output gets the
  // mode an ordinary creation would give, 0644 with a mask of 022; the mask can be read only by
  // setting it, hence the second call that puts it back.
  if (shared) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  ::close(fd);
  temporary_ = pattern;
  return true;
}

// The rename replaces the target in one step, so a reader sees either the old file or the complete
// new one. A direct target has no temporary file and nothing to put in place.
bool OutputFile::Commit(std::string* error) {
  if (direct_ || temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = target_ + ": cannot put the file in place: " + ErrorReason(errno);
    Remove();
    return false;
  }
  // The name now belongs to no temporary file; clearing it keeps the destructor from unlinking it.
  temporary_.clear();
  return true;
}

void OutputFile::Remove() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
  // From here on each early return lets the destructor remove the partly written temporary file,
  // and the old target stays as it was.
  OutputFile file;
  if (!file.Prepare(path, true, error)) return false;
  const int fd = ::open(file.path().c_str(), O_WRONLY | O_CLOEXEC | (file.direct() ? 0 : O_TRUNC));
  if (fd < 0) {
    *error = path + ": cannot open: " + ErrorReason(errno);
    return false;
  }
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  int failure = 0;
  // A write may take less than offered: 5 of 12 bytes leave 7 for the next round.
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts before Commit. An
  // earlier write error is kept, being the cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    *error = path + ": cannot write: " + ErrorReason(failure);
    return false;
  }
  return file.Commit(error);
}

bool ReadWholeFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes,
                   std::string* error) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrorReason(errno);
    return false;
  }
  struct stat st {};
  // When fstat fails, st is still all zero, so the message below takes errno and not the folder
  // text.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "is a directory" : ErrorReason(errno);
    ::close(fd);
    return false;
  }
  // Only a regular file has a size worth trusting beforehand; it is refused without reading a
  // byte.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
    *error = "larger than the limit of " + SizeText(limit);
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode)) bytes->reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read: " + ErrorReason(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // The limit is checked again for pipes and for files that grow while being read. Exactly limit
    // bytes are accepted.
    if (bytes->size() + static_cast<std::size_t>(n) > limit) {
      *error = "larger than the limit of " + SizeText(limit);
      bytes->clear();
      ::close(fd);
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

std::string SizeText(std::uint64_t bytes) {
  // A larger unit is used only when it divides evenly, so no rounding hides the true limit: 1.5
  // GiB reads "1536 MiB" and 1500 reads "1500 bytes".
  if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Device and inode identify a file, so links and different spellings of one path match. A path
  // that cannot be examined matches nothing.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace qz::spooler
