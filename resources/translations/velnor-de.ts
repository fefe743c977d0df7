<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
        <translation>Sie leiten bereits eine Sitzung</translation>
    </message>
    <message>
        <source>End the session you host in your browser, then try again.</source>
        <translation>Beenden Sie die Sitzung, die Sie im Browser leiten, und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>AudioHighlighterWidget</name>
    <message>
        <source>Audio interrupted...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CameraPreviewPanel</name>
    <message>
        <source>Select an image...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatMessageBubble</name>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatScrollAreaBase</name>
    <message>
        <source>Sent from the command-line tool</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatSendZone</name>
    <message>
        <source>Toggle code block insertion mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the emoji picker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type your text here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type your code here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat messages can&apos;t exceed 16384 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select one or more files to open</source>
        <translation type="unfinished"></translation>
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
    <name>ContactChatMessage</name>
    <message>
        <source>Message not sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Will be sent once your contact is online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactChatScrollArea</name>
    <message>
        <source>We respect your privacy. Any messages you send are end to end encrypted, only you and your contact can read them. Your chat history is stored locally.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No more chat history to load.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactChatWidget</name>
    <message>
        <source>Private chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite user to talk with you</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite user on your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask user to join their session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite user in your current session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Private chat with %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactStatusWidget</name>
    <message>
        <source>Invited</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeviceSplitButton</name>
    <message>
        <source>No device available</source>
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
    <name>InviteContactWidget</name>
    <message>
        <source>is not yet in your contacts, should we invite them to use Velnor with you?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check and enter the user email again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a contact</source>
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
    <name>NCAdminShareWidget</name>
    <message>
        <source>Share a screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share an app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open an app to share it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change what is remotely shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change what %1 shares</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NCConnectionTimeoutDialog</name>
    <message>
        <source>Unable to connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Learn how to fix this issue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection between %1 and you has timed out, it was thus not possible to join their screen.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NCInteractionModeWidget</name>
    <message>
        <source>Shared control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spotlight mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interaction mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set the interaction mode on %1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spotlight mode from host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 only lets you point at their screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw mode from host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 only lets you draw on their screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spectator only mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 does not let you act on their screen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NCSessionQualityWidget</name>
    <message>
        <source>Best image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compromise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Best performance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change the video quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change the video quality of %1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NCStatisticsDialog</name>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Packet loss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Mb/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> fps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>15 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame grabber</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frozen pictures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jitter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Packets received, lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>n.a.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics of the connection with %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics of %1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NCUsersListItemWidget</name>
    <message>
        <source>you</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing their screen, click to see it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privileges</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moderator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spectator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kick user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to kick %1?</source>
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
    <message>
        <source>A relay is used, you may experience some latency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your connection quality is unstable, expect high latency / freezes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing their screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Their microphone is off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Their microphone is on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Their camera is off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Their camera is on</source>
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
    <name>ParticipantTile</name>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (you)</source>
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
    <name>PresenterRestrictionWidget</name>
    <message>
        <source>No control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spotlight (guests only)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw (guests only)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw together</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set everybody (including you) to draw mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restrict interaction mode for the participants</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Verborgen</translation>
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
    <name>ScreenShareWindow</name>
    <message>
        <source>Shared screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenShareWindows</name>
    <message>
        <source>%1&apos;s app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1&apos;s %2 window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1&apos;s screen portion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1&apos;s screen %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchBarWidget</name>
    <message>
        <source>Search or add user</source>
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
    <name>SessionWindow</name>
    <message>
        <source>Velnor session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor session hub (1 participant)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor session hub (%1 participants)</source>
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
    <name>SharePausedOverlay</name>
    <message>
        <source>Sharing paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The shared window is minimized or hidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minimized or hid the shared window.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareWindowSizeEntries</name>
    <message>
        <source>Toggle fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale to fit window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original size</source>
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
        <translation>Velnor öffnen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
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
<context>
    <name>WebcamBackgroundThumbnail</name>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
