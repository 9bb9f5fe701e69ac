// The one symbol the graphics engine resolves by name: the entry table.
#include "pdev.h"

QZ_DRIVER_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  return qz::km::EnableDriver(iEngineVersion, cj, pded);
}
