#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"
#include "gui/toolkit/push-button.h"

class OpenGLRenderer;
class QComboBox;
class QLabel;
class QGridLayout;
class QScrollArea;
class QSpacerItem;
class WebcamBackgroundThumbnail;

// The add button of the camera page: tells when the pointer is over it, so the page can show the
// picture requirements beside it.
class AddBackgroundButton : public PushButton {
  Q_OBJECT

 public:
  AddBackgroundButton(const QString& text, QWidget* parent = nullptr);

 signals:
  void HoverEvent(bool flag);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The "Video" section of "Audio && Video": the camera, its live preview, and the background
// (none, blur, the built-in pictures, or the user's own pictures, which the page copies as PNG
// into a folder of its own and removes again).
class WebcamConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit WebcamConfigurationWidget(QWidget* parent = nullptr);
  ~WebcamConfigurationWidget() override;

  void ConfigurationUpdated(const Json::Value& configuration);
  // Lists the cameras again; true when one is chosen.
  bool HasSelectedDevice();
  void RefreshDevices();
  void SaveDevice(bool forced);
  void UpdatePreview();
  // Copies the picture at `path` into the backgrounds folder and adds it to the grid; false,
  // logged, when it cannot be read, has a side outside 360..4096 pixels, or cannot be saved.
  bool AddBackgroundFile(const QString& path);

  // The user's pictures are named by 32 hexadecimal digits, nothing else.
  static bool IsPictureName(const QString& name);
  // The 18 built-in pictures' paths, in the grid's order.
  static QStringList BuiltInBackgrounds();

  QString BackgroundsFolder() const { return folder_; }
  const QStringList& PictureNames() const { return names_; }
  const QList<WebcamBackgroundThumbnail*>& Thumbnails() const { return thumbnails_; }
  QComboBox* DeviceBox() const { return devices_; }
  OpenGLRenderer* Preview() const { return preview_; }
  QGridLayout* Grid() const { return grid_; }
  // Whether the filler stands in the grid (beside an odd last thumbnail).
  bool FillerPlaced() const;

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutWebcamDeviceFallbackedToNone();
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& background_path);

 public slots:
  void OnBackgroundSelected(const QString& full_path);
  void OnBackgroundRemoveSignal(const QString& full_path);
  void SetAddBackgroundToolTipVisible(bool visible);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OnDeviceChanged();
  void OnAddBackgroundClicked();

 private:
  static QString GetWebcamBackgroundsFolder();
  void LoadBackgroundList(const Json::Value& value);
  void SaveBackgroundList();
  void SelectBackgroundByPath(const QString& path);
  void AddThumbnail(const QString& path, const QImage& picture = QImage());
  // Puts the thumbnails in their cells again, two a row, the filler beside an odd last one.
  void Relayout();
  QString PicturePath(const QString& name) const;
  // Deletes the user's picture `name` from the folder: a plain file directly in it, no link
  // followed. True when it is gone (also when it was already missing).
  bool DeletePictureFile(const QString& name) const;

  QString configuredGuid_;
  QString configuredName_;
  bool devicePresent_ = false;
  const QString folder_;
  QString currentBackground_;
  bool listLoaded_ = false;
  QStringList names_;

  QComboBox* devices_;
  OpenGLRenderer* preview_;
  QLabel* separator_;
  QWidget* right_;
  AddBackgroundButton* addButton_;
  QScrollArea* scroll_;
  QWidget* gridContent_;
  QGridLayout* grid_;
  QWidget* requirements_;
  QSpacerItem* filler_;
  bool fillerPlaced_ = false;
  QList<WebcamBackgroundThumbnail*> thumbnails_;
};
