// Ports: where a job's printer language goes. A file, standard output, or a
// raw TCP connection to the printer.
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qz/codepage.h"
#include "qz/host/jobs.h"

namespace qz::spooler {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes everything to a descriptor, resuming after interruptions.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, bool socket) {
  while (size > 0) {
    const ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class DescriptorPort : public Port {
 public:
  DescriptorPort(int fd, bool owned, bool socket) : fd_(fd), owned_(owned), socket_(socket) {}
  ~DescriptorPort() override { Close(); }
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (fd_ < 0) return false;
    if (!WriteAll(fd_, data, size, socket_)) failed_ = true;
    return !failed_;
  }
  bool Close() override {
    if (fd_ < 0) return !failed_;
    if (owned_) {
      if (socket_) ::shutdown(fd_, SHUT_WR);
      if (::close(fd_) != 0) failed_ = true;
    }
    fd_ = -1;
    return !failed_;
  }

 private:
  int fd_;
  bool owned_;
  bool socket_;
  bool failed_ = false;
};

int Connect(const std::string& host, std::uint16_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    if (error) *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (error) *error = SystemError("cannot connect to " + host + ":" + service);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

bool ParsePortName(std::u16string_view name, PortAddress* address, std::string* error) {
  const std::string text = Utf16ToUtf8(name);
  PortAddress out;
  if (StartsWithNoCase(text, "socket://")) {
    std::string rest = text.substr(9);
    if (const auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
    std::string host = rest;
    std::string port;
    if (!rest.empty() && rest[0] == '[') {  // [IPv6 address]:port
      const auto close = rest.find(']');
      if (close == std::string::npos) {
        if (error) *error = "port '" + text + "': unterminated address";
        return false;
      }
      host = rest.substr(1, close - 1);
      if (close + 1 < rest.size()) {
        if (rest[close + 1] != ':') {
          if (error) *error = "port '" + text + "': malformed address";
          return false;
        }
        port = rest.substr(close + 2);
      }
    } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (host.empty()) {
      if (error) *error = "port '" + text + "' names no host";
      return false;
    }
    out.kind = PortAddress::Kind::kSocket;
    out.host = host;
    if (!port.empty()) {
      long value = 0;
      for (char c : port) {
        if (c < '0' || c > '9' || value > 65535) {
          value = -1;
          break;
        }
        value = value * 10 + (c - '0');
      }
      if (value < 1 || value > 65535) {
        if (error) *error = "port '" + text + "': the TCP port must be 1 to 65535";
        return false;
      }
      out.port = static_cast<std::uint16_t>(value);
    }
  } else if (text == "-" || StartsWithNoCase(text, "stdout:")) {
    out.kind = PortAddress::Kind::kStdout;
  } else {
    out.kind = PortAddress::Kind::kFile;
    out.path = StartsWithNoCase(text, "file:") ? text.substr(5) : text;
    if (out.path.empty()) {
      if (error) *error = "port '" + text + "' names no file";
      return false;
    }
  }
  *address = out;
  return true;
}

std::unique_ptr<Port> Port::Open(const PortAddress& address, std::string* error) {
  switch (address.kind) {
    case PortAddress::Kind::kStdout: return std::make_unique<DescriptorPort>(STDOUT_FILENO, false, false);
    case PortAddress::Kind::kSocket: {
      const int fd = Connect(address.host, address.port, error);
      if (fd < 0) return nullptr;
      return std::make_unique<DescriptorPort>(fd, true, true);
    }
    case PortAddress::Kind::kFile: {
      const int fd = ::open(address.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (error) *error = SystemError("cannot open " + address.path);
        return nullptr;
      }
      return std::make_unique<DescriptorPort>(fd, true, false);
    }
  }
  return nullptr;
}

}  // namespace qz::spooler
