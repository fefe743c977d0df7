#pragma once

#include <sys/types.h>

#include <chrono>

#include <QByteArray>
#include <QString>

#include "gui/settings/configuration-dialog-tab.h"

class PushButton;
class QLabel;
class QSocketNotifier;
class QTimer;

// The "Command-line tool" section: the command-line tool's access to the user's sessions, as the
// core decides it, and (when the program does not run as a service) "Connect", which runs the
// tool beside the program to add Velnor to the AI apps and sums up its report. The page edits
// nothing in the configuration document.
class CliConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  // The tool's run ends at the latest after this long, or once it has printed this much; both
  // end it like a report that does not parse.
  static constexpr std::chrono::milliseconds kToolTimeLimit{60000};
  static constexpr qint64 kToolOutputLimit = 1024 * 1024;

  explicit CliConfigurationWidget(QWidget* parent = nullptr);
  ~CliConfigurationWidget() override;

  void Init();
  void ShowAccess(const QString& access);
  QString ToolPath() const;
  bool ToolRunning() const { return pid_ > 0; }

  // Tests point the page at the tool's stand-in and shorten its limits.
  void SetToolPathForTests(const QString& path) { toolPath_ = path; }
  void SetToolLimitsForTests(std::chrono::milliseconds time, qint64 output);

 protected slots:
  void ApplyTheme() override;
  void ChangeAccess();
  void ConnectAiApps();
  void ShowAiAppsResult();

 private:
  void ReadToolOutput();
  void ToolExited();
  void ToolOverran(const char* why);
  // Ends the run once its output is closed and the tool is reaped.
  void FinishWhenDone();
  void CloseToolOutput();
  bool ReapTool(bool wait);

  QString access_;
  QLabel* accessLabel_;
  QLabel* stateLabel_;
  PushButton* accessButton_;
  QLabel* accessExplanation_;
  // The AI apps row; all null when the program runs as a service.
  QLabel* aiLabel_ = nullptr;
  PushButton* connect_ = nullptr;
  QLabel* aiExplanation_ = nullptr;

  // The tool's run: its pid (0 when idle), its output pipe, the watch on its end.
  pid_t pid_ = 0;
  int outputFd_ = -1;
  int exitFd_ = -1;
  bool exited_ = false;
  bool failed_ = false;
  QByteArray output_;
  QSocketNotifier* outputNotifier_ = nullptr;
  QSocketNotifier* exitNotifier_ = nullptr;
  QTimer* exitPoll_;
  QTimer* deadline_;
  QString toolPath_;
  std::chrono::milliseconds timeLimit_ = kToolTimeLimit;
  qint64 outputLimit_ = kToolOutputLimit;
};
