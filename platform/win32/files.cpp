// Files: a handle is an object of our own holding a POSIX descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>

#include "errors.h"
#include "qz/codepage.h"
#include "qz/win32.h"

namespace {

constexpr std::uint32_t kFileMagic = 0x454C4946u;  // "FILE"

struct FileObject {
  std::uint32_t magic;
  int fd;
};

FileObject* ToFile(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = static_cast<FileObject*>(h);
  return f->magic == kFileMagic ? f : nullptr;
}

bool PathOf(LPCWSTR name, std::string& path) {
  if (name == nullptr || name[0] == 0) return false;
  path = qz::Utf16ToUtf8(name);
  return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/, void* /*securityAttributes*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  std::string path;
  if (!PathOf(fileName, path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC;
  if (read && write) flags |= O_RDWR;
  else if (write) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if ((flags & O_CREAT) && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(qz::win32::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // Only regular files: a directory, a pipe or a device is not a file here.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new (std::nothrow) FileObject{kFileMagic, fd};
  if (f == nullptr) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return f;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) {
  FileObject* f = ToFile(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t distance = distanceToMove;
  if (distanceToMoveHigh != nullptr) {
    distance = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceToMoveHigh)) << 32) |
                                         static_cast<std::uint32_t>(distanceToMove));
  }
  int whence;
  switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  const off_t at = ::lseek(f->fd, static_cast<off_t>(distance), whence);
  if (at < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  const auto pos = static_cast<std::uint64_t>(at);
  if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(pos >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* /*overlapped*/) {
  if (bytesRead != nullptr) *bytesRead = 0;
  FileObject* f = ToFile(file);
  if (f == nullptr || (buffer == nullptr && bytesToRead != 0)) {
    SetLastError(f == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  auto* p = static_cast<unsigned char*>(buffer);
  while (done < bytesToRead) {
    const ssize_t n = ::read(f->fd, p + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(qz::win32::ErrorFromErrno(errno));
      if (bytesRead != nullptr) *bytesRead = done;
      return FALSE;
    }
    if (n == 0) break;  // end of file
    done += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* /*overlapped*/) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  FileObject* f = ToFile(file);
  if (f == nullptr || (buffer == nullptr && bytesToWrite != 0)) {
    SetLastError(f == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (done < bytesToWrite) {
    const ssize_t n = ::write(f->fd, p + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(qz::win32::ErrorFromErrno(errno));
      if (bytesWritten != nullptr) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  FileObject* f = ToFile(object);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  f->magic = 0;
  const int rc = ::close(f->fd);
  delete f;
  return rc == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  std::string path;
  struct stat st {};
  if (!PathOf(fileName, path) || ::stat(path.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
  std::string path;
  struct stat st {};
  if (!PathOf(fileName, path) || ::stat(path.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  if (fileAttributes & FILE_ATTRIBUTE_READONLY) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else mode |= S_IWUSR;
  if (::chmod(path.c_str(), mode) != 0) {
    SetLastError(qz::win32::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
