/*
 * Shows and changes the command-line tool's access as held by the service, and runs that tool as a
 * child process to add the program to AI apps. Access travels over the service pipe and ends in
 * ShowAccess. A run begins in ConnectAiApps and continues from the event loop: one path gathers
 * the output, another notices the exit, and a deadline bounds both. The output must be closed and
 * the process reaped, in either order, before FinishWhenDone shows the result. A positive pid_
 * marks a run in progress.
 */
#include "gui/settings/cli-configuration-widget.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <json/reader.h>
#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/process-launch.h"
#include "gui/app/config-manager.h"
#include "gui/settings/message-dialog.h"
#include "gui/toolkit/push-button.h"

namespace {

constexpr int kColumns = 5;

// A member of an element of the report as text; another type reads as empty.
QString ReportText(const Json::Value& element, const char* name) {
  // The element must be an object or null, since JsonCpp allows a member lookup on nothing else. A
  // missing member gives null and so reads as empty.
  const Json::Value& value = element[name];
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}


}  // namespace

CliConfigurationWidget::CliConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      accessLabel_(new QLabel(tr("CLI access:"))),
      stateLabel_(new QLabel),
      accessButton_(new PushButton(QString(), PushButton::Plain)),
      accessExplanation_(new QLabel(
          tr("Scripts and AI agents use it to read your sessions. Velnor asks you the first "
             "time."))),
      exitPoll_(new QTimer(this)),
      deadline_(new QTimer(this)) {
  VLOG(kLogVerbose) << "CliConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  // In service mode the AI row is left out and its widgets are not created, which is why later
  // methods test connect_ and aiExplanation_ before use.
  const bool service = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  stateLabel_->setObjectName(QStringLiteral("cli_access_state"));
  accessButton_->setObjectName(QStringLiteral("cli_access_button"));
  accessExplanation_->setWordWrap(true);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // Counted rather than fixed, because the access row lands on row 3 below the AI rows but on row
  // 0 without them.
  int row = 0;
  if (!service) {
    aiLabel_ = new QLabel(tr("AI apps:"));
    connect_ = new PushButton(tr("Connect"), PushButton::Plain);
    connect_->setObjectName(QStringLiteral("connect_ai_apps"));
    aiExplanation_ = new QLabel(
        tr("Adds Velnor to Claude, ChatGPT, Copilot, Cursor, OpenClaw and the other AI apps "
           "installed on this computer."));
    aiExplanation_->setWordWrap(true);
    auto* aiRow = new QHBoxLayout;
    aiRow->addWidget(aiLabel_);
    aiRow->addSpacing(12);
    aiRow->addWidget(connect_);
    aiRow->addStretch();
    grid->addLayout(aiRow, row++, 0, 1, kColumns, Qt::AlignLeft);
    grid->addWidget(aiExplanation_, row++, 0, 1, kColumns);
    grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
    connect(connect_, &QPushButton::clicked, this, &CliConfigurationWidget::ConnectAiApps);
  }
  auto* accessRow = new QHBoxLayout;
  accessRow->addWidget(accessLabel_);
  accessRow->addWidget(stateLabel_);
  accessRow->addSpacing(12);
  accessRow->addWidget(accessButton_);
  accessRow->addStretch();
  grid->addLayout(accessRow, row++, 0, 1, kColumns, Qt::AlignLeft);
  grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
  grid->addWidget(accessExplanation_, row++, 0, 1, kColumns);

  connect(accessButton_, &QPushButton::clicked, this, &CliConfigurationWidget::ChangeAccess);
  // Idle unless ConnectAiApps gets no descriptor for the exit; the end of the tool is then noticed
  // up to about 50 ms late.
  exitPoll_->setInterval(50);
  connect(exitPoll_, &QTimer::timeout, this, [this] {
    if (ReapTool(false)) ToolExited();
  });
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] { ToolOverran("ran too long"); });
  // Shows "Unknown" without a button until Init has asked the service.
  ShowAccess(QString());
  ApplyTheme();
}

CliConfigurationWidget::~CliConfigurationWidget() {
  VLOG(kLogVerbose) << "CliConfigurationWidget: destroy";
  // A run still going ends with the page: nothing is left to read it or to reap it.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    ReapTool(true);
  }
  CloseToolOutput();
}

// The time limit counts from the next run, when the deadline is started with it; the output limit
// is compared after every read and so applies at once.
void CliConfigurationWidget::SetToolLimitsForTests(std::chrono::milliseconds time, qint64 output) {
  timeLimit_ = time;
  outputLimit_ = output;
}

// Asks the service for the current access. A failed request, a reply that is no object and an
// access that is no string all lead to the empty state, shown as "Unknown".
void CliConfigurationWidget::Init() {
  Json::Value request(Json::objectValue);
  request["type"] = "get_cli_access";
  Json::Value reply;
  if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk) {
    VLOG(kLogError)
        << "CliConfigurationWidget: could not read the command-line tool access, communication "
           "issue";
    ShowAccess(QString());
    return;
  }
  const Json::Value& access = reply.isObject() ? reply["access"] : Json::Value::nullSingleton();
  ShowAccess(access.isString() ? QString::fromStdString(access.asString()) : QString());
}

// Stores the state together with its label and button, because ChangeAccess picks its request from
// access_. Only "allowed" and "denied" offer a button; in the other states there is nothing to
// withdraw or reset.
void CliConfigurationWidget::ShowAccess(const QString& access) {
  access_ = access;
  if (access == QLatin1String("allowed")) {
    stateLabel_->setText(tr("Allowed"));
    accessButton_->setText(tr("Withdraw"));
    accessButton_->show();
  } else if (access == QLatin1String("denied")) {
    stateLabel_->setText(tr("Not allowed"));
    accessButton_->setText(tr("Ask Again"));
    accessButton_->show();
  } else {
    stateLabel_->setText(access == QLatin1String("unset") ? tr("Not asked yet") : tr("Unknown"));
    accessButton_->hide();
  }
}

// A path set in toolPath_ wins; otherwise the tool is expected in the directory of the running
// program.
QString CliConfigurationWidget::ToolPath() const {
  if (!toolPath_.isEmpty()) return toolPath_;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/velnor");
}

// Moves one step: "allowed" is revoked to "denied", and "denied" is reset to "unset", where the
// button disappears. The new state is shown once the request succeeds, without asking the service
// again; after a failure the old state stays and the button can be pressed again.
void CliConfigurationWidget::ChangeAccess() {
  Json::Value message(Json::objectValue);
  QString next;
  if (access_ == QLatin1String("allowed")) {
    message["type"] = "revoke_cli_access";
    next = QStringLiteral("denied");
  } else if (access_ == QLatin1String("denied")) {
    message["type"] = "reset_cli_access";
    next = QStringLiteral("unset");
  } else {
    return;
  }
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "CliConfigurationWidget: could not change the command-line tool access, "
                       "communication issue";
    return;
  }
  ShowAccess(next);
}

// Starts one run and returns at once; the rest happens in the notifiers and timers. A second run
// cannot begin while pid_ is positive, and the button stays disabled until ShowAiAppsResult.
void CliConfigurationWidget::ConnectAiApps() {
  if (!connect_ || pid_ > 0) return;
  connect_->setEnabled(false);
  // Clears what the last run left. With exited_ still true, ReapTool would report the new process
  // as ended without looking at it.
  output_.clear();
  failed_ = false;
  exited_ = false;
  ProcessLaunch launch;
  launch.argv = {ToolPath().toStdString(), "mcp", "install", "--json"};
  launch.wait = LaunchWait::kChild;
  launch.pipeOutput = true;
  launch.nullInput = true;
  const LaunchResult started = StartProcess(launch);
  if (!started.ok) {
    VLOG(kLogError) << "CliConfigurationWidget: the command-line tool could not start: "
                    << started.errorText;
    // A failed start uses the same result dialog. pid_ is still 0, so the user can try again.
    failed_ = true;
    ShowAiAppsResult();
    return;
  }
  VLOG(kLogInfo) << "CliConfigurationWidget: the command-line tool runs, pid " << started.pid;
  pid_ = started.pid;
  outputFd_ = started.output;
  // ReadToolOutput reads until the pipe is empty; on a blocking descriptor its last read would
  // freeze the interface. The flags already set are kept.
  fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
  outputNotifier_ = new QSocketNotifier(outputFd_, QSocketNotifier::Read, this);
  connect(outputNotifier_, &QSocketNotifier::activated, this,
          &CliConfigurationWidget::ReadToolOutput);
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
  exitFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  // A pidfd becomes readable when its process ends, so the notifier wakes the page right then.
  // Where the call fails, the poll timer takes over.
  if (exitFd_ >= 0) {
    exitNotifier_ = new QSocketNotifier(exitFd_, QSocketNotifier::Read, this);
    connect(exitNotifier_, &QSocketNotifier::activated, this, [this] {
      if (ReapTool(false)) ToolExited();
    });
  } else {
    exitPoll_->start();  // kernels before pidfds: look now and then
  }
  // Covers the whole run, including the wait for the pipe to close after the tool itself has
  // exited.
  deadline_->start(timeLimit_);
}

// Drains the pipe into output_ until it is empty for now, at its end, or over the limit. The
// notifier calls it as data arrives, and ToolExited once more for the remainder.
void CliConfigurationWidget::ReadToolOutput() {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(outputFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      CloseToolOutput();  // the end of its output (or a read that cannot go on)
      FinishWhenDone();
      return;
    }
    output_.append(buffer, n);
    // Tested after appending, so output_ can pass the limit by up to one buffer, 16384 bytes,
    // before the run is ended. Output of exactly the limit is accepted.
    if (output_.size() > outputLimit_) {
      ToolOverran("printed too much");
      // The descriptor has been closed by now, so the loop must not read again.
      return;
    }
  }
}

// Runs once the process is reaped. exited_ is set first because the read below may reach the end
// of the output and finish the run from there.
void CliConfigurationWidget::ToolExited() {
  exited_ = true;
  exitPoll_->stop();
  if (exitNotifier_) {
    // Switched off before its descriptor is closed, as the number may be reused. It is deleted
    // later because this code can be running inside its own signal.
    exitNotifier_->setEnabled(false);
    exitNotifier_->deleteLater();
    exitNotifier_ = nullptr;
  }
  if (exitFd_ >= 0) ::close(exitFd_);
  exitFd_ = -1;
  // What it wrote before its end is still in the pipe; a descendant may keep the pipe open,
  // then the deadline ends the wait.
  if (outputFd_ >= 0) ReadToolOutput();
  FinishWhenDone();
}

// Ends a run that broke a limit. Marking it failed keeps the partial output from being parsed, and
// closing the pipe first means ToolExited has nothing more to read. If the tool has already
// exited, only the pipe was holding up the result.
void CliConfigurationWidget::ToolOverran(const char* why) {
  if (pid_ <= 0) return;
  VLOG(kLogError) << "CliConfigurationWidget: the command-line tool " << why << ", ended";
  failed_ = true;
  CloseToolOutput();
  if (!exited_) {
    kill(pid_, SIGKILL);
    ReapTool(true);
    ToolExited();
  } else {
    FinishWhenDone();
  }
}

// Called from each path that may complete a run, and acts only when both the output and the
// process are done. A repeated call finds pid_ at 0 and returns, so the result is shown once.
void CliConfigurationWidget::FinishWhenDone() {
  if (pid_ <= 0 || outputFd_ >= 0 || !exited_) return;
  // Cleared, and the deadline stopped, before the dialog opens: its event loop keeps timers
  // running.
  pid_ = 0;
  deadline_->stop();
  ShowAiAppsResult();
}

// Can be called repeatedly: a notifier or descriptor already gone is skipped. FinishWhenDone reads
// the -1 as the end of the output.
void CliConfigurationWidget::CloseToolOutput() {
  if (outputNotifier_) {
    outputNotifier_->setEnabled(false);
    outputNotifier_->deleteLater();
    outputNotifier_ = nullptr;
  }
  if (outputFd_ >= 0) ::close(outputFd_);
  outputFd_ = -1;
}

// Tells whether the tool has ended. Without wait, waitpid returns 0 while it still runs, which
// gives false; with wait it blocks until the end. The exit status is not evaluated, as the printed
// report decides about success, and setting exited_ is left to ToolExited.
bool CliConfigurationWidget::ReapTool(bool wait) {
  if (pid_ <= 0 || exited_) return exited_;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    // Gone without a status to collect (reaped elsewhere) counts as ended too.
    return done == pid_ || done < 0;
  }
}

// Turns the collected output into one dialog: a failure, no app found, or up to three paragraphs
// by outcome. A failed run is not parsed at all.
void CliConfigurationWidget::ShowAiAppsResult() {
  if (connect_) connect_->setEnabled(true);
  Json::Value report;
  bool successful = false;
  if (!failed_) {
    // Lenient: comments allowed, text after the first complete value ignored.
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["failIfExtra"] = false;
    std::string errors;
    std::istringstream text(output_.toStdString());
    successful = Json::parseFromStream(builder, text, &report, &errors) && report.isObject();
  }
  output_.clear();
  QStringList added;
  QStringList byHand;
  QStringList notAdded;
  QString details;
  // A report without a "clients" array counts as successful but empty, and so gives the message
  // that no app was found.
  const Json::Value& clients = successful ? report["clients"] : Json::Value::nullSingleton();
  if (clients.isArray()) {
    for (const Json::Value& element : clients) {
      if (!element.isObject()) continue;
      const QString name = ReportText(element, "name");
      const QString status = ReportText(element, "status");
      // Any status other than "added" and "manual", a missing one included, counts as not added.
      // The details line still quotes it, as "name: status, detail".
      if (status == QLatin1String("added")) {
        added.append(name);
      } else if (status == QLatin1String("manual")) {
        byHand.append(name);
      } else {
        notAdded.append(name);
      }
      details += name + QStringLiteral(": ") + status + QStringLiteral(", ") +
                 ReportText(element, "detail") + QLatin1Char('\n');
    }
  }
  QString message;
  if (!successful) {
    message = tr("Velnor could not be added to the AI apps.");
  } else if (added.isEmpty() && byHand.isEmpty() && notAdded.isEmpty()) {
    message = tr("No AI app was found on this computer.");
  } else {
    QStringList paragraphs;
    const QString separator = QStringLiteral(", ");
    if (!added.isEmpty()) {
      paragraphs.append(tr("Velnor was added to %1. Restart them to use it.").arg(added.join(separator)));
    }
    if (!byHand.isEmpty()) {
      paragraphs.append(tr("Add it by hand to %1, see the details.").arg(byHand.join(separator)));
    }
    if (!notAdded.isEmpty()) {
      paragraphs.append(
          tr("It could not be added to %1, see the details.").arg(notAdded.join(separator)));
    }
    message = paragraphs.join(QStringLiteral("\n\n"));
  }
  auto* dialog = new MessageDialog(tr("AI apps"), QString(), message, this);
  // The single button answers both Enter and Escape, so its result needs no check.
  const int ok = dialog->AddButton(tr("OK"), true);
  dialog->SetDefaultButton(ok);
  dialog->SetEscapeButton(ok);
  details.chop(1);  // every line ends in a break, the last one needs none
  dialog->SetDetails(details);
  dialog->exec();
  delete dialog;
}

void CliConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("CliConfigurationWidget")));
  accessExplanation_->setStyleSheet(DescriptionLabelStyleSheet());
  if (aiExplanation_) aiExplanation_->setStyleSheet(DescriptionLabelStyleSheet());
  // A style sheet's font is applied when the widget is polished; measuring before that could use
  // the old font.
  accessExplanation_->ensurePolished();
  // About 50 average characters per line: at 7 pixels each the labels become 350 pixels wide, and
  // their minimum height follows from wrapping the text at that width.
  const int width = 50 * accessExplanation_->fontMetrics().averageCharWidth();
  for (QLabel* label : {accessExplanation_, aiExplanation_}) {
    if (!label) continue;
    label->setFixedWidth(width);
    label->setMinimumHeight(label->heightForWidth(width));
  }
}
