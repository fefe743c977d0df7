/*
 * Each sign-in kind maps to one fixed row holding its endpoint, its log lines and two flags. Rows
 * are picked by position, so the order of the enumerators in the header and of the rows here must
 * match.
 */
#include "gui/account/sign-in-kind.h"

const SignInTexts& SignInTextsOf(SignInKind kind) {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers.
  static const SignInTexts texts[] = {
      {AccountEndpoint::kSignIn, "ProfileManagerRequest: send signin with user_session ",
       "ProfileManagerRequest: signin proceed failed.",
       "ProfileManagerRequest: signin proceed waiting.", true, false},
      {AccountEndpoint::kSsoSignIn, "ProfileManagerRequest: sso signin with user_session ",
       "ProfileManagerRequest: sso signin proceed failed.",
       "ProfileManagerRequest: sso signin proceed failed waiting.", true, true},
      {AccountEndpoint::kGithubSignIn,
       "ProfileManagerRequest: signin with github with user_session ",
       "ProfileManagerRequest: signin with github proceed failed.",
       "ProfileManagerRequest: signin with github proceed waiting.", false, true},
      {AccountEndpoint::kGoogleSignIn,
       "ProfileManagerRequest: signin with google with user_session ",
       "ProfileManagerRequest: signin with google proceed failed.",
       "ProfileManagerRequest: signin with google proceed waiting.", false, true},
      {AccountEndpoint::kSlackSignIn, "ProfileManagerRequest: signin with slack with user_session ",
       "ProfileManagerRequest: signin with slack proceed failed.",
       "ProfileManagerRequest: signin with slack proceed waiting.", false, true},
  };
  // The enumerator's value is the index: kGithub is 2 and picks the third row.
  return texts[static_cast<int>(kind)];
}
