#include "gui/settings/message-dialog.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

namespace {

int ButtonMinimumWidth(const QPushButton* button, const QString& text) {
  return std::max(96, button->fontMetrics().horizontalAdvance(text) + 40);
}

QLabel* PlainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

}  // namespace

MessageDialog::MessageDialog(const QString& title, const QString& heading, const QString& text,
                             QWidget* parent)
    : ThemedDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Modal to the window it asks for, not to the whole program.
  if (parent) setWindowModality(Qt::WindowModal);
  setWindowIcon(ResourceIcon(QStringLiteral(":/icons/logo")));
  setWindowTitle(title);
  setFixedWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->setContentsMargins(20, 20, 20, 20);
  QLabel* heading_label = PlainLabel(heading, FontManager::BoldFont(15), this);
  heading_label->setVisible(!heading.isEmpty());
  layout->addWidget(heading_label);
  layout->addWidget(PlainLabel(text, FontManager::RegularFont(14), this));
  layout->addSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addStretch();
  layout->addLayout(row);
  buttonRow_ = row;
}

MessageDialog::~MessageDialog() = default;

int MessageDialog::AddButton(const QString& text, bool accent) {
  auto* button = new PushButton(text, accent ? PushButton::Accent : PushButton::Neutral, this);
  button->setFixedHeight(32);
  button->setMinimumWidth(ButtonMinimumWidth(button, text));
  button->setAutoDefault(false);
  const int index = static_cast<int>(buttons_.size());
  connect(button, &QPushButton::clicked, this, [this, index] { Click(index); });
  buttons_.append(button);
  buttonRow_->addWidget(button);
  return index;
}

void MessageDialog::SetDefaultButton(int index) {
  if (QPushButton* button = Button(index)) button->setDefault(true);
}

void MessageDialog::SetEscapeButton(int index) {
  escape_ = index;
}

QPushButton* MessageDialog::Button(int index) const {
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void MessageDialog::Click(int index) {
  clicked_ = index;
  accept();
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    ThemedDialog::keyPressEvent(event);
    return;
  }
  event->accept();
  if (Button(escape_)) Click(escape_);
}

void MessageDialog::showEvent(QShowEvent* event) {
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
  Utils::CenterOnPrimaryScreen(this);
}
