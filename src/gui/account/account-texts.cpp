/*
 * Fills a struct of user-visible messages by passing fixed English sentences through Qt's
 * translator, all under one context name. AccountRequests calls Load once in its constructor and
 * keeps the result in a const member, so its request handlers can use the texts without another
 * lookup.
 */
#include "gui/account/account-texts.h"

#include <QCoreApplication>

namespace {

// The context name is part of the lookup key along with the English text. If either stops matching
// the loaded catalogue, no error is raised: Qt returns the English text unchanged.
QString Translated(const char* text) {
  return QCoreApplication::translate("ProfileManagerRequest", text);
}

}  // namespace

// Each field is assigned by hand, so a field added to the struct but forgotten here still compiles
// and stays a null string, shown as an empty message.
AccountTexts AccountTexts::Load() {
  AccountTexts texts;
  texts.urlNotValid = Translated("Profile manager request: url not valid.");
  texts.signOutError = Translated("Profile manager request: sign out error.");
  texts.joinError = Translated("Profile manager request: join error.");
  texts.alreadyExists = Translated(
      "This email is already associated to an existing Velnor account. You can sign in to it by "
      "using your credentials.");
  texts.accountCreationFailed = Translated("Account creation failed. Please contact support.");
  texts.weakPasswordSignUp = Translated("Please choose a more secure password.");
  texts.tooManyCodes = Translated(
      "Too many codes have been requested for this address. Please wait a moment before trying "
      "again.");
  texts.rejectedAddress =
      Translated("This email address can't be used to create a Velnor account.");
  texts.codesUnavailable =
      Translated("Sending a confirmation code is not available on this server.");
  texts.invalidCode = Translated("This code is not valid. Please check it and enter it again.");
  texts.expiredCode = Translated("This code has expired. Go back to ask for a new one.");
  texts.tooManyWrongCodes =
      Translated("Too many wrong codes have been entered. Go back to ask for a new one.");
  texts.checkEmailError = Translated("Profile manager request: check email error.");
  texts.validateAccountError = Translated("Profile manager request: validate account error.");
  texts.signInError = Translated("Profile manager request: sign in error.");
  texts.getUserDataError = Translated("Profile manager request: get user data error.");
  texts.usernameNotChanged = Translated("Your username could not be changed.");
  texts.passwordNotChanged = Translated("Your password could not be changed.");
  // Same English sentence and context as weakPasswordSignUp, so both fields get the same
  // translation; a different wording for one of them needs a different source text.
  texts.weakPasswordProfile = Translated("Please choose a more secure password.");
  texts.notAuthenticated =
      Translated("Could not access the web page, you are not authenticated anymore.");
  texts.marketingEmails = Translated("Could not set marketing emails settings.");
  texts.validationEmailError =
      Translated("Profile manager request: send account validation email error.");
  texts.updateCookieError = Translated("Profile manager request: update cookie error.");
  return texts;
}
