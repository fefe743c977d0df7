#pragma once

#include <string>

#include <QByteArray>
#include <QDialog>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class SharedResourceManager;

// The presenter-swap dialog as the controller sees it.
class NCSwapSessionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NCSwapSessionDialog(QWidget* parent = nullptr);
  ~NCSwapSessionDialog() override;

  void SetSharedResourceManager(SharedResourceManager* manager) { sharing_ = manager; }
  void SetRequest(bool from_host, const QString& host_name);
  bool IsFromHost() const { return fromHost_; }
  QString HostName() const { return hostName_; }

 signals:
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void OutGetCurrentSharingStateSignal();
  void OutGetAllSharingInformationSignal();
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutChangeSharedWindowIndexSignal(qlonglong handle);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void SelectorWidgetVisibilityChangedSignal(bool visible);

 private:
  SharedResourceManager* sharing_ = nullptr;
  bool fromHost_ = false;
  QString hostName_;
};
