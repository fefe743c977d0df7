<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>AccountExistsWidget</name>
    <message>
        <source>Go back to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You already have an account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset your password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select one of these options to sign in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a new password now if you don&apos;t remember it, or go back to sign in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ApplicationIPCServer</name>
    <message>
        <source>You already host a session</source>
        <translation>Você já está hospedando uma sessão</translation>
    </message>
    <message>
        <source>End the session you host in your browser, then try again.</source>
        <translation>Encerre a sessão que você hospeda no navegador e tente novamente.</translation>
    </message>
</context>
<context>
    <name>ClipboardManager</name>
    <message>
        <source>The maximum size of the clipboard is 10 MB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DurationAndRecordWidget</name>
    <message>
        <source>The session is currently being recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EmojiRatingWidget</name>
    <message>
        <source>Unusable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Poor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Good</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excellent</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InputHandlerLinux</name>
    <message>
        <source>Interacting with an elevated window while Velnor is running as a standard user results in a degraded experience.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click here for more details.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Connecting to server...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking server status...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing in to 
 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating your account...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing out...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requesting a new password...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sending you a confirmation code...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking your code...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving your new password...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for server response...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closing Velnor...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NetworkQualityWidget</name>
    <message>
        <source>Connection problem, trying to reconnect...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your connection quality is unstable, expect high latency / freezes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A relay is used, you may experience some latency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your connection quality is good (NAT)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your connection quality is optimal</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NoAccountWidget</name>
    <message>
        <source>Go back to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have an account yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create an account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no Velnor account on &lt;span style=&quot;color:%1; font-weight:600;&quot;&gt;%2&lt;/span&gt; yet, so there is no password to reset. Create an account to continue.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PasswordLostWidget</name>
    <message>
        <source>Remember your password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What is your email address?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>We&apos;ll send a link to reset your password, make sure you can check your emails.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your email address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check and enter your email again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Oculto</translation>
    </message>
    <message>
        <source>Visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show to participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide from participants</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProfileMenu</name>
    <message>
        <source>Manage account...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Away</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invisible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In Call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit profile...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RequestEmailCodeWidget</name>
    <message>
        <source>What is your email address?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your email address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember your password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>We&apos;ll send a code to reset your password, make sure you can check your emails.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already have an account?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>We need to verify your email address, make sure you can check your emails.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check and enter your email again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaasSSOWidget</name>
    <message>
        <source>Want to sign in with something else?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in with SSO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the vanity name for your company&apos;s SSO (it&apos;s usually the company name).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ServerOutdatedWidget</name>
    <message>
        <source> Server update required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This version of the Velnor app needs a more recent Velnor Server. Update Velnor Server, or go back to a previous version of the Velnor app. Please contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SetPasswordWidget</name>
    <message>
        <source>Remember your password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm your new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset your password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a new password for your Velnor account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a password so you can also sign in with your email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password guidelines: 
 - alphanumerical characters or symbols 
 - between 6 and 64 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the same password twice.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShortcutPushButton</name>
    <message>
        <source>Enter shortcut</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignInIntermediaryWidget</name>
    <message>
        <source>One last step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opt in to product update and marketing emails</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By creating an account, I agree to Velnor&apos;s %1 and %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignInWidget</name>
    <message>
        <source>Sign in/up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forgot your password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not yet registered?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create an account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The email address or password is incorrect, please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your session has expired, please try to sign in again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An email has been sent to you with instructions on how to reset your password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There&apos;s no account with this email address, please check your entry and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An authentication error has occurred. Please contact support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An authentication error has occurred. Please contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check and enter your email again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account creation is disabled on this server, please contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignUpForm</name>
    <message>
        <source>Already have an account?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opt in to product update and marketing emails</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password guidelines: 
 - alphanumerical characters or symbols 
 - between 6 and 64 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name must satisfy the following rules: 
 - no space at the beginning, 
 - between 1 and 100 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By creating an account, I agree to Velnor&apos;s %1 and %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignUpWidget</name>
    <message>
        <source>Sign up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check and enter your email again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignUpWithCodeWidget</name>
    <message>
        <source>Finish creating your account</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusProfileWidget</name>
    <message>
        <source>Get status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot retrieve status.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot set status.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice only</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayApplication</name>
    <message>
        <source>Open Velnor</source>
        <translation>Abrir Velnor</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Window sharing stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The shared window is no longer available. You now share audio only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your screen was captured at %1x%2, which is too large to keep up with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The capture was interrupted by your desktop session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen sharing stopped</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ValidateAccountWidget</name>
    <message>
        <source>Want to sign in with something else?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account verification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resend email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I&apos;ve already validated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An email has been sent to %1 with a link to verify your account. Please follow the instructions therein to complete the creation of your account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account has not been verified yet. You should have received an email containing instructions to verify it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An email has been sent to %1 with instructions to verify your account.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VerifyEmailWidget</name>
    <message>
        <source>Wrong email address?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the confirmation code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validating your code, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note: it may have landed right into your spam folder so be sure to check it as well.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>We&apos;ve sent a 6-digit confirmation code to &lt;span style=&quot;color:%1; font-weight:600;&quot;&gt;%2&lt;/span&gt;. Enter it to continue.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
