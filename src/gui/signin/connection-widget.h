#pragma once

#include <QStackedWidget>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class AccountExistsWidget;
class ConnectionFooterWidget;
class ConnectionHeaderWidget;
class LoadingWidget;
class NoAccountWidget;
class PasswordLostWidget;
class RequestEmailCodeWidget;
class SaasSSOWidget;
class ServerOutdatedWidget;
class SetPasswordWidget;
class SignInIntermediaryWidget;
class SignInWidget;
class SignUpWidget;
class SignUpWithCodeWidget;
class ValidateAccountWidget;
class VerifyEmailWidget;

// The connection window, shown while nobody is signed in: the account API's statuses choose its
// page, and every page's result leaves as an action after the loading page's delay.
class ConnectionWidget : public ThemedWidget {
  Q_OBJECT

 public:
  // The pages, in the order of the stack.
  enum class Page {
    kLoading = 0,
    kSignIn,
    kSaasSSO,
    kPasswordLost,
    kValidateAccount,
    kSignUp,
    kRequestEmailCode,
    kVerifyEmail,
    kSignUpWithCode,
    kAccountExists,
    kSetPassword,
    kNoAccount,
    kServerOutdated,
    kSignInIntermediary,
  };

  explicit ConnectionWidget(QWidget* parent = nullptr);
  ~ConnectionWidget() override;

  // The application quits: forgets a blank sign-in page's session, then ignores every status.
  void AppClosedByUser();
  void SignOut();
  void StopLoading();

  Page CurrentPage() const { return page_; }
  // The pages but the loading page are made the first time they are shown or asked for.
  QWidget* PageWidget(Page page) const;
  bool IsPageMade(Page page) const;
  LoadingWidget* Loading() const { return loading_; }
  SignInWidget* SignIn() const;
  SaasSSOWidget* SaasSSO() const;
  PasswordLostWidget* PasswordLostPage() const;
  ValidateAccountWidget* ValidateAccount() const;
  SignUpWidget* SignUpPage() const;
  RequestEmailCodeWidget* RequestEmailCode() const;
  VerifyEmailWidget* VerifyEmail() const;
  SignUpWithCodeWidget* SignUpWithCode() const;
  AccountExistsWidget* AccountExists() const;
  SetPasswordWidget* SetPasswordPage() const;
  NoAccountWidget* NoAccount() const;
  ServerOutdatedWidget* ServerOutdated() const;
  SignInIntermediaryWidget* SignInIntermediary() const;
  ConnectionFooterWidget* Footer() const { return footer_; }

 signals:
  void OpenMenuSignal(QWidget* button);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 public slots:
  void InSignalingUrl(const QString& signaling_url);
  void InConnectionStatus(const QString& status, const Json::Value& data);
  void Proceed(const Json::Value& data);
  void Back();
  void SignUp();
  void PasswordLost();
  void SignInWithSaasSSO(bool is_sign_in, bool receive_product_info);
  void SetPassword(const Json::Value& data);
  void SignUpWithTicket(const Json::Value& data);
  void Timeout(const Json::Value& data);

 private slots:
  void ApplyTheme() override;

 private:
  // Adds the page's holder to the stack; `wire` connects the page once it is made.
  template <class T>
  void AddPage(void (ConnectionWidget::*wire)(T*));
  void WireSignIn(SignInWidget* page);
  void WireSaasSSO(SaasSSOWidget* page);
  void WirePasswordLost(PasswordLostWidget* page);
  void WireValidateAccount(ValidateAccountWidget* page);
  void WireSignUp(SignUpWidget* page);
  void WireRequestEmailCode(RequestEmailCodeWidget* page);
  void WireVerifyEmail(VerifyEmailWidget* page);
  void WireSignUpWithCode(SignUpWithCodeWidget* page);
  void WireAccountExists(AccountExistsWidget* page);
  void WireSetPassword(SetPasswordWidget* page);
  void WireNoAccount(NoAccountWidget* page);
  void WireSignInIntermediary(SignInIntermediaryWidget* page);
  // The one place the page in front changes.
  void SetPage(Page page);
  void ShowLoading(const Json::Value& data);
  void ShowSignIn(const QString& state);
  void JoinWithSession(const QString& cookie, const QString& xsrf_token, const QString& email,
                       const QString& password, bool user_authenticated);
  void ShowErrorMessage(const QString& message);
  bool IsOnEmailCodePage() const;
  void StoreCapabilities(const Json::Value& data);
  void EmailCodeVerified(const Json::Value& data);

  QStackedWidget* stack_;
  LoadingWidget* loading_;
  ConnectionHeaderWidget* header_;
  ConnectionFooterWidget* footer_;
  bool closedByUser_ = false;
  bool localEnabled_ = true;
  bool accountCreationIsEnabled_ = false;
  bool ldapEnabled_ = false;
  bool samlEnabled_ = false;
  bool oidcEnabled_ = false;
  bool mailIsEnabled_ = false;
  bool emailCodeIsEnabled_ = false;
  bool isSaas_ = false;
  // Kept for the sign-up page until it is made.
  QString signalingUrl_;
  QString emailCodeEmail_;
  QString emailCodePurpose_;
  Page page_ = Page::kLoading;
  QString loggedPage_;
};
