// The printer command module, tested through the entry points of the built
// Qz7362cm.so, loaded from the driver directory as the post-processor loads it.
// Settings and paper information cross the boundary as their wire bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qz/commands/commands.h"
#include "qz/driver_devmode.h"
#include "qz/stream/paperinfo.h"

namespace {

namespace qc = qz::commands;
using qz::stream::PaperInfo;

// Kept as a literal of its own so that the hex escape ends with it. Written in one piece,
// "\x1bE007" would take E007 as further hex digits, while ESC "E007" is joined after the escape
// has been read.
#define ESC "\x1b"

// The loaded module and its entry points.
struct Module {
  // The pointers start as null and stay null when the library or a name is missing, so a failed
  // load shows up in Complete() and not in the constructor. The handle is not closed here, which
  // keeps the entry points valid until the process ends.
  void* handle = nullptr;
  PFN_DllInitialize init = nullptr;
  PFN_QueryStartDocCommand startDoc = nullptr;
  PFN_QueryStartPageCommand startPage = nullptr;
  PFN_QueryImageCommand image = nullptr;
  PFN_QueryEndPageCommand endPage = nullptr;
  PFN_QueryEndDocCommand endDoc = nullptr;
  PFN_QueryAbortDocCommand abortDoc = nullptr;
  PFN_QuerySpecialCommand special = nullptr;

  Module() {
    const std::string path = std::string(QZ_DRIVER_DIR) + "/Qz7362cm.so";
    // RTLD_NOW makes an unresolved symbol fail here, at load time, instead of in the middle of a
    // later test. RTLD_LOCAL keeps the module's symbols from satisfying those of libraries loaded
    // afterwards.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Get(init, qc::kDllInitializeName);
    Get(startDoc, qc::kQueryStartDocCommandName);
    Get(startPage, qc::kQueryStartPageCommandName);
    Get(image, qc::kQueryImageCommandName);
    Get(endPage, qc::kQueryEndPageCommandName);
    Get(endDoc, qc::kQueryEndDocCommandName);
    Get(abortDoc, qc::kQueryAbortDocCommandName);
    Get(special, qc::kQuerySpecialCommandName);
  }
  // F is deduced from the member passed in, so the cast always matches the pointer type it is
  // stored in. The compiler cannot check that type against the export itself. dlsym returns null
  // for an unknown name, and that null is kept.
  template <class F>
  void Get(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
  }
  bool Complete() const {
    return handle && init && startDoc && startPage && image && endPage && endDoc && abortDoc && special;
  }
};

// The function-local static loads the module on first use and shares that one instance among the
// tests. Tests assert Complete() before calling through it, because a call through a null entry
// point would crash the whole test program.
const Module& Cm() {
  static const Module m;
  return m;
}

// One job's records, in their in-memory form, turned into wire bytes per call.
struct Job {
  // Value initialisation zeroes both records, so a field that the constructor does not set reaches
  // the module as 0. The expected strings rely on this, for example Z0, a0 and T0,000.
  qz::DriverDevmode dm{};
  PaperInfo paper{};
  std::array<std::uint8_t, qz::kDriverDevmodeSize> dmBytes{};
  std::array<std::uint8_t, qz::stream::kPaperInfoSize> paperBytes{};

  // These defaults are the baseline of the expected commands: PrintPaper 9 gives A5, PrintMode 3
  // gives O021, ColorMode 2 gives I2 and a width of 4961 gives 04992. Changing one of them changes
  // the expectation of the cases that do not set that field themselves.
  Job() {
    auto& pub = dm.Public;
    pub.dmSpecVersion = 0x401;
    pub.dmDriverVersion = 0x400;
    pub.dmSize = 220;
    pub.dmDriverExtra = 1048;
    pub.dmOrientation = 1;
    pub.dmPaperSize = 9;
    pub.dmCopies = 1;
    pub.dmDefaultSource = 0;
    pub.dmColor = 2;
    pub.dmDuplex = 1;
    auto& p = dm.Private;
    p.Signature = p.EndSignature = qz::kMskcSignature;
    p.PrintPaper = 9;
    p.Layout = 1;
    p.LayoutFrame = 1;
    p.ColorMode = 2;
    p.CustomColorMode = 255;
    p.ColorLevel = 3;
    p.Smoothing = 1;
    paper.PrintMode = 3;
    paper.Orientation = 1;
    paper.Resolution = 300;
    paper.PrintableWidthPixels = 4961;
    paper.PrintableHeightPixels = 7016;
  }
  // Serialises dm again on each call and returns a pointer into this job. A change to dm reaches
  // the module only after another call, and the pointer must not outlive the job.
  const std::uint8_t* Settings() {
    qz::WriteDriverDevmode(dm, dmBytes);
    return dmBytes.data();
  }
  // Not const, because the end-of-page query writes to the flags byte of this buffer. Another call
  // rewrites the buffer from paper and so discards what the module stored there.
  std::uint8_t* Paper() {
    qz::stream::WritePaperInfo(paper, paperBytes);
    return paperBytes.data();
  }
};

// Takes the length from n instead of looking for a NUL, so bytes such as 0xFF and unwritten 0xEE
// fill survive the comparison. n must not exceed v.size().
std::string Bytes(const std::vector<std::uint8_t>& v, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(v.data()), n);
}

// Checks on the way that the returned length and the one stored through the pointer agree, so
// callers need to look only at the text.
std::string StartDoc(Job& job) {
  std::vector<std::uint8_t> buf(qc::kMaxCommandLength);
  DWORD len = 0;
  const DWORD n = Cm().startDoc(job.Settings(), job.Paper(), buf.data(), 0, &len);
  EXPECT_EQ(n, len);
  return Bytes(buf, n);
}

std::string StartPage(Job& job, DWORD page = 1) {
  std::vector<std::uint8_t> buf(qc::kMaxCommandLength);
  DWORD len = 0;
  const DWORD n = Cm().startPage(job.Settings(), job.Paper(), page, buf.data(), 0, &len);
  EXPECT_EQ(n, len);
  return Bytes(buf, n);
}

// The commands of a command sequence, split before every ESC and form feed.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) {
    // The out.empty() test opens a first piece even when the sequence does not begin with ESC or a
    // form feed; without it, back() would be called on an empty vector. ESC "U1000\x0c" splits
    // into the U command and a lone form feed.
    if (c == '\x1b' || c == '\x0c' || out.empty()) out.emplace_back();
    out.back().push_back(c);
  }
  return out;
}

// The letters after each ESC, in order: the shape of a command sequence.
std::string Letters(const std::string& s) {
  std::string out;
  for (const std::string& c : Split(s))
    if (c.size() > 1 && c[0] == '\x1b') out.push_back(c[1]);
  return out;
}

// Every command of the sequence with the letter, concatenated (ESC H comes as
// four commands, one per plane).
std::string CommandOf(const std::string& s, char letter) {
  // Stays empty when the command is absent, which the tests use to check that an entry was left
  // out. The comparison is case-sensitive, and has to be: b and B, h and H, i and I, j and J are
  // different commands.
  std::string out;
  for (const std::string& c : Split(s))
    if (c.size() > 1 && c[0] == '\x1b' && c[1] == letter) out += c;
  return out;
}

// cap must be the field's length in UTF-16 units. Clearing first pads short text with NULs; text
// that fills the field gets no terminator, which is how the cases reach an unterminated string.
void SetText(char16_t* field, std::size_t cap, std::u16string_view text) {
  std::fill(field, field + cap, u'\0');
  std::copy(text.begin(), text.begin() + std::min(text.size(), cap), field);
}

TEST(CommandModule, ExportsResolveByName) {
  ASSERT_TRUE(Cm().Complete()) << dlerror();
  EXPECT_EQ(Cm().init(nullptr, 1, nullptr), 1);
  // Both names must lead to the same function. The two pointers have different types, so they are
  // compared as void*.
  EXPECT_EQ(reinterpret_cast<void*>(Cm().endDoc), reinterpret_cast<void*>(Cm().abortDoc));
}

// Each case changes the default job and expects one command of the start of
// a document, byte for byte.
struct CommandCase {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing. It runs
  // on a fresh default job, so a case lists just what differs from the defaults.
  void (*tweak)(Job&);
  char letter;
  // The whole command with its ESC, not the parameters alone. For H it is the four plane commands
  // in a row, since CommandOf joins them.
  std::string expected;
};

const CommandCase kCommandCases[] = {
    {"identification", [](Job&) {}, 'V', ESC "VQZ7362"},
    {"copies 7", [](Job& j) { j.dm.Public.dmCopies = 7; }, 'E', ESC "E007"},
    {"copies 120", [](Job& j) { j.dm.Public.dmCopies = 120; }, 'E', ESC "E120"},
    {"copies 1000 clamped", [](Job& j) { j.dm.Public.dmCopies = 1000; }, 'E', ESC "E999"},
    {"copies negative", [](Job& j) { j.dm.Public.dmCopies = -4; }, 'E', ESC "E000"},
    {"toner save", [](Job& j) { j.dm.Private.TonerSave = 1; }, 'Z', ESC "Z1"},
    {"toner save monochrome",
     [](Job& j) {
       j.dm.Private.TonerSave = 1;
       // ColorMode 5 overrides the request: TonerSave is still 1, yet the command carries 0.
       j.dm.Private.ColorMode = 5;
     },
     'Z', ESC "Z0"},
    {"wake up", [](Job& j) { j.dm.Private.WakeUp = 3; }, 'a', ESC "a1"},
    {"white paper", [](Job& j) { j.dm.Private.WhitePaper = 1; }, 'F', ESC "F1"},
    {"paper 256", [](Job& j) { j.dm.Private.PrintPaper = 256; }, 'A', std::string(ESC "A\xff", 3)},
    {"paper 3 has no code", [](Job& j) { j.dm.Private.PrintPaper = 3; }, 'A', ESC "A0"},
    {"paper 9", [](Job&) {}, 'A', ESC "A5"},
    {"paper 20", [](Job& j) { j.dm.Private.PrintPaper = 20; }, 'A', ESC "A?"},
    {"paper 27", [](Job& j) { j.dm.Private.PrintPaper = 27; }, 'A', ESC "A>"},
    {"paper 280", [](Job& j) { j.dm.Private.PrintPaper = 280; }, 'A', ESC "A:"},
    {"paper change AB",
     [](Job& j) {
       j.dm.Private.PaperChange = 1;
       // Two characters are padded with spaces to the four bytes of the field, giving "AB  ". The
       // fixed width keeps the length of the whole start command independent of the text.
       SetText(j.dm.Private.PaperChangeMessage, 6, u"AB");
     },
     'Q', ESC "Q1,AB  ,"},
    {"paper change off ignores text",
     [](Job& j) { SetText(j.dm.Private.PaperChangeMessage, 6, u"AB"); }, 'Q', ESC "Q0,    ,"},
    {"paper change cut at 4 bytes",
     [](Job& j) {
       j.dm.Private.PaperChange = 1;
       // Five characters fit the record's six units but not the four bytes sent, so E is dropped
       // and the closing comma keeps its place.
       SetText(j.dm.Private.PaperChangeMessage, 6, u"ABCDE");
     },
     'Q', ESC "Q1,ABCD,"},
    {"user information in code page 1252",
     [](Job& j) {
       j.dm.Private.UserInfomation = 1;
       // In code page 1252 the accented letters become E9 and F4 and the euro sign becomes 80. The
       // Greek omega has no code there and turns into a question mark. That makes 9 bytes,
       // followed by 7 spaces to fill 16.
       SetText(j.dm.Private.UserInfomationMessage, 18, u"J\u00e9r\u00f4me \u20ac\u03a9");
     },
     'R', ESC "R1,J\xe9r\xf4me \x80?       ,"},
    {"user information fills its field",
     [](Job& j) {
       j.dm.Private.UserInfomation = 1;
       // 18 units without a NUL: only the 16 bytes of the field are sent.
       SetText(j.dm.Private.UserInfomationMessage, 18, u"ABCDEFGHIJKLMNOPQR");
     },
     'R', ESC "R1,ABCDEFGHIJKLMNOP,"},
    {"control characters in a text do not reach the printer",
     [](Job& j) {
       j.dm.Private.UserInfomation = 1;
       // ESC, the form feed and U+0085 each become a question mark. Sent unchanged, the ESC G in
       // this text would be the very bytes of the end-of-document command, and the form feed the
       // byte that closes a page.
       SetText(j.dm.Private.UserInfomationMessage, 18, u"A\x1bG\x0c\x85Z");
     },
     'R', ESC "R1,A?G??Z          ,"},
    {"source 1", [](Job& j) { j.dm.Public.dmDefaultSource = 1; }, 'B', ESC "B1"},
    {"source 2", [](Job& j) { j.dm.Public.dmDefaultSource = 2; }, 'B', ESC "B3"},
    {"source 3", [](Job& j) { j.dm.Public.dmDefaultSource = 3; }, 'B', ESC "B2"},
    {"source 7", [](Job& j) { j.dm.Public.dmDefaultSource = 7; }, 'B', ESC "B0"},
    {"landscape", [](Job& j) { j.dm.Public.dmOrientation = 2; }, 'C', ESC "C1"},
    {"media 3", [](Job& j) { j.dm.Private.PaperMedia = 3; }, 'D', ESC "D3"},
    {"media 6", [](Job& j) { j.dm.Private.PaperMedia = 6; }, 'D', ESC "D0"},
    {"print mode 0", [](Job& j) { j.paper.PrintMode = 0; }, 'O', ESC "O110"},
    {"print mode 1", [](Job& j) { j.paper.PrintMode = 1; }, 'O', ESC "O011"},
    {"print mode 2", [](Job& j) { j.paper.PrintMode = 2; }, 'O', ESC "O120"},
    {"print mode 3", [](Job&) {}, 'O', ESC "O021"},
    {"print mode 4", [](Job& j) { j.paper.PrintMode = 4; }, 'O', ESC "O140"},
    {"print mode 5", [](Job& j) { j.paper.PrintMode = 5; }, 'O', ESC "O042"},
    {"print mode 8", [](Job& j) { j.paper.PrintMode = 8; }, 'O', ESC "O201"},
    {"print mode 10", [](Job& j) { j.paper.PrintMode = 10; }, 'O', ESC "O202"},
    {"print mode 12", [](Job& j) { j.paper.PrintMode = 12; }, 'O', ESC "O202"},
    {"print mode 26", [](Job& j) { j.paper.PrintMode = 26; }, 'O', ESC "O201"},
    {"page size rounded up", [](Job&) {}, 'S', ESC "S0,04992,07016,"},
    {"page size height rounded to 8",
     [](Job& j) {
       j.dm.Private.Layout = 3;
       // 4992 is already a rounded width and stays as it is, whereas the default 4961 goes up to
       // it. The height 7017 goes to 7024, which is 8 times 878; the default 7016 is 8 times 877
       // and does not move.
       j.paper.PrintableWidthPixels = 4992;
       j.paper.PrintableHeightPixels = 7017;
     },
     'S', ESC "S1,04992,07024,"},
    {"page size four-up", [](Job& j) { j.dm.Private.Layout = 7; }, 'S', ESC "S2,04992,07016,"},
    {"page size too large and negative",
     [](Job& j) {
       j.dm.Private.Layout = 8;
       // The next multiple of 32 above this value is 0x80000000, which no longer fits a signed
       // 32-bit integer. The result must still be the largest five-digit number and not a wrapped
       // one. The negative height becomes 0.
       j.paper.PrintableWidthPixels = 0x7FFFFFF0;
       j.paper.PrintableHeightPixels = -5;
     },
     'S', ESC "S0,99999,00000,"},
    {"binding 1 positive",
     [](Job& j) {
       // The sign of the value chooses the first digit and the magnitude is sent without it.
       // Binding 1 gives 0 for a positive value and 2 for a negative one, and binding 2 the
       // reverse. Bindings 3 and 4 use the digits 1 and 3 in the same manner.
       j.dm.Private.Binding = 1;
       j.dm.Private.BindingValue = 20;
     },
     'T', ESC "T0,020,"},
    {"binding 1 negative",
     [](Job& j) {
       j.dm.Private.Binding = 1;
       j.dm.Private.BindingValue = -20;
     },
     'T', ESC "T2,020,"},
    {"binding 2 negative",
     [](Job& j) {
       j.dm.Private.Binding = 2;
       j.dm.Private.BindingValue = -35;
     },
     'T', ESC "T0,035,"},
    {"binding 2 positive",
     [](Job& j) {
       j.dm.Private.Binding = 2;
       j.dm.Private.BindingValue = 35;
     },
     'T', ESC "T2,035,"},
    {"binding 3",
     [](Job& j) {
       j.dm.Private.Binding = 3;
       j.dm.Private.BindingValue = -5;
     },
     'T', ESC "T1,005,"},
    {"binding 4",
     [](Job& j) {
       j.dm.Private.Binding = 4;
       j.dm.Private.BindingValue = -5;
     },
     'T', ESC "T3,005,"},
    {"binding 4 positive",
     [](Job& j) {
       j.dm.Private.Binding = 4;
       j.dm.Private.BindingValue = 123;
     },
     'T', ESC "T1,123,"},
    {"no binding with a negative value",
     [](Job& j) {
       // Without a binding the stored amount must not leak into the command: both the digit and
       // the amount are 0, not 2 and 007.
       j.dm.Private.Binding = 0;
       j.dm.Private.BindingValue = -7;
     },
     'T', ESC "T0,000,"},
    {"binding amount clamped",
     [](Job& j) {
       j.dm.Private.Binding = 1;
       // The smallest 32-bit integer, written as a subtraction because 2147483648 alone does not
       // fit an int. Its magnitude does not fit one either, so this case covers taking the
       // absolute value as well as the limit of 999.
       j.dm.Private.BindingValue = -2147483647 - 1;
     },
     'T', ESC "T2,999,"},
    {"arrangement 3 portrait", [](Job& j) { j.dm.Private.Layout = 3; }, 'b', ESC "b2"},
    {"arrangement 3 landscape",
     [](Job& j) {
       j.dm.Private.Layout = 3;
       // Orientation takes part in the choice: the same Layout 3 gives b2 in portrait and b0 in
       // landscape.
       j.dm.Public.dmOrientation = 2;
     },
     'b', ESC "b0"},
    {"arrangement 5", [](Job& j) { j.dm.Private.Layout = 5; }, 'b', ESC "b2"},
    {"arrangement 6", [](Job& j) { j.dm.Private.Layout = 6; }, 'b', ESC "b1"},
    {"arrangement 7", [](Job& j) { j.dm.Private.Layout = 7; }, 'b', ESC "b3"},
    {"arrangement 2", [](Job& j) { j.dm.Private.Layout = 2; }, 'b', ESC "b0"},
    {"separator sheet",
     [](Job& j) {
       // The first digit is the source, recoded as in the B command, where 2 becomes 3 and 3
       // becomes 2. It is the second field here, after TagPaper, whose value 3 is sent as 2 and 4
       // as 3.
       j.dm.Private.TagPaper = 3;
       j.dm.Private.TagPaperSource = 2;
     },
     'h', ESC "h2,3,0,255,255,255,"},
    {"separator sheet 4 from source 3",
     [](Job& j) {
       j.dm.Private.TagPaper = 4;
       j.dm.Private.TagPaperSource = 3;
     },
     'h', ESC "h3,2,0,255,255,255,"},
    {"no separator sheet", [](Job& j) { j.dm.Private.TagPaper = 1; }, 'h', ESC "h0,0,0,255,255,255,"},
    {"duplex",
     [](Job& j) {
       j.dm.Private.DuplexUnit = 1;
       j.dm.Public.dmDuplex = 2;
     },
     'j', ESC "j1"},
    {"densities of the built-in modes",
     [](Job& j) {
       // Each command holds a plane digit, 0 to 3 for yellow, magenta, cyan and black, and then
       // the density plus 11 in two digits: -10 gives 01, 0 gives 11, 5 gives 16 and 10 gives 21.
       auto& r = j.dm.Private.StandardColorSetting;
       r.DensityAdjust = 1;
       r.Yellow = -10;
       r.Magenta = 0;
       r.Cyan = 5;
       r.Black = 10;
     },
     'H', ESC "H001" ESC "H111" ESC "H216" ESC "H321"},
    {"densities without adjustment",
     [](Job& j) {
       auto& r = j.dm.Private.StandardColorSetting;
       // DensityAdjust is still 0, so the 5 is ignored. The planes then send 00, which differs
       // from the 11 of an enabled adjustment of zero.
       r.Yellow = 5;
     },
     'H', ESC "H000" ESC "H100" ESC "H200" ESC "H300"},
    {"densities of the user's own setting",
     [](Job& j) {
       // With ColorMode 16 and the default CustomColorMode of 255 the values come from
       // UserColorSetting: 1 gives 12 and -1 gives 10. The standard setting is enabled too, with
       // zeros, so reading the wrong record would show as 11 in those planes.
       j.dm.Private.ColorMode = 16;
       j.dm.Private.StandardColorSetting.DensityAdjust = 1;
       auto& r = j.dm.Private.UserColorSetting;
       r.DensityAdjust = 1;
       r.Yellow = 1;
       r.Black = -1;
     },
     'H', ESC "H012" ESC "H111" ESC "H211" ESC "H310"},
    {"densities of a registered setting",
     [](Job& j) {
       j.dm.Private.ColorMode = 1;
       // A CustomColorMode of 7 instead of 255 moves the choice to ColorSetting, even though
       // ColorMode is 1 here. Magenta 2 gives 13; the enabled UserColorSetting would have given
       // 11.
       j.dm.Private.CustomColorMode = 7;
       j.dm.Private.UserColorSetting.DensityAdjust = 1;
       auto& r = j.dm.Private.ColorSetting;
       r.DensityAdjust = 1;
       r.Magenta = 2;
     },
     'H', ESC "H011" ESC "H113" ESC "H211" ESC "H311"},
    {"densities outside the two digits",
     [](Job& j) {
       auto& r = j.dm.Private.StandardColorSetting;
       r.DensityAdjust = 1;
       // 200 plus 11 is 211 and is held at 99, while -300 is held at 00. The field stays two
       // digits wide, so the commands after it do not shift.
       r.Yellow = 200;
       r.Black = -300;
     },
     'H', ESC "H099" ESC "H111" ESC "H211" ESC "H300"},
    {"base colour mode 1", [](Job& j) { j.dm.Private.ColorMode = 1; }, 'I', ESC "I0"},
    {"base colour mode 2", [](Job&) {}, 'I', ESC "I2"},
    {"base colour mode 3", [](Job& j) { j.dm.Private.ColorMode = 3; }, 'I', ESC "I3"},
    {"base colour mode 4", [](Job& j) { j.dm.Private.ColorMode = 4; }, 'I', ESC "I1"},
    {"base colour of the user's setting",
     [](Job& j) {
       j.dm.Private.ColorMode = 16;
       // The two settings hold different values on purpose. 4 is sent as 1 and 3 as 3, so the
       // digit tells which record was read.
       j.dm.Private.UserColorSetting.BaseColor = 4;
       j.dm.Private.ColorSetting.BaseColor = 3;
     },
     'I', ESC "I1"},
    {"base colour of a registered setting",
     [](Job& j) {
       j.dm.Private.ColorMode = 16;
       j.dm.Private.CustomColorMode = 6;
       j.dm.Private.UserColorSetting.BaseColor = 4;
       j.dm.Private.ColorSetting.BaseColor = 3;
     },
     'I', ESC "I3"},
    {"base colour monochrome",
     [](Job& j) {
       j.dm.Private.ColorMode = 5;
       j.dm.Private.UserColorSetting.BaseColor = 5;
     },
     'I', ESC "I0"},
    {"colour always on", [](Job&) {}, 'J', ESC "J1"},
    {"black generation", [](Job& j) { j.dm.Private.BGUCR = 1; }, 'K', ESC "K0"},
    {"no black generation", [](Job&) {}, 'K', ESC "K1"},
    {"smoothing 1", [](Job&) {}, 'L', ESC "L0"},
    {"smoothing 2", [](Job& j) { j.dm.Private.Smoothing = 2; }, 'L', ESC "L1"},
    {"fine", [](Job& j) { j.dm.Private.Fine = 1; }, 'i', ESC "i1"},
    {"colour level 4", [](Job& j) { j.dm.Private.ColorLevel = 4; }, 'Y', ESC "Y1,001,000,000,000,"},
    {"colour level 5", [](Job& j) { j.dm.Private.ColorLevel = 5; }, 'Y', ESC "Y1,255,000,000,000,"},
    {"colour level 3", [](Job&) {}, 'Y', ESC "Y0,000,000,000,000,"},
};

TEST(CommandModule, StartDocCommandsCarryTheirParameters) {
  ASSERT_TRUE(Cm().Complete());
  for (const CommandCase& c : kCommandCases) {
    // A new job for each case, so that one tweak cannot carry over into the next.
    Job job;
    c.tweak(job);
    const std::string doc = StartDoc(job);
    EXPECT_EQ(CommandOf(doc, c.letter), c.expected) << c.what;
    // The start of a page fills every command the same way.
    EXPECT_EQ(CommandOf(StartPage(job), c.letter), c.expected) << c.what << " (start of page)";
  }
}

TEST(CommandModule, StartDocOrderAndOptionalEntries) {
  ASSERT_TRUE(Cm().Complete());
  struct Case {
    BYTE colorMode;
    LONG duplexUnit;
    SHORT duplex;
    std::size_t length;
    const char* letters;
  };
  const Case cases[] = {
      {2, 1, 2, 174, "VZaEFAQRBCDOSTbhjHHHHIJKLiY"},
      {0, 1, 3, 171, "VZaEFAQRBCDOSTbhjHHHHJKLiY"},
      {2, 0, 2, 171, "VZaEFAQRBCDOSTbhHHHHIJKLiY"},
      {2, 1, 1, 171, "VZaEFAQRBCDOSTbhHHHHIJKLiY"},
      {0, 0, 1, 168, "VZaEFAQRBCDOSTbhHHHHJKLiY"},
  };
  for (const Case& c : cases) {
    Job job;
    job.dm.Private.ColorMode = c.colorMode;
    job.dm.Private.DuplexUnit = c.duplexUnit;
    job.dm.Public.dmDuplex = c.duplex;
    const std::string doc = StartDoc(job);
    EXPECT_EQ(doc.size(), c.length) << int(c.colorMode) << "/" << c.duplexUnit << "/" << c.duplex;
    EXPECT_EQ(Letters(doc), c.letters);
  }
  // All entries present, the whole command byte for byte.
  Job job;
  job.dm.Private.DuplexUnit = 1;
  job.dm.Public.dmDuplex = 2;
  job.dm.Public.dmCopies = 2;
  EXPECT_EQ(StartDoc(job), ESC "VQZ7362" ESC "Z0" ESC "a0" ESC "E002" ESC "F0" ESC "A5" ESC "Q0,    ,"
                           ESC "R0,                ," ESC "B0" ESC "C0" ESC "D0" ESC "O021"
                           ESC "S0,04992,07016," ESC "T0,000," ESC "b0" ESC "h0,0,0,255,255,255," ESC "j1"
                           ESC "H000" ESC "H100" ESC "H200" ESC "H300" ESC "I2" ESC "J1" ESC "K1" ESC "L0"
                           ESC "i0" ESC "Y0,000,000,000,000,");
}

TEST(CommandModule, StartPageAlwaysCarriesDuplex) {
  ASSERT_TRUE(Cm().Complete());
  Job job;  // no duplex unit, simplex
  EXPECT_EQ(CommandOf(StartDoc(job), 'j'), "");
  const std::string page = StartPage(job, 1);
  EXPECT_EQ(page.size(), 174u);
  EXPECT_EQ(CommandOf(page, 'j'), ESC "j0");
  EXPECT_EQ(StartPage(job, 77), page) << "the page number is not used";
  job.dm.Private.ColorMode = 0;
  const std::string noBase = StartPage(job);
  EXPECT_EQ(noBase.size(), 171u);
  EXPECT_EQ(CommandOf(noBase, 'I'), "");
}

// The records whose command depends on a query's own arguments.
struct EndPageCase {
  std::uint16_t mode;
  std::uint8_t flags;
  LONG bgucr;
  std::string expected;
  std::uint8_t flagsAfter;
};

TEST(CommandModule, EndPagePlaneListFromTheFlags) {
  ASSERT_TRUE(Cm().Complete());
  // After U come bits 3, 2, 1 and 0 of the flags in that order, inverted: a set bit gives 0. Flags
  // 0x0C in mode 4 therefore give 0011. In modes 1, 3 and 5 the first digit is 1 whatever bit 3
  // holds, so 0x08 in mode 1 gives 1111 and not 0111.
  const EndPageCase cases[] = {
      {3, 0xFF, 1, ESC "U1000\x0c", 0xFF},  // every plane cleared; mode 3 forces the first digit
      {0, 0x07, 0, ESC "U1111\x0c", 0x00},  // bit 3 clear without black generation: flags dropped
      {0, 0x07, 1, ESC "U1000\x0c", 0x07},  // with black generation the flags stay
      {0, 0xFF, 0, ESC "U0000\x0c", 0xFF},  // bit 3 set: the flags stay
      {2, 0x0A, 1, ESC "U0101\x0c", 0x0A},
      {1, 0x08, 0, ESC "U1111\x0c", 0x08},
      {5, 0xF0, 0, ESC "U1111\x0c", 0x00},
      {5, 0xFF, 0, ESC "U1000\x0c", 0xFF},
      {4, 0x0C, 0, ESC "U0011\x0c", 0x0C},
      {8, 0x07, 0, "\x0c", 0x07},  // one-bit and grey modes: the form feed alone
      {10, 0x07, 0, "\x0c", 0x07},
      {12, 0x07, 0, "\x0c", 0x07},
      {26, 0x07, 0, "\x0c", 0x07},
  };
  for (const EndPageCase& c : cases) {
    Job job;
    job.paper.PrintMode = c.mode;
    job.paper.PlaneFlags = c.flags;
    job.dm.Private.BGUCR = c.bgucr;
    // Taken once and kept, because the flags byte is read through this pointer after the call.
    // Calling Paper() again in between would overwrite the module's change.
    std::uint8_t* paper = job.Paper();
    std::vector<std::uint8_t> buf(64, 0xEE);
    DWORD len = 0;
    const DWORD n = Cm().endPage(job.Settings(), paper, buf.data(), 0, &len);
    EXPECT_EQ(Bytes(buf, n), c.expected) << "mode " << c.mode << " flags " << int(c.flags);
    EXPECT_EQ(len, n);
    EXPECT_EQ(paper[0], c.flagsAfter) << "mode " << c.mode << " flags " << int(c.flags);
    // Nothing else of the paper information changes.
    std::array<std::uint8_t, qz::stream::kPaperInfoSize> rest = job.paperBytes;
    // Serialising the expected flags replaces paperBytes, which is why the module's result was
    // copied beforehand. Comparing the whole arrays then covers the remaining bytes of the record.
    job.paper.PlaneFlags = c.flagsAfter;
    job.Paper();
    EXPECT_EQ(rest, job.paperBytes);
  }
}

struct ImageCase {
  DWORD compression, planeKind, line, unitSize, unitCount, dataLength;
  std::string expected;
};

TEST(CommandModule, ImageCommandFields) {
  ASSERT_TRUE(Cm().Complete());
  // Compression 1 is sent as 0, while 0 and 2 are sent as 1. The numbers are cut to 16 bits before
  // the count is limited to two digits: a count of 0x10003 becomes 03, but 150 becomes 99.
  const ImageCase cases[] = {
      {1, 9, 1200, 5120, 12, 3077, ESC "P0,1,01200,005120,12,03077,"},
      {0, 0, 0, 4960, 1, 4960, ESC "P1,0,00000,004960,01,04960,"},
      {2, 0x100, 65535, 65535, 99, 65535, ESC "P1,0,65535,065535,99,65535,"},  // low byte 0: colour
      {1, 9, 0x10005, 0x20010, 0x10003, 0x10000, ESC "P0,1,00005,000016,03,00000,"},  // low 16 bits
      {1, 9, 12, 17360, 150, 900, ESC "P0,1,00012,017360,99,00900,"},  // count beyond two digits
  };
  for (const ImageCase& c : cases) {
    Job job;
    std::vector<std::uint8_t> buf(64, 0xEE);
    DWORD len = 0;
    const DWORD n = Cm().image(job.Settings(), job.Paper(), c.compression, c.planeKind, c.line, c.unitSize,
                               c.unitCount, c.dataLength, buf.data(), 0, &len);
    EXPECT_EQ(n, qc::kImageCommandLength);
    EXPECT_EQ(Bytes(buf, n), c.expected);
    // The byte after the command keeps its fill value, so no terminating NUL is written.
    EXPECT_EQ(buf[n], 0xEE);
  }
}

TEST(CommandModule, EndAndAbortDoc) {
  ASSERT_TRUE(Cm().Complete());
  Job job;
  std::vector<std::uint8_t> buf(8, 0xEE);
  DWORD len = 0;
  EXPECT_EQ(Cm().endDoc(job.Settings(), job.Paper(), buf.data(), 0, &len), 2u);
  // Reads one byte more than the command has, so the comparison also shows that the third byte was
  // left alone.
  EXPECT_EQ(Bytes(buf, 3), ESC "G\xee");
  EXPECT_EQ(len, 2u);
  std::vector<std::uint8_t> abortBuf(8, 0xEE);
  EXPECT_EQ(Cm().abortDoc(job.Settings(), job.Paper(), abortBuf.data(), 0, &len), 2u);
  EXPECT_EQ(Bytes(abortBuf, 2), ESC "G");
}

TEST(CommandModule, PageFrameOnlyWithAFrameLine) {
  ASSERT_TRUE(Cm().Complete());
  struct Case {
    BYTE frame;
    std::uint16_t mode;
    std::string expected;
  };
  // Frame values 2 and 3 give a command and differ in its third field, 0 or 1. The first field
  // follows the print mode: 0 for modes 3 and 8, 1 for modes 4, 5, 10 and 12.
  const Case cases[] = {
      {2, 3, ESC "c0,2,0,1,0,0,0,0,"}, {3, 3, ESC "c0,2,1,1,0,0,0,0,"}, {2, 4, ESC "c1,2,0,1,0,0,0,0,"},
      {3, 5, ESC "c1,2,1,1,0,0,0,0,"}, {2, 10, ESC "c1,2,0,1,0,0,0,0,"}, {3, 12, ESC "c1,2,1,1,0,0,0,0,"},
      {2, 8, ESC "c0,2,0,1,0,0,0,0,"}, {1, 3, ""}, {0, 4, ""}, {4, 4, ""},
  };
  for (const Case& c : cases) {
    Job job;
    job.dm.Private.LayoutFrame = c.frame;
    job.paper.PrintMode = c.mode;
    std::vector<std::uint8_t> buf(32, 0xEE);
    DWORD len = 12345;  // untouched when there is no frame command
    const DWORD n = Cm().special(nullptr, job.Settings(), job.Paper(), nullptr, qc::kSpecialPageFrame,
                                 buf.data(), 0, &len);
    EXPECT_EQ(Bytes(buf, n), c.expected) << int(c.frame) << "/" << c.mode;
    EXPECT_EQ(len, n == 0 ? 12345u : n);
    // With n equal to 0 this is the first byte, which proves that nothing was written. Otherwise
    // it is the byte just behind the command.
    EXPECT_EQ(buf[n], 0xEE);
  }
  Job job;
  std::vector<std::uint8_t> buf(8, 0xEE);
  DWORD len = 12345;
  // 2 is neither the frame nor the download request, and is answered like a missing frame: the
  // result is 0, and the length and buffer stay as they were.
  EXPECT_EQ(Cm().special(nullptr, job.Settings(), job.Paper(), nullptr, 2, buf.data(), 0, &len), 0u);
  EXPECT_EQ(len, 12345u);
  EXPECT_EQ(buf[0], 0xEE);
}

// The node of the identity grid: every node holds its own input colour.
std::array<std::uint8_t, 3> IdentityNode(int i, int j, int k) {
  // Nodes lie 16 apart, so the last one, 16, would be 256 and no longer fit a byte. It is set to
  // 255 instead.
  auto v = [](int n) { return static_cast<std::uint8_t>(n < 16 ? 16 * n : 255); };
  return {v(i), v(j), v(k)};
}

TEST(CommandModule, ColourDownloadIsAlwaysAWholeDefinedGrid) {
  ASSERT_TRUE(Cm().Complete());
  Job job;
  job.dm.Private.ColorMode = 16;
  job.dm.Private.UserColorSetting.BaseColor = 0;  // no grid can be computed for it
  job.dm.Private.ColorSetting.BaseColor = 0;
  std::vector<std::uint8_t> buf(qc::kDownloadCommandLength + 1, 0xEE);
  DWORD len = 0;
  const DWORD n = Cm().special(nullptr, job.Settings(), job.Paper(), nullptr, qc::kSpecialColorDownload,
                               buf.data(), 0, &len);
  // Two bytes for ESC W, then three for each of the 17 * 17 * 17 = 4913 nodes: 2 + 14739.
  ASSERT_EQ(n, 14741u);
  EXPECT_EQ(len, n);
  EXPECT_EQ(Bytes(buf, 2), ESC "W");
  EXPECT_EQ(buf[n], 0xEE);
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k) {
        // The first index varies slowest, and 289 is 17 * 17. Node 16,16,16 starts at 2 + 3 * 4912
        // = 14738, so its third byte is 14740, the last of the command.
        const std::size_t at = 2 + 3 * (289 * i + 17 * j + k);
        const auto node = IdentityNode(i, j, k);
        ASSERT_TRUE(buf[at] == node[0] && buf[at + 1] == node[1] && buf[at + 2] == node[2])
            << "node " << i << "," << j << "," << k;
      }
}

// Every query, asked without a buffer, writes nothing and reports the length
// it writes with one; with a buffer it writes exactly that many bytes.
TEST(CommandModule, LengthQueriesMatchTheCommands) {
  ASSERT_TRUE(Cm().Complete());
  Job job;
  // The frame line and the duplex settings switch on entries that would otherwise be absent, so
  // the queries return their full lengths, such as 174 for the start of a document and 18 for the
  // frame.
  job.dm.Private.LayoutFrame = 3;
  job.dm.Private.DuplexUnit = 1;
  job.dm.Public.dmDuplex = 2;
  job.paper.PlaneFlags = 0x07;  // would be cleared by a real end of page
  const std::uint8_t* dm = job.Settings();
  std::uint8_t* paper = job.Paper();
  using Query = DWORD (*)(const Module&, const std::uint8_t*, std::uint8_t*, BYTE*, DWORD*);
  struct Case {
    const char* what;
    Query query;
    DWORD length;
  };
  // The lambdas bring entry points with different parameters to one signature, so that a single
  // loop can ask each of them with and without a buffer.
  const Case cases[] = {
      {"start doc", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                       DWORD* l) { return m.startDoc(s, p, b, 0, l); }, 174},
      {"start page", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                        DWORD* l) { return m.startPage(s, p, 3, b, 0, l); }, 174},
      {"image", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                   DWORD* l) { return m.image(s, p, 0, 0, 0, 0, 0, 0, b, 0, l); }, 28},
      {"end page", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                      DWORD* l) { return m.endPage(s, p, b, 0, l); }, 7},
      {"end doc", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                     DWORD* l) { return m.endDoc(s, p, b, 0, l); }, 2},
      {"abort doc", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                       DWORD* l) { return m.abortDoc(s, p, b, 0, l); }, 2},
      {"frame", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                   DWORD* l) { return m.special(nullptr, s, p, nullptr, 1, b, 0, l); }, 18},
      {"download", [](const Module& m, const std::uint8_t* s, std::uint8_t* p, BYTE* b,
                      DWORD* l) { return m.special(nullptr, s, p, nullptr, 0, b, 0, l); }, 14741},
  };
  for (const Case& c : cases) {
    DWORD len = 0;
    EXPECT_EQ(c.query(Cm(), dm, paper, nullptr, &len), c.length) << c.what;
    EXPECT_EQ(len, c.length) << c.what;
    EXPECT_EQ(paper[0], 0x07) << c.what << ": a length query changes nothing";
    // The length pointer may be null as well; the return value alone then carries the length.
    EXPECT_EQ(c.query(Cm(), dm, paper, nullptr, nullptr), c.length) << c.what;
    std::vector<std::uint8_t> buf(qc::kMaxCommandLength + 16, 0xEE);
    EXPECT_EQ(c.query(Cm(), dm, paper, buf.data(), &len), c.length) << c.what;
    // A changed last byte shows that the command really reaches its reported length; the loop
    // below checks that it goes no further.
    EXPECT_NE(buf[c.length - 1], 0xEE) << c.what;
    for (std::size_t i = c.length; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << c.what << " wrote past " << i;
    // The end-of-page query with a buffer clears the flags of this job, because bit 3 is 0 and
    // black generation is off. The buffer is shared by the cases, so without this the next one
    // would fail its check of the flags.
    paper[0] = 0x07;
  }
}

TEST(CommandModule, MissingRecordsYieldNothing) {
  ASSERT_TRUE(Cm().Complete());
  Job job;
  std::vector<std::uint8_t> buf(qc::kMaxCommandLength, 0xEE);
  // One length and one buffer serve the five calls, so a write by any of them is still visible in
  // the checks at the end. The length must stay 99, not be reset to 0.
  DWORD len = 99;
  EXPECT_EQ(Cm().startDoc(nullptr, job.Paper(), buf.data(), 0, &len), 0u);
  EXPECT_EQ(Cm().startPage(job.Settings(), nullptr, 1, buf.data(), 0, &len), 0u);
  EXPECT_EQ(Cm().image(nullptr, nullptr, 1, 0, 0, 0, 0, 0, buf.data(), 0, &len), 0u);
  EXPECT_EQ(Cm().endPage(job.Settings(), nullptr, buf.data(), 0, &len), 0u);
  EXPECT_EQ(Cm().special(nullptr, nullptr, job.Paper(), nullptr, 0, buf.data(), 0, &len), 0u);
  EXPECT_EQ(len, 99u);
  EXPECT_EQ(buf[0], 0xEE);
}

// Whatever the records hold, the start of a document keeps its shape: every
// ESC begins one of its own commands, digit fields hold digits, and nothing
// is written beyond the reported length.
TEST(CommandModule, ArbitraryRecordsKeepTheCommandShape) {
  ASSERT_TRUE(Cm().Complete());
  // The constant seed repeats the same records on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(7362);
  // Draws int and narrows afterwards, because the standard does not define this distribution for
  // character types.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    std::array<std::uint8_t, qz::kDriverDevmodeSize> dm;
    std::array<std::uint8_t, qz::stream::kPaperInfoSize> paper;
    for (auto& b : dm) b = static_cast<std::uint8_t>(byte(rng));
    for (auto& b : paper) b = static_cast<std::uint8_t>(byte(rng));
    std::vector<std::uint8_t> buf(qc::kMaxCommandLength, 0xEE);
    DWORD len = 0;
    const DWORD n = Cm().startDoc(dm.data(), paper.data(), buf.data(), 0, &len);
    ASSERT_TRUE(n == 168 || n == 171 || n == 174) << n;
    for (std::size_t i = n; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE);
    const std::string doc = Bytes(buf, n);
    const std::string letters = Letters(doc);
    // The four strings are the combinations of with and without j and I. An ESC let through from a
    // random text field would start a further command and change the letters, so this also checks
    // the texts.
    ASSERT_TRUE(letters == "VZaEFAQRBCDOSTbhjHHHHIJKLiY" || letters == "VZaEFAQRBCDOSTbhHHHHIJKLiY" ||
                letters == "VZaEFAQRBCDOSTbhjHHHHJKLiY" || letters == "VZaEFAQRBCDOSTbhHHHHJKLiY")
        << letters;
    EXPECT_EQ(doc.find('\x0c'), std::string::npos);
    for (char letter : std::string("ZaEFBCDOSTbhjHIJKLiY")) {
      const std::string c = CommandOf(doc, letter);
      for (std::size_t i = 0; i < c.size(); ++i) {
        // Skips each ESC and the letter behind it. Looking at the previous byte, not at a fixed
        // position, also handles H, where four commands are joined.
        if (c[i] == '\x1b' || (i > 0 && c[i - 1] == '\x1b')) continue;
        ASSERT_TRUE((c[i] >= '0' && c[i] <= '9') || c[i] == ',') << letter << ": " << c;
      }
    }
    for (char letter : std::string("QR")) {
      const std::string c = CommandOf(doc, letter);
      // Starts behind ESC and the letter. Bytes from 0x80 up are allowed in text, and the cast
      // keeps them from comparing as negative, and so below 0x20, where char is signed.
      for (std::size_t i = 2; i < c.size(); ++i)
        ASSERT_FALSE(static_cast<unsigned char>(c[i]) < 0x20 || c[i] == 0x7F) << letter;
    }
  }
}

}  // namespace
