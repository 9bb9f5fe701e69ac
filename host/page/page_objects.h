// Engine objects made from the descriptions of the host's page API.
#pragma once

#include <memory>

#include "internal.h"
#include "qz/host/page.h"

namespace qz::engine::detail {

// A brush for a device: solid colours in the device palette (dithered by the
// driver for indexed palettes when it offers to), hatches and patterns as
// pattern brushes the driver may realise.
std::unique_ptr<BrushObj> MakeBrushObj(Device* device, const qz::engine::Brush& desc);
// An engine bitmap over an image's pixels (borrowed) and what its pixel
// values mean. Null for an image whose sizes do not hold together.
HSURF BitmapFromImage(const qz::engine::Image& image, SourceColors& colors);
// A direct-colour image (16, 24 or 32 bits) as 24 bits in the channel order
// of a direct device palette (blue first for PAL_BGR, red first for PAL_RGB),
// so that it reaches the driver with a trivial translation; other images and
// other palettes keep the image as it is.
qz::engine::Image DeviceLayout(const qz::engine::Image& image, const Palette* palette);
}  // namespace qz::engine::detail
