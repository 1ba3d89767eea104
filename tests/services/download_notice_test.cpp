// The notification that tells the user a download ended.
#include <gtest/gtest.h>

#include "services/download/download_notice.h"

namespace pivlo::services {
namespace {

// The second field is expected back unchanged as the notice's app_identifier, and the notice's
// app_name is expected to be "pivlo".
const NotificationIdentity kIdentity{"pivlo", "io.pivlo.desktop", "pivlo"};

// `name` becomes the test's suffix through the lambda passed to INSTANTIATE_TEST_SUITE_P. `title`
// and `body` are the exact strings the notice must carry for `report`.
struct NoticeCase {
  const char* name;
  platform::DownloadReport report;
  const char* title;
  const char* body;
};

class DownloadNotice : public ::testing::TestWithParam<NoticeCase> {};

// Besides the per-case text, every notice must carry the identity, a non-empty identifier and no
// sound.
TEST_P(DownloadNotice, NamesTheFileAndWhatBecameOfIt) {
  const auto notice = download_notice(GetParam().report, kIdentity);
  EXPECT_EQ(notice.title, GetParam().title);
  EXPECT_EQ(notice.body, GetParam().body);
  EXPECT_EQ(notice.app_identifier, "io.pivlo.desktop");
  EXPECT_EQ(notice.app_name, "pivlo");
  EXPECT_FALSE(notice.identifier.empty());
  EXPECT_FALSE(notice.sound_name.has_value());
}

// A successful report yields a body that names the folder holding the file ("Downloads", "tmp"). A
// failure adds its reason after a colon, or says "A download" when there is no file name. A lone
// 0xFF byte comes back as U+FFFD, which is EF BF BD in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNotice,
    ::testing::Values(NoticeCase{"Finished",
                                 {true, "/home/ann/Downloads/export (1).csv", "export (1).csv", ""},
                                 "Download finished",
                                 "export (1).csv was saved in Downloads."},
                      NoticeCase{
                          "FailedWithReason",
                          {false, "/home/ann/Downloads/big.zip", "big.zip", "Connection lost"},
                          "Download failed",
                          "big.zip could not be saved: Connection lost."},
                      NoticeCase{"FailedBeforeItHadAName",
                                 {false, "", "", ""},
                                 "Download failed",
                                 "A download could not be saved."},
                      NoticeCase{"InvalidTextIsRepaired",
                                 {true, "/tmp/\xff.txt", "\xff.txt", ""},
                                 "Download finished",
                                 "\xef\xbf\xbd.txt was saved in tmp."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivlo::services
