/*
 * Centres the logo over the animated grid by giving the grid itself a layout with stretches on all
 * four sides, so the logo lies on top of it and not beside it. ApplyTheme renders the logo for the
 * screen's pixel ratio.
 */
#include "gui/signin/connection-header-widget.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/tintable-icon.h"

ConnectionHeaderWidget::ConnectionHeaderWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ConnectionHeaderWidget: create";
  background_ = new BeamGridWidget(this);
  logo_ = new QLabel;
  logo_->setAlignment(Qt::AlignCenter);
  // The grid under the logo follows the pointer there too.
  logo_->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  row->addWidget(logo_);
  row->addStretch();
  auto* column = new QVBoxLayout(background_);
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch();
  column->addLayout(row);
  column->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 20);
  layout->addWidget(background_);
  ApplyTheme();
}

ConnectionHeaderWidget::~ConnectionHeaderWidget() {
  VLOG(kLogVerbose) << "ConnectionHeaderWidget: destroy";
}

void ConnectionHeaderWidget::ApplyTheme() {
  // The grid is dark in both schemes, so the light-on-dark logo serves both.
  const qreal ratio = qApp->devicePixelRatio();
  QPixmap logo =
      ResourceIcon(":/velnor/logo_dark").pixmap(QSize(128, 39), ratio, QIcon::Normal, QIcon::Off);
  // Keeps the logical size at 128 by 39: at a ratio of 2 the image holds up to 256 by 78 pixels
  // and would otherwise be drawn twice as large.
  logo.setDevicePixelRatio(ratio);
  logo_->setPixmap(logo);
}
