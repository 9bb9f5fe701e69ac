// The clip walk every drawing path uses: a single rectangle for simple clips,
// batches of up to 50 rectangles from the graphics engine for complex ones.
#include "orvex.h"

namespace qz::orvex {

int BeginCliping(CLIPOBJ* pco, int mode, int direction) {
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) return 0;
  if (direction < 0 || direction > 3) return 0;
  if (pco->iDComplexity == DC_RECT) return 1;
  if (pco->iDComplexity != DC_COMPLEX) return 0;
  if (mode == 2) return 0;
  if (mode != 0) return 1;
  // Rectangles come in the order the pixel loops run (direction 0: left to
  // right, top to bottom; 3: right to left, bottom to top), so that an
  // overlapping copy reads every source pixel before another clip rectangle
  // overwrites it.
  static constexpr ULONG kOrder[4] = {CD_RIGHTDOWN, CD_RIGHTUP, CD_LEFTDOWN, CD_LEFTUP};
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, kOrder[direction], kClipBatchLimit);
  return 1;
}

int EnumClipingRegion(CLIPOBJ* pco, int mode, ClipBatch* batch) {
  batch->c = 0;
  if (pco == nullptr) return 0;
  if (pco->iDComplexity == DC_RECT) {
    batch->c = 1;
    batch->arcl[0] = pco->rclBounds;
    return 1;
  }
  if (pco->iDComplexity == DC_COMPLEX && mode == 0) {
    const BOOL more = CLIPOBJ_bEnum(pco, sizeof *batch, reinterpret_cast<ULONG*>(batch));
    if (batch->c > kClipBatchLimit) batch->c = kClipBatchLimit;
    return more ? 2 : 1;
  }
  return 0;
}

}  // namespace qz::orvex
