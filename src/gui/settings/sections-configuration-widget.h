#pragma once

#include <QList>
#include <QString>

#include "gui/settings/configuration-dialog-tab.h"

class QFrame;
class QLabel;
class QVBoxLayout;

// Several pages in one tab, each in a framed box under an optional title.
class SectionsConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit SectionsConfigurationWidget(QWidget* parent = nullptr);

  void AddSection(const QString& title, QWidget* page);
  // Shows or hides the title and box of every section holding `page`; the gap before it stays.
  void SetSectionVisible(QWidget* page, bool visible);

 protected slots:
  void ApplyTheme() override;

 private:
  struct Section {
    QLabel* title;  // null for an untitled section
    QFrame* box;
    QWidget* page;
  };

  QVBoxLayout* layout_;
  QList<Section> sections_;
};
