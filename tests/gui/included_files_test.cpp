#include "preview/included_files.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gui_test_support.h"

namespace ostrivel {
namespace {

class IncludedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* dir = g_dir_make_tmp("included-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    folder_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    for (const std::string& path : written_) g_remove(path.c_str());
    g_rmdir(folder_.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }

  std::string folder_;
  std::vector<std::string> written_;
};

// A build tool rewriting several files, each more than once, makes a report that names them
// all at once; a file the page did not load is no part of it.
TEST_F(IncludedFilesTest, ABurstOfWritesIsReportedOnceWithEveryFileChanged) {
  std::vector<std::vector<std::string>> reports;
  IncludedFiles files([&](std::vector<std::string> addresses) { reports.push_back(std::move(addresses)); });
  files.SetWatching(true);
  for (const char* name : {"a.css", "b.js", "c.png"}) files.Loaded(std::string("site:/") + name, Write(name, "1"));
  files.Loaded("site:/a.css?again", folder_ + "/a.css");
  Write("other.txt", "1");
  testing::Flush();
  for (int round = 0; round < 3; ++round)
    for (const char* name : {"a.css", "b.js", "c.png", "other.txt"}) Write(name, std::to_string(round));

  ASSERT_TRUE(testing::RunUntil([&] { return !reports.empty(); }));
  std::sort(reports[0].begin(), reports[0].end());
  EXPECT_EQ(reports[0], (std::vector<std::string>{"site:/a.css", "site:/a.css?again", "site:/b.js", "site:/c.png"}));
}

// A file removed and written again (as editors save) counts; a page's files are forgotten with
// it, and a page of very many files has only the first ones watched.
TEST_F(IncludedFilesTest, ReplacedFilesCountAndTheWatchedFilesAreBounded) {
  std::vector<std::string> reported;
  IncludedFiles files([&](std::vector<std::string> addresses) { reported = std::move(addresses); });
  files.SetWatching(true);
  const std::string sheet = Write("look.css", "a{}");
  files.Loaded("site:/look.css", sheet);
  testing::Flush();
  const std::string fresh = Write("look.css.new", "b{}");
  ASSERT_EQ(g_rename(fresh.c_str(), sheet.c_str()), 0);
  ASSERT_TRUE(testing::RunUntil([&] { return !reported.empty(); }));
  EXPECT_EQ(reported, std::vector<std::string>{"site:/look.css"});

  files.Forget();
  EXPECT_EQ(files.Count(), 0u);
  for (std::size_t i = 0; i < IncludedFiles::kMostWatched + 20; ++i)
    files.Loaded("site:/" + std::to_string(i), folder_ + "/missing-" + std::to_string(i));
  EXPECT_EQ(files.Count(), IncludedFiles::kMostWatched);
}

}  // namespace
}  // namespace ostrivel
