/*
 * Tests FindTextConverters, which builds the ordered list of document converters from two sources.
 * One is ostrivel/text-converters.conf key files in the user config folder and then each machine
 * config folder. The other is well-known converter file names looked up in the program folder and
 * a shared tools folder. Also tests ConverterSearchPlaces::FromEnvironment, which fills those
 * folders from the XDG variables. A group named "Import/..." or "Export/..." with Name, Extensions
 * and Path of an existing file becomes a TextConverter. The UTF-8 names written in key files come
 * back as the code page 936 bytes held in the constants. The fixture points every search place
 * into a ScratchDir, so each test writes key and converter files there and compares the list,
 * whose order LoadDocument follows when picking a converter.
 */
#include "documents/text_converters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "documents/load_document.h"
#include "scratch_dir.h"

namespace ostrivel {

// Byte-exact output for failures: names are code page 936 bytes.
static void PrintTo(const TextConverter& converter, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(converter.name) << ", "
       << ::testing::PrintToString(converter.extensions) << ", "
       << ::testing::PrintToString(converter.path) << ", "
       << (converter.direction == ConverterDirection::Import ? "import" : "export") << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ostrivel::testing::ScratchDir;

constexpr ConverterDirection kImport = ConverterDirection::Import;
constexpr ConverterDirection kExport = ConverterDirection::Export;

// Code page 936 bytes of the names the program shows.
const std::string kHtmlDocumentGbk = "HTML \xce\xc4\xb5\xb5";  // HTML 文档
// Microsoft Excel 工作表格
const std::string kExcelSheetGbk = "Microsoft Excel \xb9\xa4\xd7\xf7\xb1\xed\xb8\xf1";

class TextConvertersTest : public ::testing::Test {
 protected:
  // Two machine folders, because their order decides both listing order and precedence.
  TextConvertersTest() {
    places_.machine_config_dirs = {scratch_.Folder("machine1"), scratch_.Folder("machine2")};
    places_.user_config_dir = scratch_.Folder("user");
    places_.program_dir = scratch_.Folder("program");
    places_.default_shared_dir = scratch_.Folder("default-shared");
  }

  // config_dir must lie inside the scratch folder: the scratch prefix and its "/" are cut off to
  // get the relative path that ScratchDir::WriteFile takes.
  void WriteKeyFile(const std::string& config_dir, const std::string& text) {
    scratch_.WriteFile(config_dir.substr(scratch_.path().size() + 1) +
                           "/ostrivel/text-converters.conf",
                       text);
  }

  // An existing converter file (its content does not matter for discovery).
  std::string Converter(const std::string& relative) { return scratch_.WriteFile(relative, "x"); }

  // Builds one group with its three keys. Groups are simply concatenated, since each ends with a
  // newline.
  static std::string Group(const std::string& group, const std::string& name,
                           const std::string& extensions, const std::string& path) {
    return "[" + group + "]\nName=" + name + "\nExtensions=" + extensions + "\nPath=" + path +
           "\n";
  }

  ScratchDir scratch_;
  ConverterSearchPlaces places_;
};

TEST_F(TextConvertersTest, NothingRegisteredOrInstalledGivesAnEmptyList) {
  EXPECT_THAT(FindTextConverters(places_), IsEmpty());
}

// The user file comes first, then the machine files in order. Within a file imports come before
// exports, otherwise in written order. Traced: user gives E (import), then F (export). machine1
// gives the imports b and c, then the export A. machine2 gives D.
TEST_F(TextConvertersTest, ListsTheUserFileThenMachineFilesInOrderImportsBeforeExports) {
  const std::string a = Converter("c/a.cnv"), b = Converter("c/b.cnv"), c = Converter("c/c.cnv"),
                    d = Converter("c/d.cnv"), e = Converter("c/e.cnv"), f = Converter("c/f.cnv");
  WriteKeyFile(places_.machine_config_dirs[0],
               Group("Export/a", "A", "aa", a) + Group("Import/b", "HTML 文档", "bb", b) +
                   Group("Import/c", "C", "cc", c));
  WriteKeyFile(places_.machine_config_dirs[1], Group("Import/d", "D", "dd", d));
  WriteKeyFile(places_.user_config_dir, Group("Export/f", "F", "ff", f) +
                                            Group("Import/e", "E", "ee", e));

  EXPECT_THAT(FindTextConverters(places_),
              ElementsAre(TextConverter{"E", "ee", e, kImport},
                          TextConverter{"F", "ff", f, kExport},
                          TextConverter{kHtmlDocumentGbk, "bb", b, kImport},
                          TextConverter{"C", "cc", c, kImport},
                          TextConverter{"A", "aa", a, kExport},
                          TextConverter{"D", "dd", d, kImport}));
}

// For an extension several key files claim, the converter of the file that takes precedence
// (the user's, then the machine-wide ones in their order) is the one a document goes to.
TEST_F(TextConvertersTest, TheUsersConverterForAnExtensionWinsThenEarlierMachineFolders) {
  const std::string user = Converter("c/user.cnv"), first = Converter("c/first.cnv"),
                    second = Converter("c/second.cnv");
  // Accepts every document and returns the converter's path as the converted text, so the buffer
  // shows which converter was chosen.
  const ConverterRunner everyone_accepts{
      .accepts = [](const std::string&, const std::string&) { return true; },
      .convert = [](const std::string& converter,
                    const std::string&) -> std::optional<std::string> { return converter; },
  };
  const std::string document = scratch_.WriteFile("doc.lines", "text");
  const struct {
    bool in_user, in_first, in_second;
    std::string converts;
  } cases[] = {
      {true, true, true, user},
      {false, true, true, first},
      {false, false, true, second},
      {true, false, true, user},
  };
  // Each case writes all three key files, an empty one where the extension is not claimed. The
  // machine1 group lists "txt lines", so a match on any word of the list counts. In the last case
  // the user and machine2 both claim "lines", and the user's converter wins.
  for (const auto& c : cases) {
    WriteKeyFile(places_.user_config_dir, c.in_user ? Group("Import/l", "U", "lines", user) : "");
    WriteKeyFile(places_.machine_config_dirs[0],
                 c.in_first ? Group("Import/l", "M1", "txt lines", first) : "");
    WriteKeyFile(places_.machine_config_dirs[1],
                 c.in_second ? Group("Import/l", "M2", "lines", second) : "");
    std::string buffer;
    EXPECT_EQ(LoadDocument(buffer, document, -1, FindTextConverters(places_), everyone_accepts),
              LoadResult::Rtf);
    EXPECT_EQ(buffer, c.converts);
  }
}

// Extensions are lower-cased and split on any whitespace, tabs included, then joined by single
// spaces. A blank or empty list drops the converter altogether, which is why expected gets no
// entry for those rows.
TEST_F(TextConvertersTest, NormalisesExtensionListsAndDropsEmptyOnes) {
  const struct {
    std::string written;
    std::optional<std::string> listed;  // nullopt: the converter is left out
  } cases[] = {
      {"html", "html"},
      {"   HTML  Htm\tASP  ", "html htm asp"},
      {"Doc WPD", "doc wpd"},
      {"    ", std::nullopt},
      {"", std::nullopt},
  };
  std::string key_file;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = std::to_string(i);
    key_file += Group("Import/" + id, "N" + id, cases[i].written, Converter("c/" + id + ".cnv"));
    if (cases[i].listed) expected.push_back(*cases[i].listed);
  }
  WriteKeyFile(places_.machine_config_dirs[0], key_file);

  std::vector<std::string> listed;
  for (const auto& converter : FindTextConverters(places_)) listed.push_back(converter.extensions);
  EXPECT_EQ(listed, expected);
}

// Only the last group is kept. The others lack Name, Extensions or Path, point at an absent file,
// or have a group name without the "Import/" or "Export/" prefix.
TEST_F(TextConvertersTest, LeavesOutIncompleteRegistrationsAndMissingFiles) {
  const std::string present = Converter("c/present.cnv");
  WriteKeyFile(places_.machine_config_dirs[0],
               "[Import/no-name]\nExtensions=a\nPath=" + present + "\n" +
                   "[Import/no-extensions]\nName=B\nPath=" + present + "\n" +
                   "[Import/no-path]\nName=C\nExtensions=c\n" +
                   Group("Import/missing-file", "D", "d", scratch_.path() + "/c/absent.cnv") +
                   Group("Importer/wrong-prefix", "E", "e", present) +
                   Group("html", "F", "f", present) +
                   Group("Import/good", "G", "g", present));

  EXPECT_THAT(FindTextConverters(places_),
              ElementsAre(TextConverter{"G", "g", present, kImport}));
}

// A registration is the same one when direction, name and path match ignoring case. Extensions are
// not compared: "html" against "htm" here still drops the machine's entry. Another path, another
// name or the other direction keeps an entry.
TEST_F(TextConvertersTest, ListsTheSameRegistrationOnceIgnoringCase) {
  const std::string lower = Converter("c/conv.cnv");
  const std::string upper = Converter("c/CONV.CNV");
  const std::string other = Converter("c/other.cnv");
  WriteKeyFile(places_.machine_config_dirs[0], Group("Import/html", "HTML 文档", "htm", lower));
  WriteKeyFile(places_.user_config_dir,
               Group("Import/same", "html 文档", "html", upper) +  // same converter
                   Group("Import/other-path", "HTML 文档", "htm", other) +
                   Group("Import/other-name", "HTML", "htm", lower) +
                   Group("Export/same", "HTML 文档", "htm", lower));

  // The user's registration comes first; the machine's, equal but for case, is left out.
  EXPECT_THAT(FindTextConverters(places_),
              ElementsAre(TextConverter{"html \xce\xc4\xb5\xb5", "html", upper, kImport},
                          TextConverter{kHtmlDocumentGbk, "htm", other, kImport},
                          TextConverter{"HTML", "htm", lower, kImport},
                          TextConverter{kHtmlDocumentGbk, "htm", lower, kExport}));
}

// The "Shared Tools Location" group sets the shared folder and is not itself a converter. The
// registered entry comes first, then well-known files found in the program folder, then those
// found only in the shared one. Shared copies of html32.cnv and excel32.cnv are skipped because
// the program folder has them, whatever the case of the name. shared/mswrd832.cnv is skipped
// because a registration names a file of that name differing only in case. html32.cnv gives both
// an import and an export, each with its own extension list.
TEST_F(TextConvertersTest, FindsWellKnownFilesInProgramThenSharedFolderUnlessListed) {
  const std::string registered = Converter("elsewhere/MSWRD832.cnv");
  const std::string shared = scratch_.Folder("shared");
  WriteKeyFile(places_.machine_config_dirs[0],
               Group("Import/word", "Word", "doc", registered) +
                   "[Shared Tools Location]\nTEXTCONV=" + shared + "\n");
  // The expected paths below use program + "html32.cnv", so the folder's trailing "/" must not be
  // doubled.
  places_.program_dir += "/";  // a folder given with its "/" keeps a single one
  for (const char* file : {"program/html32.cnv", "program/EXCEL32.CNV", "program/write32.wpc",
                           "shared/html32.cnv", "shared/mswrd832.cnv", "shared/WPFT532.CNV",
                           "shared/excel32.cnv"}) {
    Converter(file);
  }
  const std::string program = scratch_.path() + "/program/";

  EXPECT_THAT(
      FindTextConverters(places_),
      ElementsAre(
          TextConverter{"Word", "doc", registered, kImport},
          TextConverter{kHtmlDocumentGbk, "html htm htx asp", program + "html32.cnv", kImport},
          TextConverter{"Windows Write", "wri", program + "write32.wpc", kImport},
          TextConverter{kExcelSheetGbk, "xls xlw", program + "EXCEL32.CNV", kImport},
          TextConverter{kHtmlDocumentGbk, "html htm htx", program + "html32.cnv", kExport},
          TextConverter{"WordPerfect 5.x", "doc", shared + "/WPFT532.CNV", kImport}));
}

// The shared folder comes from the first machine file that names it. A user key file naming one is
// ignored, falling back to default_shared_dir. Traced: with machine1 and machine2 both naming
// folders, machine1's "first" wins and write32.wpc is found.
TEST_F(TextConvertersTest, TakesTheSharedFolderFromTheFirstMachineFileThatNamesIt) {
  // Each candidate folder holds a different well-known file, which tells which was searched.
  const std::string first = scratch_.Folder("first"), second = scratch_.Folder("second"),
                    user = scratch_.Folder("by-user");
  Converter("first/write32.wpc");
  Converter("second/wword5.cnv");
  Converter("by-user/WPFT632.CNV");
  Converter("default-shared/mswrd632.wpc");
  const auto names = [](const std::string& folder) {
    return "[Shared Tools Location]\nTEXTCONV=" + folder + "\n";
  };
  const struct {
    std::string machine1, machine2, user;
    std::string found;
  } cases[] = {
      {"", "", "", "mswrd632.wpc"},
      {"", names(second), "", "wword5.cnv"},
      {names(first), names(second), "", "write32.wpc"},
      {"", "", names(user), "mswrd632.wpc"},
  };
  for (const auto& c : cases) {
    WriteKeyFile(places_.machine_config_dirs[0], c.machine1);
    WriteKeyFile(places_.machine_config_dirs[1], c.machine2);
    WriteKeyFile(places_.user_config_dir, c.user);
    const auto converters = FindTextConverters(places_);
    ASSERT_EQ(converters.size(), 1u) << c.found;
    // Each candidate folder holds a different file, so the single path's ending tells which folder
    // was searched.
    EXPECT_TRUE(converters[0].path.ends_with("/" + c.found)) << converters[0].path;
  }
}

TEST_F(TextConvertersTest, SkipsAnEmptyOrMissingDefaultFolder) {
  // An empty folder must not turn into the current folder, where a well-known file lies.
  Converter("html32.cnv");
  // The test moves into the scratch folder, where html32.cnv lies, so an empty program folder read
  // as the current folder would list it. The old folder is put back before checking.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(scratch_.path());
  places_.program_dir.clear();
  places_.default_shared_dir = scratch_.path() + "/absent";
  const auto converters = FindTextConverters(places_);
  std::filesystem::current_path(old_cwd);
  EXPECT_THAT(converters, IsEmpty());
}

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  // The old value is saved before changing it. A null value unsets the variable. Only the name
  // pointer is kept, so the string must outlive the object, as the literals used here do.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// With both XDG variables unset, the machine list is /etc/xdg and the user folder is
// $HOME/.config. Inner objects restore their variables at the end of each block, before the next
// block sets its own, and HOME is restored when the test ends.
TEST(ConverterSearchPlacesTest, ReadsXdgFoldersWithTheirDefaults) {
  const ScopedEnvironment home("HOME", "/home/tester");
  {
    const ScopedEnvironment dirs("XDG_CONFIG_DIRS", nullptr);
    const ScopedEnvironment user("XDG_CONFIG_HOME", nullptr);
    const auto places = ConverterSearchPlaces::FromEnvironment("/opt/ostrivel");
    EXPECT_THAT(places.machine_config_dirs, ElementsAre("/etc/xdg"));
    EXPECT_EQ(places.user_config_dir, "/home/tester/.config");
    EXPECT_EQ(places.program_dir, "/opt/ostrivel");
    EXPECT_FALSE(places.default_shared_dir.empty());
  }
  {
    // The empty and the relative entry in the colon-separated list are dropped, leaving the two
    // absolute folders in their order.
    const ScopedEnvironment dirs("XDG_CONFIG_DIRS", "/first:relative::/second");
    const ScopedEnvironment user("XDG_CONFIG_HOME", "/custom/config");
    const auto places = ConverterSearchPlaces::FromEnvironment("/opt/ostrivel");
    EXPECT_THAT(places.machine_config_dirs, ElementsAre("/first", "/second"));
    EXPECT_EQ(places.user_config_dir, "/custom/config");
  }
}

}  // namespace
}  // namespace ostrivel
