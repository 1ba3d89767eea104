// The sign-in navigation policy: which addresses go to the browser instead of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/oauth_bridge.h"
#include "services/opener/opener.h"

namespace pivlo::app_lib {
namespace {

// Records what it is asked to open; can be told to fail.
class RecordingOpener : public services::Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> with) override {
    opened.emplace_back(url);
    programs.push_back(with ? std::string(*with) : "<none>");
    if (fail) return std::unexpected(std::string("No such file or directory (os error 2)"));
    return {};
  }
  // One entry per call, in call order; programs[i] belongs to opened[i].
  std::vector<std::string> opened;
  std::vector<std::string> programs;
  // When set, every call returns the same error text the real launcher gives for a missing
  // program.
  bool fail = false;
};

// With suffix "supabase.co", the table pins the rule: the lower-cased host must end with the
// suffix and the path must start with "/auth/v1/authorize"; scheme, port, query and fragment are
// ignored. For example, "evilsupabase.co" passes because no dot boundary is required, while
// "abc.supabase.co." fails because the trailing dot stays in the host.
TEST(SignInPolicy, AuthorizationEndpointOpensInTheBrowser) {
  struct Case {
    const char* address;
    bool to_browser;
  };
  const Case cases[] = {
      {"https://abc.supabase.co/auth/v1/authorize?provider=github", true},
      {"https://supabase.co/auth/v1/authorize", true},      // host equal to the suffix
      {"https://evilsupabase.co/auth/v1/authorize", true},  // no dot needed before it
      {"https://ABC.SUPABASE.CO/auth/v1/authorize", true},  // hosts are lower-cased
      {"https://abc.supabase.co/auth/v1/authorize/more#frag", true},
      {"https://abc.supabase.co/auth/v1/authorizeX", true},  // a prefix test
      {"http://abc.supabase.co/auth/v1/authorize", true},
      {"pivlo-x://abc.supabase.co/auth/v1/authorize", true},  // the scheme is not looked at
      {"wss://abc.supabase.co:8443/auth/v1/authorize", true},
      {"https://abc.supabase.co/auth/v1/token", false},
      {"https://abc.supabase.co/", false},
      {"https://abc.supabase.co/auth/v1/authoriz", false},  // 17 characters
      {"https://abc.supabase.co/x/auth/v1/authorize", false},
      {"https://abc.supabase.co./auth/v1/authorize", false},  // trailing dot stays in the host
      {"https://supabase.com/auth/v1/authorize", false},
      {"https://app.pivlo.io/auth/v1/authorize", false},
      {"https://app.pivlo.io/?next=https://abc.supabase.co/auth/v1/authorize", false},
      {"about:blank", false},
      {"data:text/html,/auth/v1/authorize", false},
      {"file:///auth/v1/authorize", false},  // empty host
  };
  for (const Case& c : cases) {
    auto address = url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    // A fresh opener for each case, so each record starts empty.
    RecordingOpener opener;
    const auto decision = route_sign_in(*address, "supabase.co", opener);
    // Cancel keeps the window from navigating and is returned exactly when the address was handed
    // to the opener.
    EXPECT_EQ(decision == platform::NavigationDecision::Cancel, c.to_browser) << c.address;
    if (c.to_browser) {
      ASSERT_EQ(opener.opened.size(), 1u) << c.address;
      // Compared with href() rather than the raw text, because parsing lower-cases the host, as in
      // the upper-case case.
      EXPECT_EQ(opener.opened[0], address->href());
      // No program is named, so the system's default handler is meant.
      EXPECT_EQ(opener.programs[0], "<none>");
    } else {
      EXPECT_TRUE(opener.opened.empty()) << c.address;
    }
  }
}

// The decision stays Cancel even when opening fails, so the window never loads the authorization
// page itself; query, escapes and fragment reach the opener unchanged.
TEST(SignInPolicy, FullAddressIsHandedOverAndFailureStillCancels) {
  RecordingOpener opener;
  opener.fail = true;
  const std::string text =
      "https://x.supabase.co/auth/v1/authorize?provider=github&redirect_to=pivlo%3A%2F%2Fcb#f";
  const auto decision = route_sign_in(*url::parse(text), "supabase.co", opener);
  EXPECT_EQ(decision, platform::NavigationDecision::Cancel);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], text);
}

// The host is lower-cased but the suffix is not. So "Example.org" never matches, and "ple.org"
// matches in the middle of a label.
TEST(SignInPolicy, SuffixIsComparedByteForByte) {
  auto address = url::parse("https://login.example.org/auth/v1/authorize");
  EXPECT_TRUE(is_authorization_address(*address, "example.org"));
  EXPECT_TRUE(is_authorization_address(*address, "ple.org"));
  EXPECT_TRUE(is_authorization_address(*address, "login.example.org"));
  EXPECT_FALSE(is_authorization_address(*address, "xlogin.example.org"));
  EXPECT_FALSE(is_authorization_address(*address, "Example.org"));
}

}  // namespace
}  // namespace pivlo::app_lib
