#include "interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "qz/printjob/printjob.h"

namespace qzprint {
namespace {

// What the handler may touch: lock-free atomics and a pipe.
std::atomic<bool> gInterrupted{false};
std::atomic<int> gWakeWrite{-1};
std::atomic<int> gWakeRead{-1};
std::atomic<qz::printjob::Job*> gJob{nullptr};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gOld[3];

void OnSignal(int) {
  gInterrupted.store(true);
  const int fd = gWakeWrite.load();
  const char byte = 1;
  if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
    // The pipe is readable already.
  }
  if (qz::printjob::Job* job = gJob.load()) job->RequestAbort();
}

}  // namespace

InterruptScope::InterruptScope() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead.store(fds[0]);
    gWakeWrite.store(fds[1]);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // No SA_RESTART: a blocking open or write of the main thread returns.
  // SA_RESETHAND: a second signal ends the process.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gOld[i]);
}

InterruptScope::~InterruptScope() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gOld[i], nullptr);
  gJob.store(nullptr);
  const int w = gWakeWrite.exchange(-1), r = gWakeRead.exchange(-1);
  if (w >= 0) ::close(w);
  if (r >= 0) ::close(r);
}

bool Interrupted() { return gInterrupted.load(); }
int InterruptDescriptor() { return gWakeRead.load(); }

void SetInterruptedJob(qz::printjob::Job* job) {
  gJob.store(job);
  if (job != nullptr && gInterrupted.load()) job->RequestAbort();
}

}  // namespace qzprint
