/*
 * Lays out the page once in the constructor and leaves its style sheet and logo to ApplyTheme(),
 * which can run again whenever the colours change. The back link is passed on as the Back()
 * signal, so the page does not navigate by itself. The two address buttons end in slots that log
 * and call the shared opener. The notices are read from a resource built into the program.
 */
#include "gui/menu/about-widget.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/app/site-addresses.h"
#include "gui/menu/menu-page-parts.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// Gives an empty string when the resource cannot be opened; the page then still appears, with an
// empty notices box.
QString NoticesText() {
  QFile file(QStringLiteral(":/text/third_party_license"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// The list follows the order of the members' declaration, which is the order they are initialised
// in. The page is passed as parent, so Qt deletes the parts with it.
AboutWidget::AboutWidget(QWidget* parent)
    : ThemedWidget(parent),
      back_(MakeBackLink(tr("Back"), this)),
      visit_(new PushButton(tr("Visit us"), PushButton::Neutral, this)),
      logo_(new QLabel(this)),
      support_(new PushButton(tr("Contact support"), PushButton::Accent, this)),
      notices_(new TextEdit(this)) {
  VLOG(kLogInfo) << "AboutWidget: create";
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setAlignment(Qt::AlignTop);
  header->addWidget(back_, 0, Qt::AlignLeft);
  header->addStretch(1);
  header->addWidget(visit_, 0, Qt::AlignRight);

  auto* supportRow = new QHBoxLayout;
  supportRow->setContentsMargins(0, 0, 0, 0);
  supportRow->setAlignment(Qt::AlignTop);
  supportRow->addWidget(MakeLabel(tr("Support"), FontManager::SemiBoldFont(15), this), 0,
                        Qt::AlignLeft);
  supportRow->addStretch(1);
  // Measured from the translated caption, so the 40 extra pixels remain in each language.
  support_->setMinimumWidth(support_->sizeHint().width() + 40);
  supportRow->addWidget(support_, 0, Qt::AlignRight);

  notices_->setReadOnly(true);
  notices_->setAcceptRichText(true);
  notices_->setFont(FontManager::RegularFont(15));
  // The text is parsed as HTML: line breaks need markup in the resource, since plain ones collapse
  // to spaces.
  notices_->setHtml(NoticesText());

  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 19);
  column->addLayout(header);
  column->addSpacing(25);
  column->addWidget(logo_, 0, Qt::AlignLeft);
  column->addSpacing(20);
  column->addWidget(MakeLabel(tr("Current Version"), FontManager::SemiBoldFont(15), this), 0,
                    Qt::AlignLeft);
  column->addSpacing(4);
  column->addWidget(MakeLabel(QString("%1").arg(QLatin1String(kClientVersion)),
                              FontManager::RegularFont(15), this));
  column->addSpacing(13);
  column->addWidget(MakeLabel(tr("Copyright"), FontManager::SemiBoldFont(15), this), 0,
                    Qt::AlignLeft);
  column->addSpacing(4);
  column->addWidget(MakeLabel(tr("Velnor"), FontManager::RegularFont(15), this));
  column->addSpacing(13);
  column->addLayout(supportRow);
  column->addSpacing(15);
  // The only item with a stretch factor, so the notices take the height that the rows above leave
  // over.
  column->addWidget(notices_, 1);

  connect(back_, &LinkWidget::Clicked, this, &AboutWidget::Back);
  connect(visit_, &QPushButton::clicked, this, &AboutWidget::OpenWebsiteURL);
  connect(support_, &QPushButton::clicked, this, &AboutWidget::OpenSupportURL);
  // Needs logo_, and has to be called here because the base constructor cannot reach this
  // override.
  ApplyTheme();
}

AboutWidget::~AboutWidget() {
  VLOG(kLogVerbose) << "AboutWidget: destroy";
}

void AboutWidget::ApplyTheme() {
  setStyleSheet(MenuPageSheet("AboutWidget"));
  const bool dark = ColorManager::Instance()->Scheme() == ColorManager::kDark;
  const QString picture =
      dark ? QStringLiteral(":/velnor/logo_dark") : QStringLiteral(":/velnor/logo_light");
  // The logo is requested for the screen's pixel ratio: at a ratio of 2, 128 x 39 logical pixels
  // mean 256 x 78 real ones. The ratio is read afresh on each call.
  const qreal ratio = devicePixelRatioF();
  logo_->setPixmap(ResourceIcon(picture).pixmap(QSize(128, 39), ratio));
}

void AboutWidget::OpenWebsiteURL() {
  VLOG(kLogInfo) << "AboutWidget: Opening website URL";
  OpenExternalAddress(SiteAddressUrl(SiteAddress::Website), "AboutWidget");
}

void AboutWidget::OpenSupportURL() {
  VLOG(kLogInfo) << "AboutWidget: Opening support URL";
  OpenExternalAddress(SiteAddressUrl(SiteAddress::SupportEmail), "AboutWidget");
}
