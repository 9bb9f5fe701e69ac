// WritePrinter: the user-mode driver's output, handed to the route the job
// open on the printer handle attached (its port).
#include <map>
#include <mutex>

#include "qz/spooler_host.h"

namespace qz::spooler {
namespace {

struct Routes {
  std::mutex mutex;
  std::map<HANDLE, WriteRoute> routes;
};

Routes& TheRoutes() {
  static Routes* routes = new Routes;  // lives for the whole process
  return *routes;
}

}  // namespace

bool AttachWriteRoute(HANDLE printer, WriteRoute route) {
  Routes& r = TheRoutes();
  std::lock_guard lock(r.mutex);
  return r.routes.emplace(printer, std::move(route)).second;
}

void DetachWriteRoute(HANDLE printer) {
  Routes& r = TheRoutes();
  std::lock_guard lock(r.mutex);
  r.routes.erase(printer);
}

}  // namespace qz::spooler

BOOL WritePrinter(HANDLE printer, const void* buffer, DWORD count, DWORD* written) {
  if (written != nullptr) *written = 0;
  qz::spooler::WriteRoute route;
  {
    qz::spooler::Routes& r = qz::spooler::TheRoutes();
    std::lock_guard lock(r.mutex);
    const auto it = r.routes.find(printer);
    if (it != r.routes.end()) route = it->second;
  }
  if (!route) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (buffer == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (count != 0 && !route(static_cast<const std::uint8_t*>(buffer), count)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (written != nullptr) *written = count;
  return TRUE;
}
