// Ports: where a job's printer language goes. A file, standard output, or a
// raw TCP connection to the printer.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"

namespace qz::spooler {
namespace {

// Turns a port name into an address, opens that address for writing and pushes a job's bytes into
// it, with cancellation and, for sockets, time limits. ParsePortName chooses the kind; Port::Open
// then takes standard output, opens a path or calls Connect, and wraps the descriptor in a
// DescriptorPort. Its first failure stays in error_ and stops further writes. Close has to follow
// the last Write, because for a socket it waits for the printer to take everything, which the
// destructor does not do. The cancel descriptor is polled but not read here, so no wait uses up
// its signal.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is folded, so a prefix has to be passed in lower case. The folding covers
    // ASCII letters and does not depend on the locale.
    const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string Reason(int error) {
  switch (error) {
    case EPIPE: return "the connection was closed by the printer";
    case ECONNRESET: return "the connection was reset by the printer";
    case ECONNREFUSED: return "the printer refused the connection";
    default: return ErrorReason(error);
  }
}

// Looks without waiting. A negative descriptor means that the caller offers no way to cancel.
bool Cancelled(int cancelFd) {
  if (cancelFd < 0) return false;
  pollfd p{cancelFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Waits until `fd` is ready for `events` or `cancelFd` becomes readable.
// 1 ready, 0 timed out, -1 cancelled, -2 failed (errno set).
int WaitFor(int fd, short events, int cancelFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  const nfds_t count = cancelFd >= 0 ? 2 : 1;
  for (;;) {
    const int n = ::poll(fds, count, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -2;
    if (n == 0) return 0;
    // Cancelling wins when both descriptors are ready. An error or hang-up on `fd` counts as
    // ready, so the caller's next call on it brings out the reason.
    if (count == 2 && fds[1].revents != 0) return -1;
    return 1;
  }
}

// One port over an open descriptor. Sockets are sent to without blocking and drained on Close;
// other descriptors get plain writes. After Close fd_ is -1, and Write refuses data.
class DescriptorPort : public Port {
 public:
  DescriptorPort(int fd, bool owned, bool socket, std::string name, int cancelFd, int sendTimeoutSeconds)
      : fd_(fd), owned_(owned), socket_(socket), name_(std::move(name)), cancelFd_(cancelFd),
        sendTimeoutMs_(sendTimeoutSeconds * 1000) {
    struct stat st {};
    // Pipes and sockets can stall on a reader that stopped, so Write waits for room on them before
    // each plain write. Other descriptors are written to directly.
    mayBlock_ = ::fstat(fd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }
  ~DescriptorPort() override {
    if (fd_ >= 0 && owned_) ::close(fd_);
  }
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (fd_ < 0 || !error_.empty()) return false;
    // Counted before anything is sent, so that a failure message can set the bytes taken against
    // all bytes handed in so far.
    offered_ += size;
    while (size > 0) {
      // A FIFO or standard output whose reader stopped would block the
      // write for ever: the port waits for room (cancellable), then writes
      // no more than a pipe takes at once.
      std::size_t chunk = size;
      if (!socket_ && mayBlock_ && cancelFd_ >= 0) {
        // There is no time limit here: a paused reader may go on later, and only the cancel
        // descriptor gives up. A failed wait (-2) has no branch of its own; the write below then
        // runs and reports its own error.
        const int ready = WaitFor(fd_, POLLOUT, cancelFd_, -1);
        if (ready == -1) return Fail("cancelled");
        chunk = std::min<std::size_t>(size, PIPE_BUF);
      }
      // MSG_NOSIGNAL turns a closed connection into EPIPE instead of a signal that would end the
      // process. MSG_DONTWAIT makes a full send buffer return at once, so that the waiting is done
      // by WaitFor, which can be cancelled and timed.
      const ssize_t n =
          socket_ ? ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd_, data, chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (socket_ && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          // The limit applies to one wait for room, not to the whole job. A slow printer that
          // keeps taking some data within each period does not time out.
          const int ready = WaitFor(fd_, POLLOUT, cancelFd_, sendTimeoutMs_);
          if (ready == 1) continue;
          if (ready == 0) return Fail("the printer took no data for " + Seconds(sendTimeoutMs_));
          if (ready == -1) return Fail("cancelled");
          return Fail(Reason(errno));
        }
        return Fail(Reason(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }
  bool Close() override {
    if (fd_ < 0) return error_.empty();
    // Draining needs the open descriptor, so it comes before close. After an earlier failure it is
    // skipped, as the job is lost anyway.
    if (socket_ && error_.empty()) Drain();
    if (owned_ && ::close(fd_) != 0 && error_.empty()) Fail(Reason(errno));
    fd_ = -1;
    return error_.empty();
  }
  std::string error() const override { return error_; }

 private:
  static std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

  // Keeps the first reason, since later errors tend to be its consequences. The result is false so
  // that callers can return it directly.
  bool Fail(const std::string& reason) {
    if (error_.empty()) {
      error_ = name_ + ": " + reason + " (" + std::to_string(Taken()) + " of " + std::to_string(offered_) +
               " bytes taken)";
    }
    return false;
  }

  // Bytes the other side has taken: for a socket, what it acknowledged.
  std::uint64_t Taken() const {
    int queued = 0;
    // Bytes still in the send queue are not yet acknowledged: with 10000 written and 1500 queued,
    // 8500 were taken. The comparison below keeps the unsigned difference from wrapping.
    if (socket_ && fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0)
      return written_ > static_cast<std::uint64_t>(queued) ? written_ - static_cast<std::uint64_t>(queued) : 0;
    return written_;
  }

  // The job counts as sent once the printer has taken every byte: the sending
  // side is shut down, then the port waits until nothing is left unacknowledged
  // and the printer closes the connection or stays silent.
  void Drain() {
    ::shutdown(fd_, SHUT_WR);
    constexpr int kSliceMs = 100;
    int quietMs = 0;
    // Each round adds a full slice to `waited`, even one that arriving data ended early. A send
    // timeout of 30 s therefore allows 300 rounds.
    for (int waited = 0;; waited += kSliceMs) {
      int queued = 0;
      if (::ioctl(fd_, SIOCOUTQ, &queued) != 0) queued = 0;
      // Running out of time is a failure only while bytes are unacknowledged. A printer that took
      // everything but keeps talking or holds the connection open still counts as served.
      if (waited >= sendTimeoutMs_) {
        if (queued > 0) Fail("the printer took no data for " + Seconds(sendTimeoutMs_));
        return;
      }
      const int ready = WaitFor(fd_, POLLIN, cancelFd_, kSliceMs);
      if (ready == -1) {
        Fail("cancelled");
        return;
      }
      if (ready == -2) {
        Fail(Reason(errno));
        return;
      }
      if (ready == 1) {
        // What the printer says back is read and dropped; its end means it
        // has everything.
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          // A connection that breaks after the last byte was acknowledged does the job no harm.
          if (queued > 0) Fail(Reason(errno));
          return;
        }
        quietMs = 0;
        continue;
      }
      // Silence counts only once nothing is queued; ten empty slices of 100 ms in a row then end
      // the wait.
      quietMs = queued > 0 ? 0 : quietMs + kSliceMs;
      if (quietMs >= kQuietMs) return;
    }
  }

  // A printer that has acknowledged everything and says nothing for this
  // long is done with the connection.
  static constexpr int kQuietMs = 1000;

  int fd_;
  bool owned_;
  bool socket_;
  std::string name_;
  int cancelFd_;
  // Zero for standard output and files, where no code path uses it.
  int sendTimeoutMs_;
  bool mayBlock_ = false;  // a pipe or FIFO that may not be read
  std::uint64_t written_ = 0;  // handed to the system
  std::uint64_t offered_ = 0;  // handed to the port
  std::string error_;
};

// Tries the resolved addresses in order and returns the first connected descriptor, which the
// caller then owns, or -1. The error text may be left from a failed address even when a later one
// succeeds, so the return value decides.
int Connect(const PortAddress& address, int cancelFd, std::string* error) {
  const std::string name = PortDisplayName(address);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  const int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    if (error) *error = name + ": cannot resolve " + address.host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    // A non-blocking socket lets connect return at once, so the wait for an answer can be timed
    // and cancelled.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    std::string why;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        why = Reason(errno);
      } else {
        const int ready = WaitFor(fd, POLLOUT, cancelFd, address.connectTimeoutSeconds * 1000);
        // A writable socket says only that the attempt has ended. Whether it succeeded is read
        // from SO_ERROR below.
        int soError = 0;
        socklen_t length = sizeof soError;
        if (ready == 0) why = "no answer within " + std::to_string(address.connectTimeoutSeconds) + " s";
        else if (ready == -1) why = "cancelled";
        else if (ready == -2) why = Reason(errno);
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0)
          why = Reason(soError != 0 ? soError : errno);
      }
    }
    if (!why.empty()) {
      if (error) *error = name + ": cannot connect: " + why;
      ::close(fd);
      fd = -1;
      // Other failures go on to the next address; a cancelled attempt must not start another one.
      if (why == "cancelled") break;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// Reads "connect-timeout=S&send-timeout=S".
bool ParseSocketOptions(const std::string& text, const std::string& options, PortAddress* out, std::string* error) {
  std::size_t at = 0;
  // The bound includes the end of the text, so an empty last item, as in "send-timeout=5&", is
  // looked at and refused. After a good last item `at` is one past the end and the loop stops.
  while (at <= options.size()) {
    const std::size_t end = std::min(options.find('&', at), options.size());
    const std::string item = options.substr(at, end - at);
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    int* target = key == "connect-timeout" ? &out->connectTimeoutSeconds
                  : key == "send-timeout"  ? &out->sendTimeoutSeconds
                                           : nullptr;
    long value = -1;
    // At most six characters keep the number small. A character that is no digit throws the value
    // so far below zero that later digits cannot bring it back: "1x5" gives -9999995, which the
    // range check refuses.
    if (eq != std::string::npos && eq + 1 < item.size() && item.size() - eq - 1 <= 6) {
      value = 0;
      for (char c : item.substr(eq + 1)) value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : -1000000;
    }
    if (target == nullptr || value < 1 || value > 86400) {
      if (error) {
        *error = "port '" + text + "': unknown option '" + item +
                 "' (connect-timeout=SECONDS or send-timeout=SECONDS, 1 to 86400)";
      }
      return false;
    }
    *target = static_cast<int>(value);
    at = end + 1;
  }
  return true;
}

}  // namespace

bool ParsePortName(std::u16string_view name, PortAddress* address, std::string* error) {
  const std::string text = Utf16ToUtf8(name);
  // Filled in locally, so a name that fails leaves the caller's address untouched.
  PortAddress out;
  if (StartsWithNoCase(text, "socket://")) {
    std::string rest = text.substr(9);
    std::string options;
    if (const auto query = rest.find('?'); query != std::string::npos) {
      options = rest.substr(query + 1);
      rest.resize(query);
    }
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
    // Without a port in the name, the value a new PortAddress starts with stays.
    if (!port.empty()) {
      long value = 0;
      for (char c : port) {
        // Testing the value before the next digit is added stops a long run of digits before it
        // can overflow: "999999" ends at 99999.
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
    if (!options.empty() && !ParseSocketOptions(text, options, &out, error)) return false;
  } else if (text == "-" || StartsWithNoCase(text, "stdout:")) {
    out.kind = PortAddress::Kind::kStdout;
  } else {
    out.kind = PortAddress::Kind::kFile;
    // Text with no known prefix is a path as it stands.
    out.path = StartsWithNoCase(text, "file:") ? text.substr(5) : text;
    if (out.path.empty()) {
      if (error) *error = "port '" + text + "' names no file";
      return false;
    }
  }
  *address = out;
  return true;
}

std::string PortDisplayName(const PortAddress& address) {
  switch (address.kind) {
    case PortAddress::Kind::kStdout: return "standard output";
    case PortAddress::Kind::kSocket: {
      // A colon inside the host marks an IPv6 address; the brackets that parsing removed are put
      // back so that the port stays readable.
      const bool v6 = address.host.find(':') != std::string::npos;
      return "socket://" + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
    }
    case PortAddress::Kind::kFile: return address.path;
  }
  return {};
}

std::unique_ptr<Port> Port::Open(const PortAddress& address, std::string* error, int cancelFd) {
  const std::string name = PortDisplayName(address);
  switch (address.kind) {
    case PortAddress::Kind::kStdout:
      // Standard output is not owned, so it stays open for the rest of the process after the port
      // is gone.
      return std::make_unique<DescriptorPort>(STDOUT_FILENO, false, false, name, cancelFd, 0);
    case PortAddress::Kind::kSocket: {
      const int fd = Connect(address, cancelFd, error);
      if (fd < 0) return nullptr;
      return std::make_unique<DescriptorPort>(fd, true, true, name, cancelFd, address.sendTimeoutSeconds);
    }
    case PortAddress::Kind::kFile: {
      // A FIFO or a device is written into as it is; only a regular file is
      // truncated.
      struct stat st {};
      // A path that does not exist is not special either, so the flags below create it.
      const bool special = ::stat(address.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
      if (special && S_ISDIR(st.st_mode)) {
        if (error) *error = name + ": is a directory";
        return nullptr;
      }
      const int flags = O_WRONLY | O_CLOEXEC | (special ? 0 : O_CREAT | O_TRUNC);
      // Opening a FIFO waits for its reader; a signal ends the wait (the
      // tools' handlers do not restart calls), and so does the cancel
      // descriptor.
      const int fd = Cancelled(cancelFd) ? (errno = EINTR, -1) : ::open(address.path.c_str(), flags, 0644);
      if (fd < 0) {
        // A cancel seen before opening sets EINTR itself, so it reads the same as a signal that
        // broke off the wait for a FIFO's reader.
        if (error) *error = name + (errno == EINTR ? ": cancelled" : ": cannot open: " + Reason(errno));
        return nullptr;
      }
      return std::make_unique<DescriptorPort>(fd, true, false, name, cancelFd, 0);
    }
  }
  return nullptr;
}

}  // namespace qz::spooler
