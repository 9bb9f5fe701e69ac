// The PPD, the option table, the raster reader and the filter run as a
// program on raster files, its output read back by the decoder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "qz/cups/ppd.h"
#include "qz/cups/raster.h"
#include "qz/decoder/job.h"
#include "qz/printjob/printjob.h"
#include "raster_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::cups;
using namespace qz::cups::testing;

// The macro is a string literal, joined to the rest at compile time. RunFilter passes this path
// through a shell, the SIGTERM test straight to execl.
const std::string kFilter = QZ_BINARY_DIR "/bin/rastertoqz7362";

// Owns a fresh directory for the life of the object and removes it with its contents, so whatever
// a test needs from it must be read before the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/qzcups-unit-XXXXXX";
    dir_ = ::mkdtemp(path);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Only builds the path; nothing is created.
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

// A file that cannot be opened gives an empty string, so the comparison or search that follows
// fails rather than this helper.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default printer with an empty printer registry.
class CupsTest : public ::testing::Test {
 protected:
  // Shared by the whole suite, because the facts cached below are loaded once and the programs
  // started by the tests inherit QZ_HOME from this process.
  static inline std::unique_ptr<TempDir> home_;
  static void SetUpTestSuite() {
    home_ = std::make_unique<TempDir>();
    setenv("QZ_HOME", home_->path().c_str(), 1);
  }
  static void TearDownTestSuite() { home_.reset(); }
  static const PrinterFacts& Facts() {
    // Loaded at the first call, which comes from a test body and so after SetUpTestSuite has set
    // QZ_HOME. A namespace-scope object would be built too early for that.
    static PrinterFacts facts = [] {
      PrinterFacts f;
      std::string why;
      EXPECT_TRUE(LoadPrinterFacts("", &f, &why)) << why;
      return f;
    }();
    return facts;
  }
};

// --- PPD ------------------------------------------------------------------------

TEST_F(CupsTest, GeneratedPpdPassesCupstestppd) {
  TempDir dir;
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // cupstestppd opens the file.
  std::ofstream(dir / "qz.ppd") << [] {
    std::ostringstream s;
    WritePpd(Facts(), BuildPpdOptions(Facts()), s);
    return s.str();
  }();
  // With -W all the checker reports the categories it can relax, such as filters that are not
  // installed, as warnings. Both output streams go to the log, so a checker that cannot be started
  // explains itself there.
  const int status = std::system(("cupstestppd -W all " + (dir / "qz.ppd") + " > " + (dir / "log") + " 2>&1").c_str());
  const std::string log = Slurp(dir / "log");
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("PASS"), std::string::npos) << log;
}

TEST_F(CupsTest, PpdListsEveryPaperWithItsPrintableArea) {
  std::ostringstream s;
  WritePpd(Facts(), BuildPpdOptions(Facts()), s);
  const std::string ppd = s.str();
  EXPECT_NE(ppd.find("*DefaultPageSize: A4\n"), std::string::npos);
  EXPECT_NE(ppd.find("*1284DeviceID: \"MFG:Qz;MDL:Qz7362;"), std::string::npos);
  EXPECT_NE(ppd.find("*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-qz7362 0 rastertoqz7362\""),
            std::string::npos);
  // A4: 5 mm left and top margins, 2362 x 3401 printable pixels at 300 dpi.
  EXPECT_NE(ppd.find("*ImageableArea A4/A4 210 x 297 mm: \"14.17 11.48 581.05 827.72\""), std::string::npos);
  // Sizes are in points: 210 mm / 25.4 * 72 = 595.28. The area above is left, bottom, right, top,
  // measured from the lower left corner: 5 mm is 14.17, the right edge is 14.17 + 2362 * 0.24 =
  // 581.05, the top is 841.89 - 14.17 = 827.72, and the bottom is 827.72 - 3401 * 0.24 = 11.48.
  EXPECT_NE(ppd.find("*PaperDimension A4/A4 210 x 297 mm: \"595.28 841.89\""), std::string::npos);
  // Every paper's imageable area lies inside its sheet.
  // The quoted numbers of the entry `keyword` for the paper `name`, from the
  // line "*keyword name/label: "n n ..."".
  const auto numbers = [&ppd](const std::string& keyword, const std::string& name) {
    std::vector<double> values;
    // The newline and star tie the match to the start of an entry, and the slash ends the name, so
    // a longer paper name that begins with the same letters is not taken for it.
    const std::size_t at = ppd.find("\n*" + keyword + " " + name + "/");
    // An absent entry gives an empty list, which the size checks in the loop below turn into a
    // failure naming the paper.
    if (at == std::string::npos) return values;
    const std::size_t quote = ppd.find('"', at);
    const std::size_t end = ppd.find('"', quote + 1);
    std::istringstream in(ppd.substr(quote + 1, end - quote - 1));
    for (double v; in >> v;) values.push_back(v);
    return values;
  };
  int papers = 0;
  // The search resumes one character after the last hit, so each entry is visited once; papers
  // counts them.
  for (std::size_t at = ppd.find("\n*ImageableArea "); at != std::string::npos;
       at = ppd.find("\n*ImageableArea ", at + 1), ++papers) {
    const std::size_t start = at + std::string("\n*ImageableArea ").size();
    const std::string name = ppd.substr(start, ppd.find('/', start) - start);
    const std::vector<double> area = numbers("ImageableArea", name);
    const std::vector<double> sheet = numbers("PaperDimension", name);
    ASSERT_EQ(area.size(), 4u) << name;
    ASSERT_EQ(sheet.size(), 2u) << name;
    EXPECT_LT(area[0], area[2]) << name;
    EXPECT_LT(area[1], area[3]) << name;
    EXPECT_LE(area[2], sheet[0]) << name;
    EXPECT_LE(area[3], sheet[1]) << name;
  }
  // Besides pinning the number of papers, this proves that the loop ran; with no match at all its
  // checks would pass unseen.
  EXPECT_EQ(papers, 16);
}

TEST_F(CupsTest, QzprintPpdWritesTheSamePpd) {
  TempDir dir;
  const std::string qzprint = QZ_BINARY_DIR "/bin/qzprint";
  // The program inherits QZ_HOME, so it sees the same empty registry as Facts() and its text can
  // be compared byte for byte.
  ASSERT_EQ(std::system(("'" + qzprint + "' ppd -o " + (dir / "qz.ppd")).c_str()), 0);
  std::ostringstream s;
  WritePpd(Facts(), BuildPpdOptions(Facts()), s);
  EXPECT_EQ(Slurp(dir / "qz.ppd"), s.str());
  // An unknown option must end with exit status 2, not merely with some failure.
  EXPECT_EQ(WEXITSTATUS(std::system(("'" + qzprint + "' ppd --bogus 2> /dev/null").c_str())), 2);
}

// Every choice of the PPD sets settings fields that validation keeps: the
// table cannot offer what the driver would silently drop.
TEST_F(CupsTest, EveryChoiceIsKeptBySettingsValidation) {
  std::vector<std::uint8_t> defaults;
  std::string why;
  ASSERT_TRUE(qz::printjob::DefaultSettings("", &defaults, &why)) << why;
  for (const PpdOption& o : BuildPpdOptions(Facts())) {
    ASSERT_FALSE(o.choices.empty()) << o.keyword;
    // The default has to be one of the option's own choices.
    EXPECT_NE(FindChoice(o, o.defaultChoice), nullptr) << o.keyword;
    for (const PpdChoice& c : o.choices) {
      // Every choice starts from a fresh copy of the defaults, so it is judged alone and not
      // together with the fields set by the choices before it.
      std::vector<std::uint8_t> record = defaults;
      std::vector<std::string> errors;
      EXPECT_TRUE(qz::printjob::ApplySettings("", &record, c.fields, &errors))
          << o.keyword << "=" << c.keyword << ": " << (errors.empty() ? "" : errors.front());
    }
  }
}

// --- Job options ----------------------------------------------------------------

TEST_F(CupsTest, JobOptionsResolveTheWayCupsDoes) {
  const std::vector<PpdOption> options = BuildPpdOptions(Facts());
  // One row holds the job's option string, the PPD keyword to look at, and the choice it must
  // resolve to. A row may name another option than the job does, as the media rows do: one media
  // value can select size, tray and paper type.
  struct Case {
    const char* job;
    const char* option;
    const char* choice;
  };
  const Case cases[] = {
      {"", "ColorModel", "RGB"},
      {"ColorModel=Gray", "ColorModel", "Gray"},
      // The scheduler adds print-color-mode beside the PPD option: the PPD option wins.
      {"ColorModel=Gray print-color-mode=color", "ColorModel", "Gray"},
      {"print-color-mode=monochrome", "ColorModel", "Gray"},
      {"print-color-mode=auto", "ColorModel", "RGB"},
      {"PageSize=A3", "PageSize", "A3"},
      {"PageRegion=B5", "PageSize", "B5"},
      {"media=iso_a3_297x420mm", "PageSize", "A3"},
      {"media=na_letter_8.5x11in", "PageSize", "Letter"},
      {"media=A5,Cassette2,Thick", "InputSlot", "Cassette2"},
      {"media=A5,Cassette2,Thick", "MediaType", "Thick"},
      {"media=A5,Cassette2,Thick", "PageSize", "A5"},
      {"PageSize=A4 media=iso_a3_297x420mm", "PageSize", "A4"},
      {"media-source=by-pass-tray", "InputSlot", "MultiPurposeTray"},
      {"media-type=transparency", "MediaType", "Transparency"},
      {"sides=two-sided-long-edge", "Duplex", "DuplexNoTumble"},
      {"sides=two-sided-short-edge", "Duplex", "DuplexTumble"},
      {"Duplex=None sides=two-sided-long-edge", "Duplex", "None"},
      {"print-quality=3", "cupsPrintQuality", "Draft"},
      {"print-quality=5", "cupsPrintQuality", "High"},
      // libcups reads cupsPrintQuality as print-quality: the later one wins.
      {"print-quality=5 cupsPrintQuality=Draft", "cupsPrintQuality", "Draft"},
      {"QzTonerSave", "QzTonerSave", "True"},
      {"noQzSmoothing", "QzSmoothing", "False"},
      {"QzWatermark=CONFIDENTIAL", "QzWatermark", "CONFIDENTIAL"},
      {"PageSize=Bogus", "PageSize", "A4"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    // The empty third argument means that no queue defaults apply, so options the job leaves out
    // fall back to the table's own: RGB for the empty job, A4 for the unknown size.
    const auto resolved = ResolveJobOptions(options, ParseJobOptions(c.job), {}, &warnings);
    // Points into resolved, which lives until the end of this iteration.
    const ResolvedOption* found = nullptr;
    for (const ResolvedOption& r : resolved)
      if (r.option->keyword == c.option) found = &r;
    ASSERT_NE(found, nullptr) << c.job;
    EXPECT_EQ(found->choice->keyword, c.choice) << c.job;
  }
  std::vector<std::string> warnings;
  ResolveJobOptions(options, ParseJobOptions("PageSize=Bogus media=nowhere"), {}, &warnings);
  // One warning for the unknown PageSize and one for the unknown media; neither stops the
  // resolution.
  EXPECT_EQ(warnings.size(), 2u);
  // Quoted values and the same option twice.
  const auto parsed = ParseJobOptions("job-name='a b' QzWatermark=None QzWatermark=DRAFT noQzTonerSave");
  // The quotes are stripped and the blank between them kept. Of two values for one option the
  // later stays, and a leading "no" stores "false" under the bare name.
  EXPECT_EQ(parsed.at("job-name"), "a b");
  EXPECT_EQ(parsed.at("QzWatermark"), "DRAFT");
  EXPECT_EQ(parsed.at("QzTonerSave"), "false");
}

TEST_F(CupsTest, PpdDefaultsAndExplicitChoicesOrderTheAssignments) {
  const std::vector<PpdOption> options = BuildPpdOptions(Facts());
  // The text mixes both line endings on purpose: the carriage return must not become part of the
  // value Letter.
  const auto defaults = ReadPpdDefaults("*PPD-Adobe: \"4.3\"\n*DefaultPageSize: Letter\r\n*DefaultResolution: 600dpi\n");
  EXPECT_EQ(defaults.at("PageSize"), "Letter");
  std::vector<std::string> warnings;
  // Resolution=600dpi is only the queue's default; the job's print quality
  // names the Resolution field too and wins.
  const auto assignments =
      AssignmentsOf(ResolveJobOptions(options, ParseJobOptions("print-quality=3"), defaults, &warnings));
  // Returns the value assigned to a field and requires exactly one assignment. If both the queue's
  // resolution and the job's quality were passed on, the count would be 2 and the outcome would
  // hang on their order.
  auto value = [&](const std::string& field) {
    std::string v;
    int count = 0;
    for (const auto& [name, val] : assignments)
      if (name == field) v = val, ++count;
    EXPECT_EQ(count, 1) << field;
    return v;
  };
  // The job names no paper, so this value comes from the queue's default Letter.
  EXPECT_EQ(value("PaperSize"), "1");
  EXPECT_EQ(value("Resolution"), "-2");
}

// --- Raster reading ---------------------------------------------------------------

RasterSource MemorySource(const std::vector<std::uint8_t>& bytes) {
  // The read position is shared, so copies of the returned function continue from one another
  // instead of starting over. The bytes are held by reference and must outlive the reader.
  auto pos = std::make_shared<std::size_t>(0);
  return [&bytes, pos](std::uint8_t* buffer, std::size_t length) -> long {
    // At the end n is 0, and the source returns 0 as read() does at end of file.
    const std::size_t n = std::min(length, bytes.size() - *pos);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(buffer, bytes.data() + *pos, n);
    *pos += n;
    return static_cast<long>(n);
  };
}

TEST_F(CupsTest, RasterReaderReadsPagesAndRows) {
  RasterPage grey;
  grey.grey = true;
  grey.ink[0] = 40;
  const std::vector<std::uint8_t> bytes = MakeRaster({RasterPage{}, grey});
  RasterReader reader(MemorySource(bytes));
  ASSERT_EQ(reader.NextPage(), RasterReader::Next::Page) << reader.error();
  // A4 at 300 dpi: 210 mm / 25.4 * 300 is 2480 pixels.
  EXPECT_EQ(reader.header().cupsWidth, 2480u);
  std::vector<std::uint8_t> rgb(2480 * 3);
  // After 400 reads the buffer holds row 399. The rectangle starts at 72 pt, which is pixel 300 in
  // both directions, so column 400 of this row lies inside it.
  for (int y = 0; y < 400; ++y) ASSERT_TRUE(reader.ReadRgbRow(rgb.data()));
  EXPECT_EQ(rgb[3 * 400], 255);  // inside the rectangle: red
  EXPECT_EQ(rgb[3 * 400 + 1], 0);
  ASSERT_EQ(reader.NextPage(), RasterReader::Next::Page) << reader.error();  // skips the rest of page 1
  EXPECT_EQ(reader.channels(), 1);
  for (int y = 0; y < 400; ++y) ASSERT_TRUE(reader.ReadRgbRow(rgb.data()));
  // The page has one channel, but the row is still delivered as three bytes per pixel, so the grey
  // value 40 appears in red and blue alike.
  EXPECT_EQ(rgb[3 * 400], 40);
  EXPECT_EQ(rgb[3 * 400 + 2], 40);
  EXPECT_EQ(reader.NextPage(), RasterReader::Next::End);
}

TEST_F(CupsTest, TruncatedRasterIsAnErrorAtEveryCut) {
  RasterPage small;
  // 72 pt is one inch, so a page is only 300 pixels wide and the many cuts stay quick to read.
  small.widthPoints = 72;
  small.heightPoints = 72;
  const std::vector<std::uint8_t> whole = MakeRaster({small, small});
  // The cuts start at 0, the empty stream, and advance by 7 bytes, so they fall at varying places
  // in headers and rows.
  for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
    std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    RasterReader reader(MemorySource(part));
    bool failed = false;
    // Two pages plus the call that would report the end make three rounds at most.
    for (int page = 0; page < 3 && !failed; ++page) {
      const RasterReader::Next next = reader.NextPage();
      if (next == RasterReader::Next::Error) failed = true;
      // An End leaves failed unset, so input that was cut but passes for a complete stream fails
      // the check below.
      if (next != RasterReader::Next::Page) break;
      std::vector<std::uint8_t> rgb(reader.header().cupsWidth * 3);
      while (reader.rowsLeft() > 0 && !failed) failed = !reader.ReadRgbRow(rgb.data());
    }
    EXPECT_TRUE(failed) << "cut at " << cut << " of " << whole.size();
  }
}

TEST_F(CupsTest, HeadersThePpdDoesNotAskForAreRefused) {
  struct Case {
    const char* what;
    // The lambdas in the table capture nothing and therefore convert to this plain function
    // pointer.
    void (*change)(cups_page_header2_t&);
    const char* message;
  };
  // Where a change affects the line length, the length is adjusted with it, so the refusal comes
  // from the property under test: 16 bits gives 2480 * 6 = 14880 bytes. Only the last row breaks
  // the length itself, 7443 instead of 2480 * 3 = 7440.
  const Case cases[] = {
      {"72 dpi", [](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 72; }, "resolution"},
      {"CMYK", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_CMYK; h.cupsBitsPerPixel = 32; h.cupsBytesPerLine = h.cupsWidth * 4; h.cupsNumColors = 4; }, "colour space"},
      {"16 bits", [](cups_page_header2_t& h) { h.cupsBitsPerColor = 16; h.cupsBitsPerPixel = 48; h.cupsBytesPerLine = h.cupsWidth * 6; }, "bit depth"},
      {"banded", [](cups_page_header2_t& h) { h.cupsColorOrder = CUPS_ORDER_BANDED; }, "order"},
      {"huge width", [](cups_page_header2_t& h) { h.cupsWidth = 1000000; h.cupsBytesPerLine = 3000000; }, "implausible"},
      {"zero page size", [](cups_page_header2_t& h) { h.PageSize[0] = 0; }, "page size"},
      {"line length", [](cups_page_header2_t& h) { h.cupsBytesPerLine += 3; }, "bytes per line"},
  };
  for (const Case& c : cases) {
    cups_page_header2_t h = HeaderOf(RasterPage{});
    c.change(h);
    // An accepted header yields an empty message, in which the expected words are not found, so
    // acceptance fails here too.
    EXPECT_NE(CheckRasterHeader(h).find(c.message), std::string::npos) << c.what << ": " << CheckRasterHeader(h);
  }
  // The unchanged header passes, which ties each refusal above to its one change.
  EXPECT_EQ(CheckRasterHeader(HeaderOf(RasterPage{})), "");
}

// --- The filter as a program ----------------------------------------------------------

struct FilterRun {
  // The raw status from std::system, to be read with WIFEXITED and WEXITSTATUS; -1 stands until
  // the filter has been run.
  int status = -1;
  std::string err;
  qz::decoder::JobContents output;
  std::size_t outputBytes = 0;
};

// Runs the filter with the arguments CUPS gives one: job number, user, title, copies, options and
// file. Options and file stand in single quotes for the shell, so neither may contain a single
// quote.
FilterRun RunFilter(const std::string& raster, const std::string& options, const std::string& copies = "1") {
  TempDir dir;
  const std::string command = "'" + kFilter + "' 7 user title " + copies + " '" + options + "' '" + raster + "' > " +
                              (dir / "out") + " 2> " + (dir / "err");
  FilterRun run;
  run.status = std::system(command.c_str());
  // Both files are read here because the directory disappears when this function returns.
  run.err = Slurp(dir / "err");
  const std::vector<std::uint8_t> bytes = ReadFile(dir / "out");
  run.outputBytes = bytes.size();
  run.output = qz::decoder::ReadJob(bytes);
  return run;
}

// Gives the first command of that name, or null if the job has none. The pointer refers into the
// job, which must stay alive while it is used.
const qz::decoder::Command* FindCommand(const qz::decoder::JobContents& job, const std::string& name) {
  for (const auto& c : job.commands)
    if (c.name == name) return &c;
  return nullptr;
}

TEST_F(CupsTest, FilterPrintsRasterPagesWhereTheyWereDrawn) {
  TempDir dir;
  RasterPage colour;  // A4, red square at 72 pt from the top left
  RasterPage grey;
  grey.grey = true;
  grey.ink[0] = 0;
  grey.x = 300;
  ASSERT_TRUE(WriteFile(dir / "in.ras", MakeRaster({colour, grey})));

  const FilterRun run = RunFilter(dir / "in.ras", "");
  ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.err;
  // The first number is the page, the second the copies, which is 1 here by RunFilter's default.
  EXPECT_NE(run.err.find("PAGE: 1 1\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("PAGE: 2 1\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ATTR: job-media-progress=100"), std::string::npos);
  EXPECT_TRUE(run.output.ok());
  ASSERT_EQ(run.output.pages.size(), 2u);
  const auto* paper = FindCommand(run.output, "Paper");
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(paper->Value("paper"), 9);
  const auto& page = run.output.pages[0];
  // 72 pt at 300 dpi is pixel 300 of the sheet; the printable area starts
  // 59 pixels (5 mm) in.
  const qz::decoder::Rgb inside = page.Pixel(300 - 59 + 100, 300 - 59 + 100);
  // The sampled pixel is 341, 341 of the printable area, 100 pixels inside the square. The bounds
  // ask for clearly red, not for exactly 255, 0, 0.
  EXPECT_GT(inside.r, 200);
  EXPECT_LT(inside.g, 60);
  // Same row, but 20 pixels to the left of the square: paper white, so a shift to the left would
  // show.
  const qz::decoder::Rgb outside = page.Pixel(300 - 59 - 20, 300 - 59 + 100);
  EXPECT_GT(outside.g, 240);
  // The second page's ink starts at x = 300 pt, which is 300 / 72 * 300 = pixel 1250 of the sheet;
  // less the margin of 59 and 100 further in, that is column 1291.
  const qz::decoder::Rgb greyInk = run.output.pages[1].Pixel(1250 - 59 + 100, 300 - 59 + 100);
  EXPECT_LT(greyInk.r + greyInk.g + greyInk.b, 60);
}

TEST_F(CupsTest, FilterMapsOptionsOntoThePrinterLanguage) {
  TempDir dir;
  RasterPage a3;
  // 297 x 420 mm in points, the size of A3.
  a3.widthPoints = 841.89;
  a3.heightPoints = 1190.55;
  a3.grey = true;
  ASSERT_TRUE(WriteFile(dir / "in.ras", MakeRaster({a3})));
  // Both spellings of monochrome: the PPD option beside the colour mode the
  // scheduler adds, and the IPP attribute alone.
  for (const char* options : {"ColorModel=Gray print-color-mode=color PageSize=A3 sides=two-sided-long-edge",
                              "print-color-mode=monochrome media=iso_a3_297x420mm Duplex=DuplexTumble"}) {
    const FilterRun run = RunFilter(dir / "in.ras", options, "3");
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    // The copies argument 3 must reach both this page report and the Copies command checked below.
    EXPECT_NE(run.err.find("PAGE: 1 3\n"), std::string::npos) << run.err;
    ASSERT_NE(FindCommand(run.output, "PrintMode"), nullptr);
    EXPECT_EQ(FindCommand(run.output, "PrintMode")->Value("colour"), 0) << options;
    EXPECT_EQ(FindCommand(run.output, "Paper")->Value("paper"), 8) << options;
    ASSERT_NE(FindCommand(run.output, "Duplex"), nullptr) << options;
    EXPECT_EQ(FindCommand(run.output, "Duplex")->Value("on"), 1);
    EXPECT_EQ(FindCommand(run.output, "Copies")->Value("copies"), 3);
  }
  // print-quality=5 prints at 600 dpi; a raster without a paper option is
  // printed on the paper of its size.
  const FilterRun high = RunFilter(dir / "in.ras", "print-quality=5");
  ASSERT_EQ(WEXITSTATUS(high.status), 0) << high.err;
  // The raster file is the one used above, so the higher resolution comes from the option alone.
  EXPECT_EQ(FindCommand(high.output, "PrintMode")->Value("dpi"), 600);
  EXPECT_EQ(FindCommand(high.output, "Paper")->Value("paper"), 8);
}

TEST_F(CupsTest, FilterRefusesBadRasterWithAnError) {
  TempDir dir;
  RasterPage page;
  const std::vector<std::uint8_t> good = MakeRaster({page, page});
  // Bits, colours and line length all agree with CMYK, so nothing but the colour space is left to
  // refuse. The wide header is consistent in the same way: 900000 * 3 = 2700000.
  cups_page_header2_t cmyk = HeaderOf(page);
  cmyk.cupsColorSpace = CUPS_CSPACE_CMYK;
  cmyk.cupsBitsPerPixel = 32;
  cmyk.cupsNumColors = 4;
  cmyk.cupsBytesPerLine = cmyk.cupsWidth * 4;
  cups_page_header2_t wide = HeaderOf(page);
  wide.cupsWidth = 900000;
  wide.cupsBytesPerLine = 2700000;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The good raster has two pages, so the cut 300 bytes before its end leaves the first page
  // whole. The job must fail all the same, without reporting that page.
  const Case cases[] = {
      {"empty", {}},
      {"not raster", {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'}},
      {"cut in the first page", std::vector<std::uint8_t>(good.begin(), good.begin() + 2000)},
      {"cut in the second page", std::vector<std::uint8_t>(good.begin(), good.end() - 300)},
      {"CMYK", MakeRasterWithHeader(cmyk, 4)},
      {"absurd width", MakeRasterWithHeader(wide, 1)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "bad.ras", c.bytes));
    const FilterRun run = RunFilter(dir / "bad.ras", "");
    // Refusing has to be an orderly exit: death by a signal is told apart from a non-zero exit
    // status.
    EXPECT_TRUE(WIFEXITED(run.status)) << c.what << " crashed";
    EXPECT_NE(WEXITSTATUS(run.status), 0) << c.what;
    EXPECT_NE(run.err.find("ERROR: "), std::string::npos) << c.what << ": " << run.err;
    // A page reported only once written, and no page of a failed job is.
    EXPECT_EQ(run.err.find("PAGE: "), std::string::npos) << c.what << ": " << run.err;
  }
  // A file that holds no raster at all is named with the reason.
  const FilterRun directory = RunFilter(dir.path(), "");
  EXPECT_NE(WEXITSTATUS(directory.status), 0);
  EXPECT_NE(directory.err.find("ERROR: Unable to read the raster file " + dir.path() + ": it is a directory"),
            std::string::npos)
      << directory.err;
  const FilterRun missing = RunFilter(dir / "missing.ras", "");
  EXPECT_NE(missing.err.find("ERROR: Unable to open the raster file " + (dir / "missing.ras") +
                             ": No such file or directory"),
            std::string::npos)
      << missing.err;
}

// SIGTERM while a page is being read: the page is ended, the job aborted,
// and the filter exits on its own without the rest of its input.
TEST_F(CupsTest, FilterStopsCleanlyOnSigterm) {
  RasterPage page;
  const cups_page_header2_t header = HeaderOf(page);
  // Uncompressed, so that half of the bytes hold half of the page.
  const std::vector<std::uint8_t> bytes = MakeRasterWithHeader(header, header.cupsHeight);
  // The filter stops reading its input: writes to it must fail, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  // The first pipe feeds the filter's standard input, the second carries its messages back.
  int input[2], errors[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(errors), 0);
  // The fork comes before the writer thread starts, so the child is copied from a process in which
  // this test has no thread of its own running.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child closes its copy of the input's write end, since holding it would keep end of file
  // from ever arriving. No file name is passed, so the filter reads standard input. If execl
  // fails, _exit leaves without running the test program's exit handlers.
  if (child == 0) {
    ::dup2(input[0], 0);
    ::dup2(errors[1], 2);
    // The printed data is discarded; an unread pipe would fill up and block the filter.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(input[1]);
    ::close(errors[0]);
    ::execl(kFilter.c_str(), "rastertoqz7362", "8", "user", "title", "1", "", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(errors[1]);
  // Half a page is far more than a pipe holds, so these writes block until the filter reads. They
  // need their own thread while this one reads the messages.
  std::thread writer([&] {
    std::size_t sent = 0;
    // Stops at half and leaves the pipe open: the filter then waits for more rows and sees no end
    // of file that it could take for a cut raster.
    while (sent < bytes.size() / 2) {
      const ssize_t n = ::write(input[1], bytes.data() + sent, bytes.size() / 2 - sent);
      // Once the filter is gone the write fails with EPIPE, SIGPIPE being ignored, and the loop
      // ends.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  // Reads the filter's messages until `until` appears or 30 seconds pass.
  std::string err;
  auto readUntil = [&](const std::string& until) {
    // At most 300 rounds of 100 ms. The text collects in err across calls, so a message that
    // arrived together with an earlier one is found without another read.
    for (int waited = 0; waited < 300 && err.find(until) == std::string::npos; ++waited) {
      pollfd p{errors[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
      // Zero means that the filter has closed its end, so nothing more can come.
      if (n <= 0) break;
      err.append(buffer, static_cast<std::size_t>(n));
    }
    return err.find(until) != std::string::npos;
  };
  // Waiting for progress makes sure that the signal arrives while the page is being read and not
  // during startup.
  EXPECT_TRUE(readUntil("ATTR: job-media-progress=10")) << err;
  ::kill(child, SIGTERM);
  EXPECT_TRUE(readUntil("cancelled")) << err;
  int status = 0;
  pid_t done = 0;
  // WNOHANG returns 0 while the filter runs, so this polls every 100 ms for about 30 seconds
  // instead of hanging on a filter that ignores the signal.
  for (int waited = 0; waited < 300 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++waited) ::usleep(100000);
  // A filter still running is killed and reaped, which also frees a writer blocked on the full
  // pipe; otherwise the join below could wait forever.
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the filter did not stop: " << err;
  }
  ::close(input[1]);
  writer.join();
  ::close(errors[0]);
  // The filter must have exited by itself: death from SIGTERM's default action or from the SIGKILL
  // above fails here.
  EXPECT_TRUE(WIFEXITED(status)) << err;
  // The interrupted page must not be reported as printed.
  EXPECT_EQ(err.find("PAGE: 1"), std::string::npos) << err;
}

}  // namespace
