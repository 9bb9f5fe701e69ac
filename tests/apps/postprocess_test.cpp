// qzprint postprocess: a spool file kept by `print --spool-only` replays into
// the very bytes a direct print sends; a damaged spool file is refused whole
// and leaves no output file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qzprint_runner.h"

namespace {

using qz::testing::Result;
using Postprocess = qz::testing::QzprintRun;

TEST_F(Postprocess, ReplayGivesTheBytesOfADirectPrint) {
  // The form feed starts a second page, so the comparison below covers a page change as well as
  // tabs and plain lines.
  std::ofstream(home + "/note.txt") << "Quarterly figures\n\tnorth\t12\n\tsouth\t9\n\fSecond page\n";
  // Both prints share one settings string, since any difference in settings could change the bytes
  // without the replay being at fault.
  const std::string settings = "--set ColorMode=3 --set Copies=2 ";
  ASSERT_EQ(Exec("print " + settings + "-o " + home + "/direct.prn " + home + "/note.txt").status, 0);
  Result r = Exec("print " + settings + "--spool-only " + home + "/job.spl " + home + "/note.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Exec("postprocess " + home + "/job.spl -o " + home + "/replayed.prn");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string direct = ReadFile(home + "/direct.prn");
  // Two empty results would compare equal too, so the direct print must first prove to have
  // content.
  ASSERT_GT(direct.size(), 100u);
  EXPECT_EQ(ReadFile(home + "/replayed.prn"), direct);
  struct stat st {};
  ASSERT_EQ(::stat((home + "/replayed.prn").c_str(), &st), 0);
  // 0044 is the read bit for group plus the one for others, and either is enough: mode 0644
  // passes, 0600 gives 0 and fails.
  EXPECT_NE(st.st_mode & 0044, 0u) << "the output keeps the usual permissions";

  // The same replay to standard output.
  r = Exec("postprocess " + home + "/job.spl -o -");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, direct);
}

TEST_F(Postprocess, DamagedSpoolFilesAreRefused) {
  std::ofstream(home + "/note.txt") << "text\n";
  ASSERT_EQ(Exec("print --spool-only " + home + "/job.spl " + home + "/note.txt").status, 0);
  const std::string spool = ReadFile(home + "/job.spl");
  // The cases below cut up to 7 bytes off either end; on a shorter spool, size() - 7 would wrap
  // around and substr(7) could throw.
  ASSERT_GT(spool.size(), 40u);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", spool.substr(0, spool.size() - 7)},
      {"no end record", spool.substr(0, spool.size() - 5)},
      {"bad magic", "XXSPOOL" + spool.substr(7)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    // The unnamed stream closes at the end of the statement, so the whole case is on disk before
    // the command reads it.
    std::ofstream(home + "/bad.spl", std::ios::binary) << c.bytes;
    const Result r = Exec("postprocess " + home + "/bad.spl -o " + home + "/out.prn");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(home + "/bad.spl"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(home + "/out.prn")) << c.name;
    for (const auto& e : std::filesystem::directory_iterator(home))
      EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << c.name;
  }
  const Result r = Exec("postprocess " + home + "/missing.spl -o " + home + "/out.prn");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.spl: no such file"), std::string::npos) << r.err;
  // Leaving out the file argument is a usage error with status 2, unlike status 1 for a file that
  // cannot be replayed.
  EXPECT_EQ(Exec("postprocess").status, 2);
}

}  // namespace
