/*
 * Builds the card that shows one file and keeps its text, progress bar and colours current. A
 * derived card calls EnterState, which fills in the name and size and then hands the state to the
 * derived ShowState and BindStateActions. SetProgress and SetStatusText both store into progress
 * and then call UpdateStatusStyle, which draws the bar from that field. A theme change goes
 * through ApplyTheme, which redraws the bar from the same field, so a running transfer keeps its
 * position.
 */
#include "gui/chat/file-message-base.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/chat/file-transfer.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// Plain text is set explicitly because QLabel otherwise detects and renders markup by itself. The
// label has no parent here; the layout it is added to gives it one.
QLabel* FontLabel(int pixels, const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(FontManager::RegularFont(pixels));
  label->setContentsMargins(0, 0, 0, 0);
  return label;
}

}  // namespace

FileMessageBase::FileMessageBase(QWidget* parent)
    : QWidget(parent),
      content(new QWidget),
      iconLabel(new QLabel),
      fileTitleLabel(FontLabel(15, tr("File:"))),
      fileNameLabel(new ElidedLabel),
      sizeTitleLabel(FontLabel(15, tr("Size:"))),
      fileSizeLabel(FontLabel(15)),
      statusLabel(FontLabel(13)),
      openButton(new PushButton(tr("Open"), PushButton::Neutral)),
      openFolderButton(new PushButton(tr("Open folder"), PushButton::Neutral)),
      acceptButton(new PushButton(tr("Accept"), PushButton::Neutral)),
      rejectButton(new PushButton(tr("Reject"), PushButton::Neutral)),
      cancelButton(new PushButton(tr("Cancel"), PushButton::Neutral)),
      infoLabel(FontLabel(13)),
      buttonsLayout(new QHBoxLayout) {
  LogMessage(kLogVerbose).Stream() << "FileMessageBase: create";
  content->setContentsMargins(0, 0, 0, 0);
  iconLabel->setContentsMargins(0, 0, 0, 0);
  fileTitleLabel->setContentsMargins(0, 0, 0, 3);
  fileNameLabel->setContentsMargins(0, 0, 0, 3);
  fileNameLabel->setFont(FontManager::RegularFont(15));
  statusLabel->setAlignment(Qt::AlignCenter);
  statusLabel->setWordWrap(true);
  statusLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  // Two text lines plus 8 pixels, of which the style sheet's vertical padding takes 4, so the card
  // does not grow when a status wraps onto a second line.
  statusLabel->setMinimumHeight(2 * statusLabel->fontMetrics().lineSpacing() + 8);
  infoLabel->setWordWrap(true);
  infoLabel->hide();

  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->setSpacing(2);
  nameRow->setAlignment(Qt::AlignLeft);
  nameRow->addWidget(fileTitleLabel);
  nameRow->addWidget(fileNameLabel);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->setContentsMargins(0, 0, 0, 0);
  sizeRow->setSpacing(2);
  sizeRow->setAlignment(Qt::AlignLeft);
  sizeRow->addWidget(sizeTitleLabel);
  sizeRow->addWidget(fileSizeLabel);
  auto* textColumn = new QVBoxLayout;
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(0);
  textColumn->addLayout(nameRow);
  textColumn->addLayout(sizeRow);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(10);
  header->setAlignment(Qt::AlignLeft);
  header->addWidget(iconLabel, 0, Qt::AlignTop | Qt::AlignHCenter);
  header->addLayout(textColumn);
  auto* statusRow = new QHBoxLayout;
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->addWidget(statusLabel);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(5);
  buttonsLayout->setAlignment(Qt::AlignLeft);
  // The list order is the order from left to right. Each button is hidden explicitly because a
  // child that was never hidden would appear together with its parent.
  for (PushButton* button :
       {openButton, openFolderButton, acceptButton, rejectButton, cancelButton}) {
    buttonsLayout->addWidget(button);
    button->hide();
  }
  // Installing this layout on content makes content the parent of the widgets in the nested rows,
  // which had no parent until then.
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->setAlignment(Qt::AlignTop);
  column->addLayout(header);
  column->addLayout(statusRow);
  column->addLayout(buttonsLayout);
  column->addWidget(infoLabel);
  auto* card = new QHBoxLayout(this);
  card->setContentsMargins(0, 0, 0, 10);
  // The left alignment and the stretch after it keep the content at its natural width, with the
  // spare room on the right.
  card->addWidget(content, 0, Qt::AlignLeft);
  card->addStretch(1);
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, true);
}

FileMessageBase::~FileMessageBase() {
  LogMessage(kLogVerbose).Stream() << "FileMessageBase: destroy";
  // The members are still alive here, but the derived part of the card is already gone. A directly
  // connected slot may use the key, and must not treat the sender as a derived card.
  emit DeleteSignal(key);
}

QString FileMessageBase::FormatFileSize(quint64 bytes) {
  if (bytes < 2) return QStringLiteral("%1 Byte").arg(bytes);
  struct Unit {
    quint64 threshold;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1ull << 40, "TB"}, {1ull << 30, "GB"}, {1ull << 20, "MB"},
                                    {1ull << 10, "KB"}, {1, "Bytes"}};
  // The units must stay in descending order, since the first threshold reached wins. The last one
  // is 1, so any size of 2 or more finds its unit inside the loop.
  for (const Unit& unit : kUnits) {
    if (bytes < unit.threshold) continue;
    const quint64 whole = bytes / unit.threshold;
    // The remainder is below the threshold (at most 2^40), so times 100 cannot overflow.
    const quint64 hundredths = (bytes % unit.threshold) * 100 / unit.threshold;
    return QStringLiteral("%1.%2 %3")
        .arg(whole)
        .arg(hundredths, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(unit.name));
  }
  return {};
}

void FileMessageBase::EnterState(const QString& state) {
  fileNameLabel->SetText(file_name + file_extension);
  fileSizeLabel->setText(FormatFileSize(file_size));
  // An empty state refreshes the name and size but leaves the visible parts and the button actions
  // as they were.
  if (state.isEmpty()) return;
  ShowState(state);
  BindStateActions(state);
}

void FileMessageBase::SetStatusText(const QString& text) {
  // Progress is reset first so that the text does not stand on a bar left partly filled by an
  // earlier transfer.
  progress = 0;
  UpdateStatusStyle();
  statusLabel->setText(text);
}

// Sets only the text; the info line starts hidden, and showing it is up to the caller. For the two
// error states file_status must already hold the new status, because the wording is chosen from
// it.
void FileMessageBase::ShowFailure(const QString& state) {
  if (state == QLatin1String("upload_cancel")) {
    infoLabel->setText(tr("Upload rejected."));
  } else if (state == QLatin1String("upload_error")) {
    infoLabel->setText(file_transfer::UploadErrorText(file_status));
  } else if (state == QLatin1String("download_error")) {
    infoLabel->setText(file_transfer::DownloadErrorText(file_status));
  }
}

// The fraction drives the bar while the text shows the amount moved: 512 of 2,048 bytes fill a
// quarter and read "512.00 Bytes". With a size of 0 there is nothing to divide by, so the line is
// hidden and the bar emptied.
void FileMessageBase::SetProgress(const quint64& transferred) {
  if (file_size > 0) {
    progress = static_cast<double>(transferred) / static_cast<double>(file_size);
  } else {
    statusLabel->hide();
    progress = 0;
  }
  UpdateStatusStyle();
  statusLabel->setText(FormatFileSize(transferred));
}

void FileMessageBase::UpdateStatusStyle() {
  const ColorManager* colors = ColorManager::Instance();
  // Two gradient stops almost at the same place make a sharp edge instead of a blend: at 0.25 the
  // accent colour runs to 0.25 and the panel colour starts at 0.25001. The offset is large enough
  // to survive the six significant digits that QString::number writes.
  statusLabel->setStyleSheet(
      QStringLiteral(".QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop: 0 %3, "
                     "stop: %1 %3, stop: %2 %4, stop: 1 %4); border: 1px %5; color: %6; "
                     "padding: 2px 8px;}")
          .arg(QString::number(progress, 'g'), QString::number(progress + 0.00001, 'g'),
               colors->Color(Accent), colors->Color(Panel), colors->Color(Border),
               colors->Color(TextSecondary)));
}

void FileMessageBase::ApplyTheme() {
  const ColorManager* colors = ColorManager::Instance();
  const QString primary = colors->ResolveTokens(QStringLiteral(".QLabel{ color:@textPrimary; }"));
  fileTitleLabel->setStyleSheet(primary);
  sizeTitleLabel->setStyleSheet(primary);
  fileSizeLabel->setStyleSheet(primary);
  fileNameLabel->SetColor(QColor(colors->Color(TextPrimary)));
  infoLabel->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QLabel{ color:@textSecondary; }")));
  // The pixmap has its colour drawn in, so it has to be rendered again for each theme; a style
  // sheet would not recolour it.
  iconLabel->setPixmap(TintableIcon(QStringLiteral(":/chat/file"), QSize(24, 24))
                           .ToThemedIcon(TextPrimary)
                           .pixmap(QSize(24, 24)));
  UpdateStatusStyle();
}
