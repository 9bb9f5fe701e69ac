// What every entry point of the driver's libraries has in common: the mark of
// a function a host finds by name, and the guard that keeps a C++ exception
// inside the library.
//
// Which names a library exports is its EXPORTS list (qz_driver_module in
// cmake/QzHelpers.cmake); a listed function must also carry QZ_DRIVER_EXPORT,
// because the libraries are compiled with hidden visibility.
//
// The callers are C hosts (the graphics engine, the spooler, applications, and
// the driver's own libraries through resolved pointers): an exception that
// left an entry would end the host's process. Every exported entry and every
// function handed to a host through a table therefore runs its body inside
// Guarded, which turns anything thrown into the entry's failure value.
#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "qz/types.h"
#include "qz/win32.h"

#define QZ_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace qz {

namespace detail {

// The last error a caller finds after an entry stopped an exception. The
// standard library's allocation failures (bad_alloc, and length_error for a
// size that cannot be allocated) are the only exceptions the driver's code
// can raise; anything else still stops here.
inline void SetLastErrorOfException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::length_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
}

}  // namespace detail

// Runs `body` and returns its result; when it throws, returns `failure` with
// the thread's last error set (ERROR_NOT_ENOUGH_MEMORY for a failed
// allocation).
template <class R, class Body>
R Guarded(R failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    detail::SetLastErrorOfException();
    return failure;
  }
}

// The same for an entry without a result.
template <class Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    detail::SetLastErrorOfException();
  }
}

// GuardedEntry<&F, failure>::Call: F as a function a host calls through a
// pointer (an entry table), guarded like an exported entry. An entry without a
// result takes 0 as its failure, which is not used.
template <auto F, auto Failure>
struct GuardedEntry;

template <class R, class... A, R (*F)(A...), auto Failure>
struct GuardedEntry<F, Failure> {
  static R Call(A... a) noexcept {
    if constexpr (std::is_void_v<R>) {
      GuardedVoid([&] { F(std::forward<A>(a)...); });
    } else {
      return Guarded<R>(Failure, [&]() -> R { return F(std::forward<A>(a)...); });
    }
  }
};

}  // namespace qz
