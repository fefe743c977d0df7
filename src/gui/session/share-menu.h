#pragma once

#include <optional>

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/session/screen-area-selector.h"
#include "gui/toolkit/menu.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ScreenHighlighter;
class SpinnerWidget;

// The drop-down panel from which the user picks what to share: only the voice, a screen,
// "Any (follow the mouse)", a portion of a screen or a window. Ctrl-click adds or stops extra
// shares beside the main one, private applications can be revealed for the session, and the
// full-resolution capture setting is switched here.
//
// It keeps no sharing state: every Popup asks for the sharing information and rebuilds its
// rows from the answer. Main-share changes leave as signals that the owning button relays;
// extra shares are started and stopped directly on ExtraScreenGrabs. Main thread only.
class ShareMenu : public PanelMenu {
  Q_OBJECT

 public:
  explicit ShareMenu(bool withoutVoiceOnly, QWidget* parent = nullptr);
  ~ShareMenu() override;

  // Runs the menu modally at the global position; returns once it has closed.
  void Popup(const QPoint& position, int width, int baseHeight);
  bool IsOpen() const;
  void CloseMenu();
  // Deletes the open portion selector at once, if any; emits nothing.
  void CloseScreenAreaSelector();
  // Takes effect at the next rebuild.
  void SetScreenAreaEnabled(bool enabled);
  // The loading page, awaiting the next sharing information (Popup starts with it).
  void ShowLoading();

  static QString FollowMouseText();

  // Read by tests and by the owning buttons.
  bool AwaitingInformation() const { return awaitingInformation_; }
  ScreenAreaSelectorWidget* OpenSelector() const { return selector_; }
  ScreenHighlighter* Highlighter() const { return highlighter_; }
  QWidget* HoveredEntry() const { return hovered_; }
  // The rebuildable row lists and sections, for tests and screenshots.
  QVBoxLayout* ScreenRows() const { return screenRows_; }
  QVBoxLayout* AreaRows() const { return areaRows_; }
  QVBoxLayout* WindowRows() const { return windowRows_; }
  QVBoxLayout* PrivateAppRows() const { return privateRows_; }
  QPushButton* VoiceOnlyButton() const { return voiceOnly_; }
  QPushButton* FullResolutionButton() const { return fullResolution_; }
  QWidget* FullResolutionSection() const { return fullResolutionSection_; }
  QWidget* PrivateAppsSection() const { return privateSection_; }
  QLabel* HintLabel() const { return hint_; }
  QStackedWidget* Pages() const { return pages_; }

  // Whether Ctrl-click may add shares for this grab mode in the present call state.
  static bool MaySelectSeveral(const QString& grabMode);

 signals:
  void RequestSharingInformationSignal();
  void SwitchToShareNothingModeSignal();
  void ChangeSharedScreenIndexSignal(int screen_index);
  void ChangeSharedScreenAreaSignal(int screen_index, QRect area);
  void ChangeSharedWindowIndexSignal(qlonglong window_handle);
  void SaveScreenAreaRectsSignal(Json::Value rects);
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void ClosedSignal();
  void CurrentSharingChangedSignal(QPixmap icon, QString short_title);

 public slots:
  void SetSharingInformation(Json::Value data);
  void SetCurrentSharingState(Json::Value current_state);
  void ApplyTheme();

 private slots:
  void OnAudioOnlyClicked();
  void OnFullResolutionClicked();
  void OnPrivateAppClicked();
  void OnScreenClicked();
  void OnScreenAreaClicked();
  void OnWindowClicked();
  void ScreenAreaSelectionAccepted(int screen_index, QRect area);
  void ScreenAreaSelectionCanceled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void BuildLayout();
  QWidget* BuildContentPage();
  void BuildScreenRows(const Json::Value& screens, int shared, bool several, int mainBadge,
                       bool follow);
  void BuildAreaRows(const Json::Value& screens, int shared, bool several, int mainBadge);
  void BuildWindowRows(const Json::Value& windows, int shared, bool several, int mainBadge,
                       bool windowMode);
  void SetExtraShareProperties(QWidget* row, bool mayAdd, bool extraShared,
                               bool mainBesideExtras);
  void RefreshFullResolution();
  void RefreshPrivateApps();
  void UpdatePrivateAppEntry(QPushButton* row);
  void MarkPrivateWindows();
  // `global`: where the pointer is, when the event says so; else it is asked for.
  void UpdateHover(std::optional<QPoint> global = std::nullopt);
  QWidget* EntryAt(const QPoint& global) const;
  void SetHandCursor(bool on);
  bool PromoteLastExtraShare(QObject* row);
  // The start of a screen, window or area row's click: the row that sent it, the menu closed;
  // null when no row sent it or the click only brought the last extra share forward.
  QObject* ClickedRow();
  void OpenSelector(QObject* row);
  void DismissSelector();
  void ShowCurrentSharing(const Json::Value& data, const QString& mode, bool follow);
  void ShowHint(bool shown);

  bool withoutVoiceOnly_ = false;
  bool screenAreaEnabled_ = true;
  bool awaitingInformation_ = false;
  bool entryClicked_ = false;
  bool areaAsExtra_ = false;
  bool handCursor_ = false;
  QPointer<QWidget> hovered_;
  ScreenHighlighter* highlighter_ = nullptr;
  QPointer<ScreenAreaSelectorWidget> selector_;

  QStackedWidget* pages_ = nullptr;
  QLabel* loading_ = nullptr;
  SpinnerWidget* spinner_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPushButton* voiceOnly_ = nullptr;
  QLabel* voiceOnlyText_ = nullptr;
  QLabel* voiceOnlyIcon_ = nullptr;
  QList<QPushButton*> headers_;
  QVBoxLayout* screenRows_ = nullptr;
  QVBoxLayout* areaRows_ = nullptr;
  QVBoxLayout* windowRows_ = nullptr;
  QWidget* privateSection_ = nullptr;
  QLabel* privateTitle_ = nullptr;
  QVBoxLayout* privateRows_ = nullptr;
  QWidget* fullResolutionSection_ = nullptr;
  QPushButton* fullResolution_ = nullptr;
  QLabel* fullResolutionCheck_ = nullptr;
  QLabel* fullResolutionText_ = nullptr;
  QLabel* hint_ = nullptr;
};
