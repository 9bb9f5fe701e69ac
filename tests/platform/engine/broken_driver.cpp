// A printer graphics library whose entry table lacks DrvEnableSurface.
#include "qz/winddi.h"

namespace {
DHPDEV EnablePDEV(const BYTE*, ULONG, LPWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG, DEVINFO*, HDEV, LPWSTR, HANDLE) {
  return nullptr;
}
void CompletePDEV(DHPDEV, HDEV) {}
void DisablePDEV(DHPDEV) {}
void DisableSurface(DHPDEV) {}
DRVFN g_table[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&EnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&CompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DisablePDEV)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DisableSurface)},
};
}  // namespace

QZ_DRIVER_EXPORT BOOL DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA* pded) {
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  pded->c = 4;
  pded->pdrvfn = g_table;
  return TRUE;
}
