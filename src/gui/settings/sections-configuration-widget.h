#pragma once

#include <QList>
#include <QString>

#include "gui/settings/configuration-dialog-tab.h"

class QFrame;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

// Several pages in one tab, each in a framed box under an optional title.
class SectionsConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit SectionsConfigurationWidget(QWidget* parent = nullptr);

  void AddSection(const QString& title, QWidget* page);
  // Shows or hides the title and box of every section holding `page`, and the gap before it:
  // a hidden section leaves no room.
  void SetSectionVisible(QWidget* page, bool visible);

 protected slots:
  void ApplyTheme() override;

 private:
  struct Section {
    QLabel* title;  // null for an untitled section
    QFrame* box;
    QWidget* page;
    QSpacerItem* gap;  // the space before the section, null for the first one
  };

  QVBoxLayout* layout_;
  QList<Section> sections_;
};
