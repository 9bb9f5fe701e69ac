// The one symbol the graphics engine resolves by name: the entry table.
#include "pdev.h"

QZ_DRIVER_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&] { return qz::km::EnableDriver(iEngineVersion, cj, pded); });
}
