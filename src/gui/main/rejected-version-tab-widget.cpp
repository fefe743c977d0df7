/*
 * Shows the update notice, whose labels and button exist only once Build() has run. The account's
 * kind may be told before or after that: InIsSaas() stores it, and ShowWording() applies it as
 * soon as both the widgets and the answer are there. Code that can run earlier tests title_, the
 * first widget Build() makes, before it touches the others.
 */
#include "gui/main/rejected-version-tab-widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"

RejectedVersionTabWidget::RejectedVersionTabWidget(QWidget* parent) : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << metaObject()->className() << ": create";
}

void RejectedVersionTabWidget::Build() {
  title_ = new QLabel(tr("\U0001F504 Update required"), this);
  title_->setFont(FontManager::SemiBoldFont(24));
  title_->setAlignment(Qt::AlignCenter);
  text_ = new QLabel(this);
  text_->setFont(FontManager::RegularFont(15));
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignCenter);
  text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  update_ = new PushButton(tr("Update"), PushButton::Accent, this);
  update_->setMinimumWidth(update_->sizeHint().width() + 40);
  // Hidden until the account's kind is known; from then on ShowWording() decides.
  update_->hide();

  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(50, 0, 50, 0);
  column->addSpacing(100);
  column->addWidget(title_);
  column->addSpacing(24);
  column->addWidget(text_);
  column->addSpacing(24);
  column->addWidget(update_, 0, Qt::AlignHCenter);

  connect(update_, &QPushButton::clicked, this, &RejectedVersionTabWidget::OnUpdateClicked);
  // Catches up with an InIsSaas() call that came before the widgets existed. Without one the text
  // stays empty.
  if (wordingSet_) ShowWording();
  ApplyTheme();
}

RejectedVersionTabWidget::~RejectedVersionTabWidget() {
  VLOG(kLogVerbose) << metaObject()->className() << ": destroy";
}

void RejectedVersionTabWidget::InIsSaas(bool saas) {
  saas_ = saas;
  // Tells an answer of false from the initial false of saas_, which Build() must not show as one.
  wordingSet_ = true;
  if (title_) ShowWording();
}

void RejectedVersionTabWidget::ShowWording() {
  if (saas_) {
    text_->setText(
        tr("Stay on par with the new features we're bringing in, please update the app now."));
  } else {
    text_->setText(tr("Stay on par with the new features we're bringing in, update the app now. "
                      "Please contact your administrator."));
  }
  update_->setVisible(saas_);
}

void RejectedVersionTabWidget::OnUpdateClicked() { emit OnUpdateClickedSignal(); }

void RejectedVersionTabWidget::ApplyTheme() {
  // Before the build there are no labels to style; Build() calls this again at its end.
  if (!title_) return;
  SetThemedStyleSheet(QString());
  const QString sheet = ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }"));
  title_->setStyleSheet(sheet);
  text_->setStyleSheet(sheet);
}
