/*
 * Checks the URLs that SiteAddressUrl gives, first with the variable named by SiteAddressName
 * unset, then with it set to good and bad values. A refused value shows as an empty URL, while
 * SiteAddressText still gives the raw text. The last test expects OpenExternalAddress to answer
 * false for http, file and ftp addresses, for https without a host and for plain words.
 */
#include "gui/app/site-addresses.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Sets one variable for the test's life and restores the built-in value after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(SiteAddressesTest, BuiltInAddressesAreHttpsOnReservedNames) {
  for (SiteAddress which : {SiteAddress::Website, SiteAddress::Feedback, SiteAddress::DocsBase,
                            SiteAddress::AvatarSite, SiteAddress::Help,
                            SiteAddress::ModelsBase}) {
    // A value inherited from the shell would replace the built-in address and make the result
    // depend on the machine.
    unsetenv(SiteAddressName(which));
    const QUrl url = SiteAddressUrl(which);
    EXPECT_EQ(url.scheme(), "https") << SiteAddressName(which);
    EXPECT_TRUE(url.host().endsWith(".invalid")) << SiteAddressName(which);
  }
  EXPECT_TRUE(SiteAddressText(SiteAddress::ModelsBase).endsWith("/models/whisper/v1/"));
  // The mail address stays out of the loop because a mailto URL has neither the https scheme nor a
  // host.
  unsetenv("VELNOR_SUPPORT_EMAIL");
  EXPECT_EQ(SiteAddressUrl(SiteAddress::SupportEmail).toString(), "mailto:support@velnor.invalid");
}

TEST(SiteAddressesTest, TheEnvironmentOverridesAndOnlySafeAddressesComeOut) {
  struct Case {
    SiteAddress which;
    const char* value;
    const char* path;
    const char* expected;  // empty: refused
  } cases[] = {
      {SiteAddress::DocsBase, "https://docs.example.org", "/notes/3.7.2",
       "https://docs.example.org/notes/3.7.2"},
      {SiteAddress::DocsBase, "https://docs.example.org/", "/fr/notes",
       "https://docs.example.org/fr/notes"},
      {SiteAddress::Feedback, "http://feedback.example.org", "", ""},
      {SiteAddress::Feedback, "javascript:alert(1)", "", ""},
      {SiteAddress::Feedback, "https://", "", ""},
      {SiteAddress::AvatarSite, "", "", ""},
      {SiteAddress::SupportEmail, "help@example.org", "", "mailto:help@example.org"},
      {SiteAddress::SupportEmail, "help@example.org?cc=other@example.org", "", ""},
      {SiteAddress::SupportEmail, "a@b.org,c@d.org", "", ""},
      {SiteAddress::SupportEmail, "no-at-sign", "", ""},
  };
  for (const Case& c : cases) {
    ScopedVariable variable(SiteAddressName(c.which), c.value);
    EXPECT_EQ(SiteAddressText(c.which), QString::fromUtf8(c.value));
    // A base that ends in a slash and a path that starts with one must join with a single slash,
    // as the "/fr/notes" row shows. Mail values with "?cc=" or a comma are refused, since both
    // would add recipients.
    EXPECT_EQ(SiteAddressUrl(c.which, QString::fromUtf8(c.path)).toString(),
              QString::fromUtf8(c.expected))
        << c.value;
  }
}

TEST(SiteAddressesTest, OnlyHttpsAndMailtoAreOpened) {
  // Refused before the desktop is asked, so no browser is needed to see the answer.
  for (const char* address : {"http://example.org", "file:///etc/passwd", "ftp://example.org",
                              "https://", "not an address"}) {
    EXPECT_FALSE(OpenExternalAddress(QUrl(QString::fromUtf8(address)), "Test")) << address;
  }
}

}  // namespace
