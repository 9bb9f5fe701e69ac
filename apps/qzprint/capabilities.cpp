// qzprint capabilities [NAME]: papers, bins, sizes and copies of a printer,
// as its interface library's DrvDeviceCapabilities answers them.
#include <cstdio>
#include <ostream>
#include <vector>

#include "commands.h"
#include "interface_library.h"
#include "qz/codepage.h"
#include "qz/host/printers.h"

namespace qzprint {
namespace {

using namespace qz::ui;

// Text of slot `index` of a capability's fixed-size name slots.
std::string SlotText(const std::vector<char16_t>& slots, std::size_t index, std::size_t slot) {
  // A name that fills its slot has no terminator, so the loop stops at the slot's length as well
  // as at a null character. Without that bound it would run on into the next name.
  std::u16string text;
  for (std::size_t i = 0; i < slot && slots[index * slot + i] != u'\0'; ++i) text.push_back(slots[index * slot + i]);
  return qz::Utf16ToUtf8(text);
}

// Tenths (or hundredths) of a millimetre as millimetres.
std::string Millimetres(long value, int divisor) {
  // The divisor also sets the decimals: 2100 with divisor 10 becomes "210.0", 21000 with divisor
  // 100 becomes "210.00".
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", divisor == 10 ? 1 : 2, static_cast<double>(value) / divisor);
  return text;
}

std::string Answer(DWORD value) {
  return value == kCapabilityUnanswered ? std::string("not answered") : std::to_string(value);
}

}  // namespace

// Returns 2 for wrong usage, 1 when the name is refused or the interface library is not usable,
// and 0 once the list is printed.
int RunCapabilities(const Arguments& args, std::ostream& out, std::ostream& err) {
  // No options exist, so an argument starting with a dash is answered with the usage line and not
  // taken as a printer name.
  if (args.size() > 1 || (!args.empty() && args[0].rfind("-", 0) == 0)) {
    err << "usage: qzprint capabilities [NAME]\n";
    return 2;
  }
  if (std::string why; !args.empty() && !qz::spooler::CheckPrinterName(args[0], &why)) {
    err << "qzprint capabilities: " << why << "\n";
    return 1;
  }
  const InterfaceLibrary ui(args.empty() ? std::string() : args[0]);
  if (!ui.ok()) {
    err << "qzprint capabilities: " << ui.error() << "\n";
    return 1;
  }
  out << "printer: " << qz::Utf16ToUtf8(ui.name()) << "\n";

  const DWORD papers = ui.Count(DC_PAPERS);
  // One spare entry keeps the buffers non-empty when the count is 0; the loop below never prints
  // it. Sizes take two numbers per paper, so paper 1 has its width at index 2 and its height at
  // index 3.
  std::vector<WORD> paperCodes(papers + 1);
  std::vector<std::int32_t> sizes(2 * (papers + 1));
  std::vector<char16_t> paperNames(kPaperNameSlot * (papers + 1));
  // Codes, sizes and names come from three separate queries and are joined by index alone, which
  // relies on the library listing papers in the same order each time.
  if (papers > 0) {
    ui.Capabilities(DC_PAPERS, paperCodes.data());
    ui.Capabilities(DC_PAPERSIZE, sizes.data());
    ui.Capabilities(DC_PAPERNAMES, paperNames.data());
  }
  out << "papers: " << papers << "\n";
  for (DWORD i = 0; i < papers; ++i) {
    out << "  " << paperCodes[i] << "  " << SlotText(paperNames, i, kPaperNameSlot) << "  "
        << Millimetres(sizes[2 * i], 10) << " x " << Millimetres(sizes[2 * i + 1], 10) << " mm\n";
  }

  const DWORD bins = ui.Count(DC_BINS);
  std::vector<WORD> binCodes(bins + 1);
  std::vector<char16_t> binNames(kBinNameSlot * (bins + 1));
  // Bins follow the papers' pattern, with their own slot length, which must match the one passed
  // to SlotText.
  if (bins > 0) {
    ui.Capabilities(DC_BINS, binCodes.data());
    ui.Capabilities(DC_BINNAMES, binNames.data());
  }
  out << "bins: " << bins << "\n";
  for (DWORD i = 0; i < bins; ++i) out << "  " << binCodes[i] << "  " << SlotText(binNames, i, kBinNameSlot) << "\n";

  // Zeroed first, so an extent the library does not fill in prints as 0.00. These values are in
  // hundredths of a millimetre, unlike the paper sizes above, which are in tenths.
  std::int32_t minExtent[2] = {}, maxExtent[2] = {};
  ui.Capabilities(DC_MINEXTENT, minExtent);
  ui.Capabilities(DC_MAXEXTENT, maxExtent);
  out << "custom size: " << Millimetres(minExtent[0], 100) << " x " << Millimetres(minExtent[1], 100) << " mm to "
      << Millimetres(maxExtent[0], 100) << " x " << Millimetres(maxExtent[1], 100) << " mm\n";
  // From here on the answer is the return value itself, so no output buffer is passed.
  out << "copies: up to " << Answer(ui.Capabilities(DC_COPIES, nullptr)) << "\n";
  out << "orientation: landscape turns by " << Answer(ui.Capabilities(DC_ORIENTATION, nullptr)) << " degrees\n";
  out << "duplex: " << Answer(ui.Capabilities(DC_DUPLEX, nullptr)) << "\n";
  out << "truetype: " << Answer(ui.Capabilities(DC_TRUETYPE, nullptr)) << "\n";
  char fields[16];
  // Shown in hexadecimal because it is a set of bits. The longest text, "0x" with eight digits and
  // the terminator, takes 11 of the 16 characters.
  std::snprintf(fields, sizeof fields, "0x%X", static_cast<unsigned>(ui.Capabilities(DC_FIELDS, nullptr)));
  char versions[64];
  std::snprintf(versions, sizeof versions, "0x%X, driver 0x%X", static_cast<unsigned>(ui.Capabilities(DC_VERSION, nullptr)),
                static_cast<unsigned>(ui.Capabilities(DC_DRIVER, nullptr)));
  // The two sizes are the public part of the record and the driver's private part behind it.
  out << "settings record: fields " << fields << ", size " << Answer(ui.Capabilities(DC_SIZE, nullptr)) << " + "
      << Answer(ui.Capabilities(DC_EXTRA, nullptr)) << " bytes, version " << versions << "\n";
  return 0;
}

}  // namespace qzprint
