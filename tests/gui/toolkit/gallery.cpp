/*
 * Builds a window of captioned grid rows, with a menu and a callout kept as objects of their own.
 * The constructor creates and fills everything but shows nothing; Show brings up the window first,
 * because the callout's anchor and the menu's position both come from it. The plain pointers
 * handed to tests refer to widgets inside the window, so they are valid only while it lives.
 */
#include "gallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include "gui/toolkit/callout.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"
#include "toolkit-test-support.h"

namespace toolkittest {

namespace {

// A row caption in the secondary text colour.
QLabel* Caption(const QString& text) {
  // The style sheet's QLabel#caption rule selects by this object name; without it a caption would
  // take the primary text colour.
  auto* label = new QLabel(text);
  label->setObjectName("caption");
  label->setFixedWidth(130);
  return label;
}

// The gallery's own window: the Surface background and its captions, re-styled with the scheme.
class GalleryWindow : public ThemedWidget {
 public:
  // A base class constructor cannot reach this override, since virtual calls made there stop at
  // the base's version.
  GalleryWindow() { ApplyTheme(); }

 protected:
  void ApplyTheme() override {
    // The split button and the dialog buttons take their look from the window that holds
    // them; here the split button gets a frame.
    SetThemedStyleSheet("QLabel { color:@textPrimary; } QLabel#caption { "
                        "color:@textSecondary; } #SplitButtonContainer { border:1px solid "
                        "@neutralBorder; border-radius:6px; }");
  }
};

}  // namespace

Gallery::Gallery() {
  auto* window = new GalleryWindow();
  window_.reset(window);
  window->setWindowTitle("Toolkit gallery");
  auto* grid = new QGridLayout(window);
  grid->setContentsMargins(24, 24, 24, 24);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(14);
  int row = 0;
  // Advances the shared counter, so the order of the calls is the order on the screen. After the
  // ten calls below, row is 10: the first unused row, which gets the stretch at the end and takes
  // up the spare height.
  auto addRow = [&](const QString& caption, QWidget* content) {
    grid->addWidget(Caption(caption), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(content, row, 1);
    ++row;
  };
  auto rowOf = [](std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget();
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    return box;
  };

  accent_ = new PushButton("Accent", PushButton::Accent);
  addRow("Push buttons", rowOf({accent_, new PushButton("Neutral", PushButton::Neutral),
                                new PushButton("Critical", PushButton::Critical),
                                new PushButton("Default", PushButton::DialogDefault),
                                new PushButton("Plain", PushButton::Plain)}));
  auto* disabledAccent = new PushButton("Accent", PushButton::Accent);
  disabledAccent->setEnabled(false);
  auto* disabledNeutral = new PushButton("Neutral", PushButton::Neutral);
  disabledNeutral->setEnabled(false);
  auto* disabledCritical = new PushButton("Critical", PushButton::Critical);
  disabledCritical->setEnabled(false);
  addRow("Disabled", rowOf({disabledAccent, disabledNeutral, disabledCritical}));
  addRow("Split button", new SplitButton(32, 90, 28));

  auto* off = new SwitchWidget();
  off->SetText("Off");
  auto* on = new SwitchWidget();
  on->SetText("On");
  on->SetChecked(true, false);
  checkedSwitch_ = on;
  auto* disabledSwitch = new SwitchWidget();
  disabledSwitch->SetText("Disabled");
  disabledSwitch->setEnabled(false);
  // The gallery test samples the checked switch's track at (8, 12), half of this height.
  for (SwitchWidget* each : {off, on, disabledSwitch}) each->setFixedSize(140, 24);
  addRow("Switches", rowOf({off, on, disabledSwitch}));
  addRow("Separator", new SeparatorWidget(Qt::Horizontal, 1));

  auto* empty = new LargeLineEdit();
  empty->setPlaceholderText("Placeholder");
  auto* filled = new LargeLineEdit();
  filled->setText("Some text");
  auto* readOnly = new LargeLineEdit();
  readOnly->setText("Read only");
  readOnly->setReadOnly(true);
  addRow("Line fields", rowOf({empty, filled, readOnly}));
  auto* text = new TextEdit();
  text->setPlainText("A multi-line editor\nwith a second line.");
  text->setFixedHeight(70);
  addRow("Text editor", text);
  auto* code = new ConfirmationCodeInput();
  auto* wrongCode = new ConfirmationCodeInput();
  wrongCode->SetError(true);
  addRow("Code entry", rowOf({code, wrongCode}));
  auto* elided = new ElidedLabel();
  elided->setFixedWidth(220);
  elided->SetText("A label too long for the room it has, cut short at its end");
  auto* link = new LinkWidget();
  link->SetText("Go back to", "Sign in", true);
  addRow("Labels, link", rowOf({elided, link}));
  // Last, so that the callout below it covers nothing of the window.
  calloutAnchor_ = new PushButton("Anchor", PushButton::Neutral);
  addRow("Callout", rowOf({calloutAnchor_}));
  grid->setRowStretch(row, 1);

  menu_ = std::make_unique<Menu>();
  Menu::AddSectionTitle(menu_.get(), "Section");
  menu_->addAction("First entry");
  menu_->addAction("Second entry");
  menu_->addAction("Disabled entry")->setEnabled(false);
  menu_->addSeparator();
  QAction* checked = menu_->addAction("Checked entry");
  checked->setCheckable(true);
  checked->setChecked(true);
  callout_ = std::make_unique<Callout>("A callout", "It points at its anchor and rings it.",
                                       window);
}

// Drops the menu and the callout while the window still exists, as window_ is destroyed only after
// this body. The definition has to stand where Menu and Callout are complete types, since the
// header only declares them.
Gallery::~Gallery() {
  menu_.reset();
  callout_.reset();
}

// True means that window, menu and callout were all exposed; a false can also come from the last
// wait, with the window already up.
bool Gallery::Show(int x, int y) {
  window_->move(x, y);
  if (!WaitExposed(window_.get())) return false;
  callout_->ShowAnchored(calloutAnchor_);
  // Read only after the exposure, as a window manager may add a frame. For a frame at x = 20 and
  // 600 px wide, right() is 619 and the menu opens at x = 659. popup() returns at once, unlike
  // exec(), so the wait below can run.
  const QRect frame = window_->frameGeometry();
  menu_->popup(QPoint(frame.right() + 40, frame.top() + 40));
  return ProcessEventsUntil(
      [&] { return testsupport::Exposed(menu_.get()) && testsupport::Exposed(callout_.get()); });
}

}  // namespace toolkittest
