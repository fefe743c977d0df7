/*
 * Collects an issue report and hands it to the main window for sending. Init fills the editor with
 * facts on the computer and the configuration, which the user can read and edit before sending.
 * ReportIssue checks the fields, passes statistics to the service and emits the report under the
 * status "report_issue"; the answer comes back under the same status to InConnectionStatus. The
 * send button holds the state: Init enables it and a send disables it.
 */
#include "gui/menu/report-issue-widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-reports.h"
#include "common/foundation/system-utils.h"
#include "common/platform/x11/x11-display-facts.h"
#include "gui/app/config-manager.h"
#include "gui/app/site-addresses.h"
#include "gui/menu/issue-report.h"
#include "gui/menu/menu-page-parts.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"

namespace {

// `label` goes in as HTML and may hold bold tags and line breaks, so it must be a fixed text of
// the program; `text` is escaped.
QString Section(const char* label, const std::string& text) {
  // The texts name devices the core and the display server report: shown as text, never markup.
  return QLatin1String(label) + QString::fromStdString(text).toHtmlEscaped() +
         QLatin1String("<br/>");
}

// A free function has no translation context of its own, so the title is looked up in that of
// ReportIssueWidget. The call returns when the box is closed.
void ShowBox(QWidget* parent, const QString& text) {
  ExcludedFromCaptureQMessageBox::information(parent, ReportIssueWidget::tr("Report an issue"),
                                              text, QMessageBox::Close);
}

}  // namespace

ReportIssueWidget::ReportIssueWidget(QWidget* parent)
    : ThemedWidget(parent),
      back_(MakeBackLink(tr("Back"), this)),
      feedback_(new LinkWidget(this)),
      name_(new LargeLineEdit(this)),
      email_(new LargeLineEdit(this)),
      description_(new TextEdit(this)),
      send_(new PushButton(tr("Send report"), PushButton::Accent, this)) {
  VLOG(kLogVerbose) << "ReportIssueWidget: create";
  connect(back_, &LinkWidget::Clicked, this, &ReportIssueWidget::Back);
  feedback_->setFont(FontManager::RegularFont(15));
  // The link shows just the host name, while a click opens the "/issues" path there.
  feedback_->SetText(tr("Consider sharing it on"), SiteAddressUrl(SiteAddress::Feedback).host(),
                     false);
  connect(feedback_, &LinkWidget::Clicked, this, [] {
    OpenExternalAddress(SiteAddressUrl(SiteAddress::Feedback, "/issues"), "ReportIssueWidget");
  });
  name_->setPlaceholderText(tr("Your name"));
  name_->setFont(FontManager::RegularFont(14));
  email_->setPlaceholderText(tr("Your email"));
  email_->setFont(FontManager::RegularFont(14));
  description_->setPlaceholderText(tr("Describe the issue"));
  description_->setAcceptRichText(true);
  send_->setMinimumWidth(send_->sizeHint().width() + 40);
  connect(send_, &QPushButton::clicked, this, &ReportIssueWidget::ReportIssue);

  QVBoxLayout* column = StartPageColumn(this, back_, tr("Report an issue"), 29);
  column->addWidget(
      MakeLabel(tr("Please provide any information that can help the team to reproduce the issue."),
                FontManager::RegularFont(15), this, true));
  column->addSpacing(6);
  column->addWidget(feedback_, 0, Qt::AlignLeft);
  column->addSpacing(20);
  column->addWidget(name_);
  column->addSpacing(12);
  column->addWidget(email_);
  column->addSpacing(12);
  // The stretch of 1 gives the description the spare height of the page.
  column->addWidget(description_, 1);
  column->addSpacing(12);
  column->addWidget(send_, 0, Qt::AlignRight);
  ApplyTheme();
}

ReportIssueWidget::~ReportIssueWidget() = default;

void ReportIssueWidget::Init(const QString& email, const QString& name) {
  VLOG(kLogInfo) << "ReportIssueWidget: initialization of report issue";
  name_->setText(name);
  email_->setText(email);
  description_->clear();
  // The leading line breaks leave room above the dashed line for the user's own words.
  description_->setHtml(
      QStringLiteral("<br/><br/>------------------<br/><br/><b>Hardware information</b><br/>") +
      HardwareReport());
  description_->setFocus();
  // Undoes the disabling in ReportIssue, so a further report needs the page to be opened again.
  send_->setEnabled(true);
}

// Gathers everything anew at each call. The configuration part is HTML already and is appended
// without Section, whose escaping would show its tags as text.
QString ReportIssueWidget::HardwareReport() const {
  return Section("<b>Project version: </b>", GetVersionAndArch()) +
         Section("<b>CPU type: </b>", GetProcessorName()) +
         Section("<b>Number of Cores: </b>", GetProcessorCountText()) +
         Section("<b>Ram: </b><br/>", GetMemoryReport()) +
         Section("<b>OS:</b><br/>", GetOsReport()) +
         Section("<b>Monitor: </b><br/>", GetMonitorsReport(ReadDisplayFacts().monitors)) +
         Section("<b>Audio devices: </b><br/>", GetAudioDevicesReport()) + ConfigurationReport();
}

QString ReportIssueWidget::ConfigurationReport() const {
  return ConfigurationReportOf(ConfigManager::Instance()->Configuration());
}

void ReportIssueWidget::ReportIssue() {
  // The description starts out with the hardware report, so it counts as empty once the user has
  // removed that as well.
  if (email_->text().isEmpty() || name_->text().isEmpty() ||
      description_->toPlainText().isEmpty()) {
    ShowBox(this, tr("Please fill all the fields to report your issue."));
    return;
  }
  // Switched off before the request, so a second click cannot send the report twice. It stays off
  // after a failed send too, as InConnectionStatus does not touch it.
  send_->setEnabled(false);
  // Statistics are an extra: a service that cannot be reached costs a log line, and the report
  // still goes out.
  if (SendPipeRequest(kServicePipe, ReportStatistics(), nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "ReportIssueWidget: report issue statistique failed";
  }
  Json::Value report(Json::objectValue);
  report["name"] = name_->text().toStdString();
  report["email"] = email_->text().toStdString();
  report["message"] = ReportMessageHtml(description_->toHtml()).toStdString();
  report["vn_version"] = kClientVersion;
  // The status text is the key by which InConnectionStatus recognises the answer.
  emit OutConnectionStatusSignal(QStringLiteral("report_issue"), report);
}

void ReportIssueWidget::InConnectionStatus(const QString& status, const Json::Value& data) {
  if (status != QLatin1String("report_issue")) return;
  // The tests run from left to right, so "status" is looked up in an object and read as text only
  // when it is one. A missing status or a number counts as a failed send.
  const bool ok = data.isObject() && data["status"].isString() && data["status"].asString() == "ok";
  ShowBox(this, ok ? tr("Thank you, your report has been successfully sent.")
                   : tr("Error while sending your report."));
}

void ReportIssueWidget::ApplyTheme() {
  setStyleSheet(MenuPageSheet("ReportIssueWidget"));
}
