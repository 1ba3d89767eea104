// Where downloads are saved: safe names, numbered names, the folder, and never overwriting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gtk/download_files.h"

namespace pivlo::platform::gtk {
namespace {

namespace fs = std::filesystem;

// One case for the parameterized test: the suggested name and the file name expected back.
struct NameCase {
  const char* suggested;
  std::string safe;
};

class SafeDownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeDownloadName, IsOnePlainVisibleFileName) {
  EXPECT_EQ(safe_download_name(GetParam().suggested), GetParam().safe);
}

// E.g. ../../.bashrc becomes .._.._.bashrc once separators are replaced, then loses its leading
// dots to leave _.._.bashrc; control characters become _, an invalid byte becomes the replacement
// character, and names with nothing left, such as "..", become "download".
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeDownloadName,
    ::testing::Values(NameCase{"export.csv", "export.csv"},
                      NameCase{"../../.bashrc", "_.._.bashrc"},
                      NameCase{"/etc/passwd", "_etc_passwd"}, NameCase{"a\\b.txt", "a_b.txt"},
                      NameCase{".hidden", "hidden"}, NameCase{"  report.pdf  ", "report.pdf"},
                      NameCase{"trailing.", "trailing"},
                      NameCase{"line\nbreak\t.txt", "line_break_.txt"},
                      NameCase{"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
                      NameCase{"bad\xff.txt", "bad\xef\xbf\xbd.txt"}, NameCase{"", "download"},
                      NameCase{"...", "download"}, NameCase{"..", "download"}));

// 200 two-byte characters give a 400-byte stem, past the 255-byte limit checked; shortening must
// keep .tar.gz and cut on a character boundary, so a whole two-byte character still ends the stem.
TEST(SafeDownloadNameLength, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\xc3\xa9";  // 400 bytes
  const std::string name = safe_download_name(stem + ".tar.gz");
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("\xc3\xa9.tar.gz")) << name;
}

struct NumberCase {
  const char* name;
  unsigned n;
  const char* numbered;
};

class NumberedName : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedName, PutsTheNumberBeforeTheExtension) {
  EXPECT_EQ(numbered_name(GetParam().name, GetParam().n), GetParam().numbered);
}

// The number goes before the last dot, except that .tar.gz stays whole; a name without a dot gets
// it at the end, e.g. a.b.c with 12 gives a.b (12).c.
INSTANTIATE_TEST_SUITE_P(Cases, NumberedName,
                         ::testing::Values(NumberCase{"export.csv", 1, "export (1).csv"},
                                           NumberCase{"export.csv", 2, "export (2).csv"},
                                           NumberCase{"README", 1, "README (1)"},
                                           NumberCase{"backup.tar.gz", 3, "backup (3).tar.gz"},
                                           NumberCase{"photo.final.jpg", 1, "photo.final (1).jpg"},
                                           NumberCase{"a.b.c", 12, "a.b (12).c"}));

class DownloadFolderTest : public ::testing::Test {
 protected:
  // Each test gets its own folder named with the process id and test name, so parallel runs do not
  // collide; leftovers from a crashed run are removed first.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("pivlo-downloads-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing in TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string home() const { return (root_ / "home").string(); }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST_F(DownloadFolderTest, TheXdgFolderFirstMadeWhenMissing) {
  // Neither xdg nor Transfers exists yet, so download_folder must create both.
  const std::string xdg = (root_ / "xdg" / "Transfers").string();
  EXPECT_EQ(download_folder(xdg, home()), xdg);
  EXPECT_TRUE(fs::is_directory(xdg));
}

TEST_F(DownloadFolderTest, WithoutAnXdgFolderTheHomeDownloadsFolder) {
  // A missing, empty or relative XDG value all fall back to Downloads under home, which is
  // created.
  EXPECT_EQ(download_folder(std::nullopt, home()), home() + "/Downloads");
  EXPECT_TRUE(fs::is_directory(home() + "/Downloads"));
  EXPECT_EQ(download_folder(std::string(), home()), home() + "/Downloads");
  EXPECT_EQ(download_folder(std::string("relative/dir"), home()), home() + "/Downloads");
}

TEST_F(DownloadFolderTest, WhenNoFolderCanBeMadeTheHomeFolder) {
  // Nothing can be made inside a plain file, whoever runs the test.
  const std::string blocked = (root_ / "blocked").string();
  std::ofstream(blocked) << "x";
  EXPECT_EQ(download_folder(blocked + "/Transfers", blocked), blocked);
}

TEST_F(DownloadFolderTest, AFileInTheWayOfTheXdgFolderFallsBack) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_EQ(download_folder((root_ / "file").string(), home()), home() + "/Downloads");
}

// Reserving creates an empty file so the name is taken: the first call lands on (1), the second
// skips (1) and the existing (2) to reach (3), and neither existing file is touched.
TEST_F(DownloadFolderTest, ReservingNeverOverwritesAndNumbersInOrder) {
  const std::string folder = home();
  std::ofstream(fs::path(folder) / "export.csv") << "theirs";
  std::ofstream(fs::path(folder) / "export (2).csv") << "also theirs";
  auto first = reserve_download_file(folder, "export.csv");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, folder + "/export (1).csv");
  auto second = reserve_download_file(folder, "export.csv");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, folder + "/export (3).csv");
  EXPECT_EQ(read(fs::path(folder) / "export.csv"), "theirs");
  EXPECT_EQ(read(fs::path(folder) / "export (2).csv"), "also theirs");
  EXPECT_EQ(fs::file_size(*first), 0u);
}

TEST_F(DownloadFolderTest, ADanglingLinkHoldsItsNameAndIsNotFollowed) {
  const std::string folder = home();
  // The link's target does not exist, yet the name still counts as taken, and reserving must not
  // create the target through the link.
  fs::create_symlink(root_ / "elsewhere.txt", fs::path(folder) / "notes.txt");
  auto path = reserve_download_file(folder, "notes.txt");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, folder + "/notes (1).txt");
  EXPECT_FALSE(fs::exists(root_ / "elsewhere.txt"));
}

TEST_F(DownloadFolderTest, ReservingInAFolderThatIsGoneIsAnError) {
  // Reserving does not create the folder, so a missing folder yields an error.
  auto path = reserve_download_file(home() + "/gone", "a.txt");
  EXPECT_FALSE(path.has_value());
}

}  // namespace
}  // namespace pivlo::platform::gtk
