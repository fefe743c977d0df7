#pragma once

#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <json/value.h>

class ConnectionWidget;

// The main window. For now it holds the connection window and an empty signed-in panel, relays
// the account statuses and actions, and quits, signs in and signs out through the connection
// window.
class Application : public QWidget {
  Q_OBJECT

 public:
  explicit Application(QWidget* parent = nullptr);
  ~Application() override;

  ConnectionWidget* Connection() const { return connection_; }
  QWidget* SignedInPanel() const { return signedInPanel_; }
  QWidget* CurrentPage() const { return stack_->currentWidget(); }

 signals:
  void InSignalingUrlSignal(const QString& signaling_url);
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutQuitSignal();

 public slots:
  void Quit();
  void SignIn();
  void SignOutSessionRequest();
  void GetUserDataFromSignalingServer();
  void OpenMenu(QWidget* anchor);

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing keeps the program in the tray: the window only hides.
  void closeEvent(QCloseEvent* event) override;

 private:
  QStackedWidget* stack_;
  ConnectionWidget* connection_;
  QWidget* signedInPanel_;
};
