#pragma once

#include <utility>

#include <QList>
#include <QString>
#include <QWidget>

#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class CameraPreviewPanel;
class DeviceSplitButton;
class ElidedLabel;
class NotificationBadgeWidget;
class PushButton;
class QAction;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;
class SpinnerWidget;

// A spinner and an optional "Waiting..." text; the spinner turns only while shown.
class SessionBarWaitingWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SessionBarWaitingWidget(QWidget* parent = nullptr);

  // Shows the label exactly when the text is not empty; the spinner stays.
  void SetText(const QString& text);
  void setVisible(bool visible) override;

  SpinnerWidget* Spinner() const { return spinner_; }
  QLabel* Label() const { return label_; }

 private:
  SpinnerWidget* spinner_ = nullptr;
  QLabel* label_ = nullptr;
};

// The strip of controls of a running session, which the host's and the viewer's bars extend:
// microphone and camera with their device menus and preview, the view toggle, the session hub,
// "More" and "End", led by the product mark, a title and the waiting indicator. One row of
// 48 px, or two of 84 px when it is expanding and too narrow. It shows what its controller sets
// and reports what the user did.
class SessionControlBar : public ThemedWidget {
  Q_OBJECT

 public:
  using DeviceList = QList<std::pair<QString, QString>>;  // (guid, name)

  // `surface_background`: as SetSurfaceBackground, known before the children exist.
  explicit SessionControlBar(QWidget* parent = nullptr, bool surface_background = false);
  ~SessionControlBar() override;

  void SetMicrophoneDevices(const DeviceList& devices, const QString& current_guid);
  void SetSpeakerDevices(const DeviceList& devices, const QString& current_guid);
  void SetAudioProcessingOptions(bool agc, bool dfn);
  void SetHoldMusicOption(bool enabled);
  void SetCameraDevices(const DeviceList& devices, const QString& current_guid);
  void SetCameraBackground(const QString& current, const QString& custom);
  void SetMicMuted(bool muted);
  void SetCameraMuted(bool muted);
  void SetChatOpen(bool open);
  void SetSessionHubShown(bool shown);
  void SetShareCount(int count);
  void SetWaitingText(bool show, const QString& text);
  void SetInSession(bool in_session);
  void SetExpanding(bool expanding);
  bool IsExpanding() const { return trailingStretch_ != nullptr; }
  void SetBrandingVisible(bool visible);
  void SetTitleVisible(bool visible);
  void SetSurfaceBackground(bool surface);
  // The derived bar's extra widget, between two 4 px spacings right before "End"; null removes
  // the placed one, which loses its parent and is not deleted.
  void SetShareWidget(QWidget* widget);

  bool InSession() const { return inSession_; }
  bool SpeakerView() const { return speakerView_; }
  // Whether the share group, and the right group, sit on the second row now.
  bool ShareGroupOnSecondRow() const;
  bool RightGroupOnSecondRow() const;

  // What derived bars and controllers reach directly.
  AvatarWidget* ProductAvatar() const { return productAvatar_; }
  ElidedLabel* TitleLabel() const { return titleLabel_; }
  SessionBarWaitingWidget* WaitingWidget() const { return waitingWidget_; }
  DeviceSplitButton* MicButton() const { return micButton_; }
  DeviceSplitButton* CamButton() const { return camButton_; }
  CameraPreviewPanel* PreviewPanel() const { return previewPanel_; }
  PushButton* ViewToggleButton() const { return viewToggleButton_; }
  PushButton* HubButton() const { return hubButton_; }
  NotificationBadgeWidget* HubBadge() const { return hubBadge_; }
  QAction* ChatAction() const { return chatAction_; }
  PushButton* MoreButton() const { return moreButton_; }
  QLabel* ShareCountBadge() const { return shareCountBadge_; }
  PushButton* EndButton() const { return endButton_; }
  QHBoxLayout* LeadingLayout() const { return leadingLayout_; }
  QWidget* DeviceGroup() const { return deviceGroup_; }
  QWidget* ShareGroup() const { return shareGroup_; }
  QWidget* RightGroup() const { return rightGroup_; }
  QHBoxLayout* DeviceLayout() const { return deviceLayout_; }
  QHBoxLayout* ShareLayout() const { return shareLayout_; }
  QHBoxLayout* RightLayout() const { return rightLayout_; }

 signals:
  void MicToggledSignal();
  void CamToggledSignal();
  void MicMenuAboutToOpenSignal();
  void CamMenuAboutToOpenSignal();
  void AudioDeviceSelectedSignal(QString section_id, QString guid, QString name);
  void VideoDeviceSelectedSignal(QString guid, QString name);
  void CamBackgroundSelectedSignal(QString path);
  void CamChooseImageSignal();
  void AudioProcessingToggledSignal(QString option_id, bool enabled);
  void HeightChangedSignal(int height);

 public slots:
  void SetViewToggleState(bool available, bool speaker_view);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void BuildChildren();
  void BuildLayout();
  void ConnectDevices();
  QWidget* MakeGroup(QHBoxLayout** layout);
  PushButton* MakeControlButton(const QString& tool_tip, QWidget* group);
  QString OwnStyleSheet() const;
  void UpdateShareBadgeStyle();
  void PlaceShareBadge();
  int RowWidth(const QList<QWidget*>& groups) const;
  void UpdateRows();
  void MoveGroups(bool share_second, bool right_second);

  bool brandingVisible_ = true;
  bool titleVisible_ = true;
  bool speakerView_ = false;
  bool inSession_ = false;
  bool surfaceBackground_ = false;
  bool updatingRows_ = false;
  QSpacerItem* trailingStretch_ = nullptr;
  QWidget* shareWidget_ = nullptr;

  AvatarWidget* productAvatar_ = nullptr;
  ElidedLabel* titleLabel_ = nullptr;
  SessionBarWaitingWidget* waitingWidget_ = nullptr;
  DeviceSplitButton* micButton_ = nullptr;
  DeviceSplitButton* camButton_ = nullptr;
  CameraPreviewPanel* previewPanel_ = nullptr;
  PushButton* viewToggleButton_ = nullptr;
  PushButton* hubButton_ = nullptr;
  NotificationBadgeWidget* hubBadge_ = nullptr;
  QAction* chatAction_ = nullptr;
  PushButton* moreButton_ = nullptr;
  QLabel* shareCountBadge_ = nullptr;
  PushButton* endButton_ = nullptr;

  QHBoxLayout* leadingLayout_ = nullptr;
  QWidget* deviceGroup_ = nullptr;
  QWidget* shareGroup_ = nullptr;
  QWidget* rightGroup_ = nullptr;
  QHBoxLayout* deviceLayout_ = nullptr;
  QHBoxLayout* shareLayout_ = nullptr;
  QHBoxLayout* rightLayout_ = nullptr;
  QHBoxLayout* firstRow_ = nullptr;
  QHBoxLayout* secondRow_ = nullptr;
  QVBoxLayout* mainLayout_ = nullptr;
};
