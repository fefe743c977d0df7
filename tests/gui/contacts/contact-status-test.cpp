// The status badge: the envelope for open requests, any other text as it is.

#include <QLabel>

#include "contacts-test-support.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/contact-status-widget.h"

namespace contactstest {
namespace {

// The label's left edge in the badge: where its text starts.
int TextLeft(ContactStatusWidget& badge) {
  // The label is found by its content. The -1 for no match cannot pass for the left edge 0 that
  // the cases without an envelope expect.
  for (QLabel* label : badge.findChildren<QLabel*>()) {
    if (label->text() == badge.Text()) return label->geometry().left();
  }
  return -1;
}

TEST(ContactStatus, EnvelopeOnlyForOpenRequests) {
  App();
  struct Case {
    const char* status;
    bool envelope;
    const char* text;
  } cases[] = {
      {"Approval", true, "Invited"},  {"Pending", true, "Invited"}, {"pending", false, "pending"},
      {"", false, ""},                {"Offline", false, "Offline"},
      {"<i>markup</i>", false, "<i>markup</i>"},
  };
  for (const Case& each : cases) {
    ContactStatusWidget badge;
    badge.resize(200, 15);
    badge.SetStatus("Pending");  // from a shown envelope to the case
    badge.SetStatus(each.status);
    badge.show();
    // Pending layout and show events run first, so that the geometry and visibility read below
    // belong to the status just set.
    QCoreApplication::processEvents();
    EXPECT_EQ(badge.ShowsEnvelope(), each.envelope) << each.status;
    EXPECT_EQ(badge.Text(), each.text) << each.status;
    // Labels are told apart by format: the text label must be plain text, so one with another
    // format is taken as the icon.
    QLabel* icon = nullptr;
    for (QLabel* label : badge.findChildren<QLabel*>()) {
      if (label->textFormat() != Qt::PlainText) icon = label;
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->isVisible(), each.envelope) << each.status;
    EXPECT_EQ(!icon->pixmap().isNull(), each.envelope) << each.status;
    if (!each.envelope) {
      // Without an envelope no gap stays for it: the text starts at 0 although "Pending" showed
      // the envelope just before.
      EXPECT_EQ(TextLeft(badge), 0) << each.status;
    } else {
      EXPECT_GT(TextLeft(badge), icon->geometry().left());
    }
    // Peers' texts are never read as markup.
    for (QLabel* label : badge.findChildren<QLabel*>()) {
      if (label != icon) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
      }
    }
  }
}

TEST(ContactStatus, SchemeChangeRetintsTheEnvelope) {
  App();
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
  ContactStatusWidget badge;
  badge.SetStatus("Approval");
  QLabel* icon = nullptr;
  for (QLabel* label : badge.findChildren<QLabel*>()) {
    if (label->textFormat() != Qt::PlainText) icon = label;
  }
  ASSERT_NE(icon, nullptr);
  // Returns the first fully opaque pixel in row order; blended edge pixels have an alpha below 255
  // and are skipped. The pixmap is fetched anew on each call, so the second call sees the retinted
  // one.
  auto darkest = [&] {
    const QImage image = icon->pixmap().toImage();
    QColor found;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 255) return c.name();
      }
    }
    return found.name();
  };
  EXPECT_EQ(darkest(), ColorManager::Instance()->Color(PaletteColor::TextSecondary));
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  EXPECT_EQ(darkest(), ColorManager::Instance()->Color(PaletteColor::TextSecondary));
  // The colour manager is one instance for the whole process, so the light scheme is put back for
  // tests that run later.
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace
}  // namespace contactstest
