#pragma once

// The translated texts of the account client's error reports and log lines, read once per
// client (in the language of the moment it is built).

#include <QString>

struct AccountTexts {
  QString urlNotValid, signOutError, joinError, alreadyExists, accountCreationFailed,
      weakPasswordSignUp, tooManyCodes, rejectedAddress, codesUnavailable, invalidCode, expiredCode,
      tooManyWrongCodes, checkEmailError, validateAccountError, signInError, getUserDataError,
      usernameNotChanged, passwordNotChanged, weakPasswordProfile, notAuthenticated,
      marketingEmails, validationEmailError, updateCookieError;

  static AccountTexts Load();
};
