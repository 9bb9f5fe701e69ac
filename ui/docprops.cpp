// DrvDocumentPropertySheets without sheet information: the application's way
// to obtain the printer's default settings or merge its own into them.
#include <array>

#include "qz/epd.h"
#include "qz/profile.h"
#include "qz/settings.h"
#include "qz/wire.h"
#include "ui.h"

namespace qz::ui {
namespace {

constexpr SHORT DMPAPER_LETTER = 1;
constexpr SHORT DMPAPER_A4 = 9;

// The number of a decimal text (leading digits after an optional minus), 0
// when it has none.
long DecimalValue(const WCHAR* text) {
  long value = 0;
  bool negative = false;
  if (*text == u'-') {
    negative = true;
    ++text;
  }
  for (; *text >= u'0' && *text <= u'9' && value < 100000; ++text) value = value * 10 + (*text - u'0');
  return negative ? -value : value;
}

// The one-time paper choice: a paper size remembered in WIN.INI by the sheets
// replaces the output's paper size once (only over the usual defaults, A4 or
// Letter, when the application handed in settings) and is then cleared.
void ApplyRememberedPaper(const DocumentPropertyHeader& header, std::span<std::uint8_t> output) {
  WCHAR text[32] = {};
  GetProfileStringW(kSelectPaperSection, kSelectPaperKey, u"NONE", text, 32);
  if (std::u16string_view(text) == u"NONE") return;
  const long paper = DecimalValue(text);
  if (paper == 0) return;
  bool apply = true;
  if (header.pdmIn != nullptr) {
    // A record too short to hold a paper size has none of the two.
    apply = false;
    if (header.cbIn >= devmode_offset::dmPaperSize + 2) {
      const SHORT in = static_cast<SHORT>(wire::GetU16(header.pdmIn + devmode_offset::dmPaperSize));
      apply = in == DMPAPER_A4 || in == DMPAPER_LETTER;
    }
  }
  if (apply && output.size() >= devmode_offset::dmPaperSize + 2)
    wire::PutU16(output.data() + devmode_offset::dmPaperSize, static_cast<WORD>(paper));
  WriteProfileStringW(kSelectPaperSection, kSelectPaperKey, u"0");
}

}  // namespace

LONG DocumentPropertiesWithoutSheets(DocumentPropertyHeader* header) {
  // cbOut is the output's capacity on entry; the caller always learns the
  // size of a full record.
  const DWORD capacity = header->cbOut;
  header->cbOut = kDriverDevmodeSize;
  if (header->fMode == 0 || header->pdmOut == nullptr) return static_cast<LONG>(kDriverDevmodeSize);

  const std::span<const std::uint8_t> input = header->pdmIn != nullptr
                                                  ? std::span<const std::uint8_t>(header->pdmIn, header->cbIn)
                                                  : std::span<const std::uint8_t>();
  const std::span<std::uint8_t> output(header->pdmOut, capacity);
  EpdInfo* epd = CreateEpdInfo(header->hPrinter, header->pszPrinterName, EPD_ALL);
  // Without the description there are no settings to give.
  if (epd == nullptr) return -1;
  DriverDevmode settings{};
  SetDefaultDEVMODE(&settings, epd, kDefaultsFromPrinter);
  ValidateSetDEVMODE(&settings, input, epd);
  DestroyEpdInfo(epd);

  if (header->fMode & (DM_UPDATE | DM_COPY)) {
    std::array<std::uint8_t, kDriverDevmodeSize> bytes{};
    WriteDriverDevmode(settings, bytes);
    // An output too small for the record is a failure, not a success with
    // the output left as it was.
    if (!ConvertDevmodeOut(bytes, input, output)) return -1;
  }
  ApplyRememberedPaper(*header, output);
  return 1;
}

}  // namespace qz::ui
