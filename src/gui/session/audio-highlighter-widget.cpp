/*
 * Shows an icon and a text that change colour once a second while the widget is visible. Showing
 * and hiding both pass through SetActive, which starts or stops the timer; each timeout flips the
 * phase, and ApplyTheme recolours both labels to match it.
 */
#include "gui/session/audio-highlighter-widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/session-preview-resources.h"
#include "gui/toolkit/tintable-icon.h"

AudioHighlighterWidget::AudioHighlighterWidget(QWidget* parent) : ThemedWidget(parent) {
  InitSessionPreviewResources();
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignCenter);
  icon_->setFixedSize(16, 16);
  text_ = new QLabel(tr("Audio interrupted..."), this);
  text_->setAlignment(Qt::AlignCenter);
  text_->setFont(FontManager::SemiBoldFont(18));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 8, 0);
  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 0, 0, 0);
  line->setAlignment(Qt::AlignCenter);
  line->addWidget(icon_, 0, Qt::AlignVCenter);
  line->addWidget(text_, 0, Qt::AlignVCenter);
  column->addLayout(line);

  timer_.setInterval(1000);
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, &AudioHighlighterWidget::OnTimeout);
  // Writes to both labels, so it has to come after they are made.
  ApplyTheme();
}

void AudioHighlighterWidget::SetText(const QString& text) {
  text_->setText(text);
}

void AudioHighlighterWidget::SetActive(bool on) {
  if (on) {
    // Reset and coloured before the widget appears, so it does not open in the phase left when it
    // was last hidden.
    phase_ = 0;
    ApplyTheme();
    timer_.start();
  } else {
    timer_.stop();
  }
  // The qualified call is needed: this class's own setVisible calls SetActive, so a plain call
  // would recurse without end.
  ThemedWidget::setVisible(on);
}

void AudioHighlighterWidget::OnTimeout() {
  phase_ = phase_ == 0 ? 1 : 0;
  ApplyTheme();
}

void AudioHighlighterWidget::ApplyTheme() {
  const PaletteColor colour = phase_ == 0 ? Accent : TextSecondary;
  icon_->setPixmap(TintableIcon(QStringLiteral(":/calls/mic_off_outline"), QSize(16, 16))
                       .ToThemedIcon(colour)
                       .pixmap(16, 16));
  text_->setStyleSheet(QStringLiteral(".QLabel { background-color:transparent; color:%1; }")
                           .arg(ColorManager::Instance()->Color(colour)));
}
