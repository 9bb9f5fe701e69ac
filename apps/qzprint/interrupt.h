// Interrupt and termination signals (SIGINT, SIGTERM, SIGHUP) while a command
// runs: the handler only records the signal, wakes the waits of ports through
// a descriptor, and asks the registered job to abort. The command stops at its
// next check and removes what it had not finished writing. A second signal
// ends the process at once.
#pragma once

namespace qz::printjob {
class Job;
}

namespace qzprint {

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// True once a signal came during the scope.
bool Interrupted();
// Readable once a signal came (for the waits of ports); -1 outside a scope.
int InterruptDescriptor();
// The job a signal aborts (null for none).
void SetInterruptedJob(qz::printjob::Job* job);

}  // namespace qzprint
