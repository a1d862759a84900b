/*
 * Checks the per-run engine data folder. MakeEngineDataFolder creates a folder under the given
 * root with mode 0700, and RemoveEngineDataFolder deletes it together with its contents. When a
 * new folder is made, only a sibling folder whose owner file names an ended process is expected to
 * disappear.
 */
#include "preview/engine_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"

namespace ostrivel {
namespace {

namespace fs = std::filesystem;

// Gives a folder the layout a run leaves: an owner file with the pid and a line break, plus a
// nested data file, so removal has to handle subfolders.
void WriteOwner(const fs::path& folder, long pid) {
  fs::create_directories(folder / "data");
  std::ofstream(folder / "owner") << pid << '\n';
  std::ofstream(folder / "data" / "localstorage") << "stored";
}

TEST(EngineDataTest, ARunsFolderIsPrivateAndGoesWithItsContents) {
  testing::ScratchDir scratch;
  const std::string folder = MakeEngineDataFolder(scratch.path());
  ASSERT_FALSE(folder.empty());
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  WriteOwner(folder, ::getpid());
  fs::create_symlink(scratch.path(), fs::path(folder) / "link-out");  // never followed
  RemoveEngineDataFolder(folder);
  EXPECT_FALSE(fs::exists(folder));
  // The link's target survives, which shows that removal deleted the link itself and not what it
  // points to.
  EXPECT_TRUE(fs::exists(scratch.path()));
}

TEST(EngineDataTest, FoldersOfRunsThatEndedAreRemovedAtTheNextStartAndNoOthers) {
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  // A process id that is surely not running: beyond the kernel's largest.
  WriteOwner(root / "ostrivel-engine-dead01", 4194304 + 17);
  WriteOwner(root / "ostrivel-engine-alive1", ::getpid());
  fs::create_directories(root / "ostrivel-engine-noowner");  // being made by another start
  fs::create_directories(root / "someone-else");
  const std::string mine = MakeEngineDataFolder(root);
  EXPECT_FALSE(fs::exists(root / "ostrivel-engine-dead01"));
  EXPECT_TRUE(fs::exists(root / "ostrivel-engine-alive1"));
  EXPECT_TRUE(fs::exists(root / "ostrivel-engine-noowner"));
  EXPECT_TRUE(fs::exists(root / "someone-else"));
  EXPECT_TRUE(fs::exists(mine));
}

}  // namespace
}  // namespace ostrivel
