#pragma once

#include <vector>

#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"
#include "gui/viewer/statistics-view.h"

class LinkRecord;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class SparklineWidget;

// The quality of the link to one peer, drawn from the link store's samples: a verdict card,
// four 15-minute sparklines and the details. Incoming view (what this user receives) by default,
// the outgoing view for the host with a chooser of its shares. Keeps itself current while shown.
class NCStatisticsDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit NCStatisticsDialog(QWidget* parent = nullptr);
  ~NCStatisticsDialog() override;

  void SetSessionToken(const QString& token);
  // True: the outgoing view, without the rows of received video.
  void SetCompact(bool outgoing);
  // The share whose statistics replace the video member; empty for the first share.
  void SetShare(const QString& share_id);
  void SetFrameGrabber(const QString& text);
  void SetPeerName(const QString& name);
  void SetPresenterName(const QString& name);
  void SetWindowName(const QString& title);
  void Reset();
  // The peer connection's statistics report asked for with OutTimeoutStatsSignal.
  void UpdateInboundStats(const Json::Value& report);

  void setVisible(bool visible) override;

  QString SessionToken() const { return token_; }
  QString SelectedShare() const { return share_; }

 signals:
  void OutMessageSignal(Json::Value msg);
  void OutTimeoutStatsSignal();

 public slots:
  void accept() override { QDialog::accept(); }
  void reject() override { QDialog::reject(); }
  void ApplyTheme() override;
  void OnLinkUpdated(QString side, QString session_token);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct MetricCard {
    QLabel* value = nullptr;
    QLabel* unit = nullptr;
    SparklineWidget* sparkline = nullptr;
  };

  QFrame* BuildVerdictCard();
  QFrame* BuildMetricCard(const QString& title, const QString& unit, const QString& name,
                          MetricCard* card);
  QWidget* BuildDetails();
  QLabel* AddDetailRow(const QString& title, const QString& name, bool incoming_only);

  const LinkRecord* FindLink() const;
  void Refresh();
  void UpdateShareChooser(const LinkRecord* record);
  void UpdateVerdict(const LinkRecord* record, const SampleView& view);
  void UpdateCards(const SampleView& view);
  void UpdateDetails(const LinkRecord* record, const SampleView& view);
  void UpdateFrameGrabber();
  void UpdateDetailsButton();
  QString DotColor() const;

  QString token_ = QStringLiteral("0");
  QString share_;
  bool outgoing_ = false;
  QString frameGrabber_;
  std::vector<QWidget*> incomingOnly_;
  QTimer refreshTimer_;
  int dotColor_ = 0;  // VerdictColor

  QComboBox* chooser_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* reason_ = nullptr;
  QLabel* connectionPill_ = nullptr;
  QLabel* codecPill_ = nullptr;
  QLabel* degradedPill_ = nullptr;
  MetricCard latency_, loss_, bitrate_, fps_;
  QPushButton* detailsButton_ = nullptr;
  QWidget* detailsPanel_ = nullptr;
  QGridLayout* detailsGrid_ = nullptr;
  QLabel* codecValue_ = nullptr;
  QLabel* resolutionValue_ = nullptr;
  QLabel* grabberValue_ = nullptr;
  QLabel* frozenValue_ = nullptr;
  QLabel* connectionValue_ = nullptr;
  QLabel* jitterValue_ = nullptr;
  QLabel* packetsValue_ = nullptr;
  QLabel* dataValue_ = nullptr;
};
