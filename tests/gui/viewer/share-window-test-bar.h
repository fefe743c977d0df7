/*
 * Gives the share window tests a bar that can be docked, operated and questioned. Picks in its
 * window-size menu leave through the bar's own signals, which a test connects to a window. Calls
 * in the other direction end in slots that only write them down as text, in one list, so their
 * order across both slots can be checked.
 */
#pragma once

// A session bar as the screen-share windows see one, until the session bars exist: the signals
// and slots both bars offer a docked window, the presenter restriction button and a menu with
// the window-size entries.

#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-frame.h"
#include "gui/toolkit/menu.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/share-window-size-entries.h"

class TestShareBar : public QWidget {
  Q_OBJECT

 public:
  explicit TestShareBar(QWidget* parent = nullptr) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    restriction = new PresenterRestrictionWidget(this);
    layout->addWidget(restriction);
    more = new QPushButton("...", this);
    more->setFixedSize(34, 28);
    layout->addWidget(more);
    sizeMenu = new Menu(this);
    entries = new ShareWindowSizeEntries(sizeMenu);
    // Signals are connected straight to signals, so a pick in the menu leaves the bar without a
    // slot in between; the zoom of the original size travels along as the argument.
    connect(entries, &ShareWindowSizeEntries::FullscreenSignal, this,
            &TestShareBar::WindowFullscreenSignal);
    connect(entries, &ShareWindowSizeEntries::ScaleToFitSignal, this,
            &TestShareBar::WindowScaleToFitSignal);
    connect(entries, &ShareWindowSizeEntries::OriginalSizeSignal, this,
            &TestShareBar::WindowOriginalSizeSignal);
    setFixedHeight(40);
  }

  // Public, so that a test can open the menus and press the buttons itself. They are children of
  // the bar, which deletes them.
  PresenterRestrictionWidget* restriction = nullptr;
  QPushButton* more = nullptr;
  QMenu* sizeMenu = nullptr;
  ShareWindowSizeEntries* entries = nullptr;
  QStringList calls;

 signals:
  void ShowScreenSignal(const QString& session_token);
  void WindowFullscreenSignal();
  void WindowScaleToFitSignal();
  void WindowOriginalSizeSignal(unsigned int zoom);
  void WindowInteractionModeSignal(const Json::Value& mode);
  void WindowQualitySignal(const QString& quality);

 public slots:
  void SetPresenterRestriction(const Json::Value& restriction_info) {
    // Written as JSON text so that the whole argument can be compared as one string.
    calls << "restriction " + QString::fromStdString(WriteCompactJson(restriction_info));
  }
  void SetWindowQuality(const QString& quality) { calls << "quality " + quality; }
};
