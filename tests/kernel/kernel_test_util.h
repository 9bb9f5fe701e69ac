// Driving the kernel-mode graphics library through the graphics engine, the
// way a job drives it: a scratch printer registry, settings records made from
// the default printer's description, a device on the built-in printer whose
// spool stream is kept write by write, and readers of that stream.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qz/driver_devmode.h"
#include "qz/host/page.h"
#include "qz/epd.h"
#include "qz/settings.h"
#include "qz/stream/paperinfo.h"
#include "qz/stream/tags.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "qz/wire.h"

namespace qz::km::testing {

inline const std::string kDriverDir = QZ_DRIVER_DIR;
inline const std::string kKernelModule = kDriverDir + "/Qz7362km.so";

// A fresh printer registry for one test; the built-in printer takes its
// description from the build's driver directory.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzkm-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    ::setenv("QZ_HOME", dir_.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", kDriverDir.c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The default printer's settings, as the description makes them.
inline DriverDevmode DefaultSettings() {
  const std::vector<std::uint8_t> image = ReadFileBytes(kDriverDir + "/Qz7362.epd");
  EpdInfo* epd = FillEpdInfoFromImage(image.data(), image.size(), EPD_ALL);
  DriverDevmode dm{};
  SetDefaultDEVMODE(&dm, epd, kDefaultsFromDescription);
  DestroyEpdInfo(epd);
  return dm;
}

inline std::vector<std::uint8_t> SettingsBytes(const DriverDevmode& dm) {
  std::vector<std::uint8_t> bytes(kDriverDevmodeSize);
  WriteDriverDevmode(dm, std::span<std::uint8_t, kDriverDevmodeSize>(bytes.data(), kDriverDevmodeSize));
  return bytes;
}

// Settings for a print mode: colour or monochrome, Resolution, SpecialText.
struct ModeSettings {
  USHORT mode;
  SHORT color;
  SHORT resolution;
  LONG specialText;
};
inline constexpr ModeSettings kModes[] = {
    {0, 2, -2, 1}, {1, 2, -2, 0}, {2, 2, -3, 1}, {3, 2, -3, 0}, {4, 2, -4, 1},
    {5, 2, -4, 0}, {8, 1, -2, 0}, {12, 1, -4, 0}, {26, 1, -3, 0},
};

inline DriverDevmode SettingsForMode(USHORT mode) {
  DriverDevmode dm = DefaultSettings();
  for (const ModeSettings& m : kModes) {
    if (m.mode != mode) continue;
    dm.Public.dmColor = m.color;
    dm.Private.ColorMode = m.color == 2 ? 2 : 5;
    dm.Private.Resolution = m.resolution;
    dm.Private.SpecialText = m.specialText;
  }
  return dm;
}

// One job on the built-in printer, every write of its stream kept.
class Job {
 public:
  explicit Job(const DriverDevmode& settings) : Job(SettingsBytes(settings)) {}
  explicit Job(std::vector<std::uint8_t> settings, const std::string& printerName = std::string()) {
    std::u16string name(printerName.begin(), printerName.end());
    if (!OpenPrinterW(name.empty() ? nullptr : name.c_str(), &printer_, nullptr)) return;
    qz::engine::AttachPrinterSink(printer_, sink_.AsSink());
    qz::engine::DeviceOptions o;
    o.driverPath = kKernelModule;
    o.printer = printer_;
    o.settings = std::move(settings);
    device_ = qz::engine::PrintDevice::Open(o, &error_);
  }
  ~Job() {
    device_.reset();
    if (printer_ != nullptr) {
      qz::engine::DetachPrinterSink(printer_);
      ClosePrinter(printer_);
    }
  }
  qz::engine::PrintDevice* operator->() { return device_.get(); }
  qz::engine::PrintDevice* device() { return device_.get(); }
  bool ok() const { return device_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::vector<std::vector<std::uint8_t>>& writes() const { return sink_.writes(); }
  void ClearWrites() { sink_.Clear(); }
  void Close() { device_.reset(); }

  // One page: the drawing calls, then its end.
  bool Page(const std::function<void(qz::engine::PrintDevice&)>& draw = {}) {
    if (!device_->StartPage()) return false;
    if (draw) draw(*device_);
    return device_->EndPage();
  }

 private:
  HANDLE printer_ = nullptr;
  qz::engine::MemorySink sink_;
  std::unique_ptr<qz::engine::PrintDevice> device_;
  std::string error_;
};

// --- Reading the stream ------------------------------------------------------

inline std::int32_t TagNumber(const std::vector<std::uint8_t>& w) {
  return w.size() == stream::kTagSize ? stream::MatchTag(w) : 0;
}

// A band image as the stream carried it.
struct StreamImage {
  std::string tag;
  std::int32_t bytes = 0;  // from the image size record
  std::int32_t lines = 0;
  std::vector<std::vector<std::uint8_t>> rows;
};

// The stream as readable tokens: a tag alone ("SATRTDOC**"), a tag with its
// body size ("DEVMODE***:1268"), an image as "COLORIMAGE[lines x stride]"
// (its size record before it and its end tag after it checked against its
// lines), untagged data as "DATA:n".
// The framing is checked as it goes: a malformed stream fails the test.
struct StreamSummary {
  std::vector<std::string> tokens;
  std::vector<StreamImage> images;
  std::vector<std::vector<std::uint8_t>> paperInfos;
  std::vector<std::vector<std::uint8_t>> settings;
  std::string Text() const {
    std::string s;
    for (const std::string& t : tokens) s += (s.empty() ? "" : " ") + t;
    return s;
  }
};

inline StreamSummary Summarize(const std::vector<std::vector<std::uint8_t>>& writes) {
  StreamSummary out;
  std::int32_t announcedBytes = -1;
  std::int32_t announcedLines = -1;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::vector<std::uint8_t>& w = writes[i];
    const std::int32_t number = TagNumber(w);
    if (number == 0) {
      out.tokens.push_back("DATA:" + std::to_string(w.size()));
      continue;
    }
    const std::string tag(w.begin(), w.end());
    switch (number) {
      case stream::kRecDevmode:
      case stream::kRecJobName:
      case stream::kRecPaperInfo:
      case stream::kRecImageSize: {
        if (i + 1 >= writes.size()) {
          ADD_FAILURE() << tag << " without its body";
          return out;
        }
        const std::vector<std::uint8_t>& body = writes[++i];
        if (number == stream::kRecImageSize) {
          EXPECT_EQ(body.size(), stream::kImageSizeBodySize);
          if (body.size() != stream::kImageSizeBodySize) return out;
          stream::ImageSize size{};
          stream::ReadImageSize(std::span<const std::uint8_t, 8>(body.data(), 8), size);
          announcedBytes = size.Bytes;
          announcedLines = size.Lines;
          break;  // the image token says it all
        }
        if (number == stream::kRecPaperInfo) out.paperInfos.push_back(body);
        if (number == stream::kRecDevmode) out.settings.push_back(body);
        out.tokens.push_back(tag + ":" + std::to_string(body.size()));
        break;
      }
      case stream::kRecColorImage:
      case stream::kRecGrayImage:
      case stream::kRecBlackImage:
      case stream::kRecBlackText: {
        EXPECT_GE(announcedLines, 0) << tag << " without an image size record";
        StreamImage image;
        image.tag = tag;
        image.bytes = announcedBytes;
        image.lines = announcedLines;
        std::size_t stride = 0;
        for (std::int32_t l = 0; l < announcedLines; ++l) {
          if (i + 1 >= writes.size()) {
            ADD_FAILURE() << tag << " ends after " << l << " of " << announcedLines << " lines";
            return out;
          }
          image.rows.push_back(writes[++i]);
          stride = image.rows.back().size();
        }
        EXPECT_EQ(static_cast<std::int64_t>(stride) * announcedLines, announcedBytes) << tag;
        // The matching end tag closes the image.
        const std::int32_t end = number == stream::kRecColorImage   ? stream::kRecColorImageEnd
                                 : number == stream::kRecGrayImage  ? stream::kRecGrayImageEnd
                                 : number == stream::kRecBlackImage ? stream::kRecBlackImageEnd
                                                                    : stream::kRecBlackTextEnd;
        if (i + 1 >= writes.size() || TagNumber(writes[i + 1]) != end) {
          ADD_FAILURE() << tag << " is not closed by its end tag";
          return out;
        }
        ++i;
        out.tokens.push_back(tag + "[" + std::to_string(announcedLines) + "x" + std::to_string(stride) + "]");
        out.images.push_back(std::move(image));
        announcedBytes = announcedLines = -1;
        break;
      }
      default: out.tokens.push_back(tag); break;
    }
  }
  return out;
}

inline stream::PaperInfo DecodePaperInfo(const std::vector<std::uint8_t>& body) {
  stream::PaperInfo info{};
  if (body.size() == stream::kPaperInfoSize)
    stream::ReadPaperInfo(std::span<const std::uint8_t, stream::kPaperInfoSize>(body.data(), body.size()), info);
  return info;
}

inline DriverDevmode DecodeSettings(const std::vector<std::uint8_t>& body) {
  DriverDevmode dm{};
  if (body.size() == kDriverDevmodeSize)
    ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(body.data(), body.size()), dm);
  return dm;
}

// Repeats a token list n times (band sequences).
inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Pixel of a one-bit scan line: true when set (nothing drawn).
inline bool BitSet(const std::vector<std::uint8_t>& row, LONG x) {
  return (row[static_cast<std::size_t>(x) >> 3] >> (7 - (x & 7))) & 1;
}

// Number of cleared bits (black text) of a one-bit image inside a rectangle
// of band coordinates.
inline int CountBlack(const StreamImage& image, const RECTL& r) {
  int n = 0;
  for (LONG y = std::max<LONG>(r.top, 0); y < r.bottom && y < static_cast<LONG>(image.rows.size()); ++y)
    for (LONG x = std::max<LONG>(r.left, 0); x < r.right && (x >> 3) < static_cast<LONG>(image.rows[y].size()); ++x)
      n += BitSet(image.rows[y], x) ? 0 : 1;
  return n;
}

}  // namespace qz::km::testing
