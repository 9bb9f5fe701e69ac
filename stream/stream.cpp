#include <cstring>

#include "qz/stream/paperinfo.h"
#include "qz/stream/tags.h"
#include "qz/wire.h"

namespace qz::stream {
namespace {
namespace po = paperinfo_offset;
using wire::Contiguous;
static_assert(Contiguous({{po::PlaneFlags, 1}, {po::Reserved1, 1}, {po::PrintMode, 2}, {po::PageCount, 4},
                          {po::BandCount, 4}, {po::Orientation, 2}, {po::Scaling, 2}, {po::Resolution, 2},
                          {po::Reserved18, 2}, {po::PaperWidth, 4}, {po::PaperLength, 4},
                          {po::LeftMargin, 4}, {po::TopMargin, 4}, {po::PrintableWidth, 4},
                          {po::PrintableLength, 4}, {po::Reserved44, 16}, {po::PrintPaperWidthPixels, 4},
                          {po::PrintPaperLengthPixels, 4}, {po::PageWidthPixels, 4},
                          {po::PageHeightPixels, 4}, {po::LeftMarginPixels, 4}, {po::TopMarginPixels, 4},
                          {po::PrintableWidthPixels, 4}, {po::PrintableHeightPixels, 4},
                          {po::BandWidthPixels, 4}, {po::BandHeightPixels, 4}},
                         0, kPaperInfoSize));
}  // namespace

void ReadPaperInfo(std::span<const std::uint8_t, kPaperInfoSize> in, PaperInfo& out) {
  using namespace wire;
  const std::uint8_t* b = in.data();
  out.PlaneFlags = GetU8(b + po::PlaneFlags);
  out.Reserved1 = GetU8(b + po::Reserved1);
  out.PrintMode = GetU16(b + po::PrintMode);
  out.PageCount = GetI32(b + po::PageCount);
  out.BandCount = GetI32(b + po::BandCount);
  out.Orientation = GetI16(b + po::Orientation);
  out.Scaling = GetI16(b + po::Scaling);
  out.Resolution = GetI16(b + po::Resolution);
  out.Reserved18 = GetI16(b + po::Reserved18);
  out.PaperWidth = GetI32(b + po::PaperWidth);
  out.PaperLength = GetI32(b + po::PaperLength);
  out.LeftMargin = GetI32(b + po::LeftMargin);
  out.TopMargin = GetI32(b + po::TopMargin);
  out.PrintableWidth = GetI32(b + po::PrintableWidth);
  out.PrintableLength = GetI32(b + po::PrintableLength);
  for (int i = 0; i < 4; ++i) out.Reserved44[i] = GetI32(b + po::Reserved44 + 4 * i);
  out.PrintPaperWidthPixels = GetI32(b + po::PrintPaperWidthPixels);
  out.PrintPaperLengthPixels = GetI32(b + po::PrintPaperLengthPixels);
  out.PageWidthPixels = GetI32(b + po::PageWidthPixels);
  out.PageHeightPixels = GetI32(b + po::PageHeightPixels);
  out.LeftMarginPixels = GetI32(b + po::LeftMarginPixels);
  out.TopMarginPixels = GetI32(b + po::TopMarginPixels);
  out.PrintableWidthPixels = GetI32(b + po::PrintableWidthPixels);
  out.PrintableHeightPixels = GetI32(b + po::PrintableHeightPixels);
  out.BandWidthPixels = GetI32(b + po::BandWidthPixels);
  out.BandHeightPixels = GetI32(b + po::BandHeightPixels);
}

void WritePaperInfo(const PaperInfo& in, std::span<std::uint8_t, kPaperInfoSize> out) {
  using namespace wire;
  std::uint8_t* b = out.data();
  PutU8(b + po::PlaneFlags, in.PlaneFlags);
  PutU8(b + po::Reserved1, in.Reserved1);
  PutU16(b + po::PrintMode, in.PrintMode);
  PutI32(b + po::PageCount, in.PageCount);
  PutI32(b + po::BandCount, in.BandCount);
  PutI16(b + po::Orientation, in.Orientation);
  PutI16(b + po::Scaling, in.Scaling);
  PutI16(b + po::Resolution, in.Resolution);
  PutI16(b + po::Reserved18, in.Reserved18);
  PutI32(b + po::PaperWidth, in.PaperWidth);
  PutI32(b + po::PaperLength, in.PaperLength);
  PutI32(b + po::LeftMargin, in.LeftMargin);
  PutI32(b + po::TopMargin, in.TopMargin);
  PutI32(b + po::PrintableWidth, in.PrintableWidth);
  PutI32(b + po::PrintableLength, in.PrintableLength);
  for (int i = 0; i < 4; ++i) PutI32(b + po::Reserved44 + 4 * i, in.Reserved44[i]);
  PutI32(b + po::PrintPaperWidthPixels, in.PrintPaperWidthPixels);
  PutI32(b + po::PrintPaperLengthPixels, in.PrintPaperLengthPixels);
  PutI32(b + po::PageWidthPixels, in.PageWidthPixels);
  PutI32(b + po::PageHeightPixels, in.PageHeightPixels);
  PutI32(b + po::LeftMarginPixels, in.LeftMarginPixels);
  PutI32(b + po::TopMarginPixels, in.TopMarginPixels);
  PutI32(b + po::PrintableWidthPixels, in.PrintableWidthPixels);
  PutI32(b + po::PrintableHeightPixels, in.PrintableHeightPixels);
  PutI32(b + po::BandWidthPixels, in.BandWidthPixels);
  PutI32(b + po::BandHeightPixels, in.BandHeightPixels);
}

const UmpdCommand lpUmpdCommandList[21] = {
    {"DEVMODE***", kRecDevmode},       {"JOBNAME***", kRecJobName},
    {"PAPERINFO*", kRecPaperInfo},     {"SATRTDOC**", kRecStartDoc},
    {"STARTPAGE*", kRecStartPage},     {"RESETPAGE*", kRecResetPage},
    {"COLORIMAGE", kRecColorImage},    {"GRAYIMAGE*", kRecGrayImage},
    {"BLACKIMAGE", kRecBlackImage},    {"BLACKTEXT*", kRecBlackText},
    {"ENDPAGE***", kRecEndPage},       {"ENDDOC****", kRecEndDoc},
    {"ABORTDOC**", kRecAbortDoc},      {"WATERMARK*", kRecWatermark},
    {"NEXTBAND**", kRecNextBand},      {"COLIMGEND*", kRecColorImageEnd},
    {"GRAYIMGEND", kRecGrayImageEnd},  {"BLKIMGEND*", kRecBlackImageEnd},
    {"BLTXIMGEND", kRecBlackTextEnd},  {"IMAGESIZE*", kRecImageSize},
    {nullptr, 0},
};

std::int32_t MatchTag(std::span<const std::uint8_t> write) {
  if (write.size() != kTagSize) return 0;
  for (const UmpdCommand* c = lpUmpdCommandList; c->Tag != nullptr; ++c)
    if (std::memcmp(write.data(), c->Tag, kTagSize) == 0) return c->Number;
  return 0;
}

const char* TagOf(std::int32_t number) {
  for (const UmpdCommand* c = lpUmpdCommandList; c->Tag != nullptr; ++c)
    if (c->Number == number) return c->Tag;
  return nullptr;
}

void ReadImageSize(std::span<const std::uint8_t, kImageSizeBodySize> in, ImageSize& out) {
  out.Bytes = wire::GetI32(in.data());
  out.Lines = wire::GetI32(in.data() + 4);
}

void WriteImageSize(const ImageSize& in, std::span<std::uint8_t, kImageSizeBodySize> out) {
  wire::PutI32(out.data(), in.Bytes);
  wire::PutI32(out.data() + 4, in.Lines);
}

}  // namespace qz::stream
