<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutWidget</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visit us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AcceptedSwapSessionDialog</name>
    <message>
        <source>wants to share</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <name>AdvancedConfigurationWidget</name>
    <message>
        <source>Logging severity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send crash reports:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart Velnor to apply.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically send reports to the Velnor team when the app crashes.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AiCardWidget</name>
    <message>
        <source>Question from %1&apos;s AI app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message from %1&apos;s AI app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AiMenu</name>
    <message>
        <source>AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let AI apps see my screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let AI apps ask me questions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let AI apps read my captions</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Application</name>
    <message>
        <source>Meeting scheduling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor could not open the meeting scheduling page. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maintenance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor is currently undergoing maintenance, you will be disconnected.
Thank you for your patience and understanding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>your voice only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>what you share now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No email address was given, cannot share.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot share with %1, it does not seem to be a valid email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A link asks Velnor to invite %1 into your session, sharing %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing invitation filepath</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No valid filepath was given to save the invite link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid invitation filepath</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to save the invite link to the provided path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save an invitation link?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A link asks Velnor to write a link to your session into %1, sharing %2. What the file holds is replaced.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create an invitation link?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A link asks Velnor to create a link to your session, sharing %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No email address was given, cannot add to the contact list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add %1 to the contact list, it does not seem to be a valid email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid invite URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You tried to join a session from an invalid URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Slack call id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t start a call from Slack, invalid id.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid MSTeams call id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t start a call from MSTeams, invalid id.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This meeting is on another Velnor server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link is for another Velnor server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app only switches to a server it reaches securely. Join this meeting from the browser instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app only switches to a server it reaches securely.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This meeting is on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link is for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave your session first, then open the link again to switch to this server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This meeting is on another Velnor server than the one the app uses, %1. Switching signs you out, then you sign in to %2 to join.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link is for another Velnor server than the one the app uses, %1. Switching signs you out of it to continue on %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You already host a session</source>
        <translation type="unfinished">Vous animez déjà une session</translation>
    </message>
    <message>
        <source>End the session you host in your browser, then try again.</source>
        <translation type="unfinished">Terminez la session que vous animez dans votre navigateur, puis réessayez.</translation>
    </message>
    <message>
        <source>Command-line tool</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow the Velnor command-line tool to access your sessions?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scripts and AI agents use it to read your sessions, their participants, their chat and the shared screen. You can withdraw this access in Preferences &gt; Advanced.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How was your session?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click here to share your feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get meeting link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start an instant meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor failed to initialize the current audio input device. Audio input will be disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor failed to initialize the current audio output device. Audio output will be disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current audio input device is unavailable. Audio input fell back to the system default.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current audio output device is unavailable. Audio output fell back to the system default.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor failed to initialize an internal audio module. Audio will be discarded from the session record.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor failed to initialize an internal audio module. Output audio will be discarded from the session record.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor failed to initialize an internal audio module. Input audio will be discarded from the session record.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video device error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current video device is unavailable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>Send feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report an issue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check this device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join a remote desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished">Quitter</translation>
    </message>
</context>
<context>
    <name>ApplicationIPCServer</name>
    <message>
        <source>You already host a session</source>
        <translation>Vous animez déjà une session</translation>
    </message>
    <message>
        <source>End the session you host in your browser, then try again.</source>
        <translation>Terminez la session que vous animez dans votre navigateur, puis réessayez.</translation>
    </message>
</context>
<context>
    <name>AudioConfigurationWidget</name>
    <message>
        <source>Keep my voice level steady</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove background noise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If your voice sounds altered, your headset may already remove noise: turn this off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keeps your voice at an even level as you move closer to or further from the microphone. In a noisy room, setting the level yourself can sound better.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound output:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound input:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone volume:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Noise suppression:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as System communication device</source>
        <translation type="unfinished"></translation>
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
    <name>CaptionsConfigurationWidget</name>
    <message>
        <source>High accuracy transcribes your voice more faithfully, but downloads a large model
and uses much more of your computer&apos;s power. If your computer cannot keep up,
Velnor switches back to Standard during the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic (recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High accuracy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language of my voice:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transcripts:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CaptionsManager</name>
    <message>
        <source>Downloading the captions model: %1%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your computer was too slow for high accuracy, switched to Standard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer cannot transcribe your voice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer is too slow to transcribe your voice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your voice could not be transcribed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing the transcription of your voice...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your voice is not transcribed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The captions model could not be downloaded. Your voice is not transcribed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Live captions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as the app (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session transcript</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duration: %1 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CaptionsMenu</name>
    <message>
        <source>Captions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show captions to everyone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the captions on my screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transcribe my voice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CaptionsWindow</name>
    <message>
        <source>Hide the captions</source>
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
    <name>CliConfigurationWidget</name>
    <message>
        <source>CLI access:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scripts and AI agents use it to read your sessions. Velnor asks you the first time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI apps:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adds Velnor to Claude, ChatGPT, Copilot, Cursor, OpenClaw and the other AI apps installed on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not asked yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor could not be added to the AI apps.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No AI app was found on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor was added to %1. Restart them to use it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add it by hand to %1, see the details.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It could not be added to %1, see the details.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClientApplication</name>
    <message>
        <source>%1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not join %1&apos;s screen, unexpected error, please contact support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen sharing session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are already joining someone else&apos;s screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to the server failed, please check your Internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t join user&apos;s screen. If user is still online, please check your network settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot join %1&apos;s screen. If %1 is still online, please check your network settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot join user&apos;s screen, authentication has failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot join %1&apos;s screen, authentication has failed, please contact support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote desktop is disabled!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User has ended the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has ended the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected error, please contact support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot join %1&apos;s screen, unexpected error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have been kicked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is sharing their screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is sharing this as well</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Joining meeting ID: %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the host...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t join this meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection timeout.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClientWaitingWidget</name>
    <message>
        <source>Leave</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play hold music</source>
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
    <name>ConfigurationDialog</name>
    <message>
        <source>Preferences</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Audio &amp;&amp; Video</source>
        <translation>Audio &amp;&amp; vidéo</translation>
    </message>
    <message>
        <source>Captions</source>
        <translation>Sous-titres</translation>
    </message>
    <message>
        <source>Screen sharing</source>
        <translation>Partage d'écran</translation>
    </message>
    <message>
        <source>Private apps</source>
        <translation>Applications privées</translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>Contrôle à distance</translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation>Raccourcis</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Remote Desktop</source>
        <translation>Bureau à distance</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message>
        <source>Command-line tool</source>
        <translation>Outil en ligne de commande</translation>
    </message>
    <message>
        <source>Configuration modification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while modifying configuration.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConfigurationPasswordDialog</name>
    <message>
        <source>Password guidelines: 
 - alphanumerical characters or symbols 
 - between 6 and 64 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password and password verification differs, please enter the same passwords.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Admin password modification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New admin password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New admin password (verification):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password modification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password (verification):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password verification failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change password succeeded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change admin password succeeded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User password and admin password must differ.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password successfully changed.</source>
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
    <name>ContactGroupFilterBar</name>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactListEmptyWidget</name>
    <message>
        <source>👋 Welcome to Velnor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have any contact yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start an instant meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter an email address in the search bar or&lt;br&gt;%1 and share the link to get started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactListItemDialogAbstract</name>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactListItemWidget</name>
    <message>
        <source>Add to group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you really want to remove this user from your contact list?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New group...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you really want to remove %1 from your contact list?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a name for the new group:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a reserved name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t have more than %1 groups.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>user is in a call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 missed calls</source>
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
        <source>Private chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not disturb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Away from keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In a call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 missed call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 missed calls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call in one click</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start with a voice call. The arrow next to it lets you share your screen or an app right away.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send a message, even when they are not in a session with you.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactListWidget</name>
    <message>
        <source>%1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite could not be sent to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>seems to be away or simply busy right now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitation already sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An invitation has already been sent to %1.
If you are still seeing this user in your session, please try to kick them before sending a new invitation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your request to join %1 session has been denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact is not yet added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not yet fully added to your contact list and thus cannot join your session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact is offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is offline and thus cannot join your session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact is already added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already added to your contact list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not get contact list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove user %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Approve contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not approve contact %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not change group contact %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>would like to add you to their contact list</source>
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
    <name>ContactTabWidget</name>
    <message>
        <source>Schedule a meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting scheduling is disabled. Please contact your administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Schedule a meeting with %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start an instant meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort/filter users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alphabetically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pending only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No user matches the selected filter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No user matches your search. To add someone new, enter their full email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meet in one click</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a meeting link with anyone, people can join from their web browser or from the Velnor app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add your contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter an email address in the search bar to invite someone, then call them or share your screen in one click.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plan ahead</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Schedule a meeting and send its link to the people you invite.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeviceCheckWidget</name>
    <message>
        <source>Permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video encoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone, speakers and camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Performance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not measured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device cannot take part in a session as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device can take part in a session, with the points below to watch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device is ready for a Velnor session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor checks whether this computer can take part in a session: permissions, server, network, video encoding, devices and load. It takes about ten seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start the check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check this device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If support asks, give them this code:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many checks from this network. Try again in a few minutes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The result could not be sent to support.</source>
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
    <name>DropdownShareButton</name>
    <message>
        <source>Voice only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a screen</source>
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
    <name>EmailPage</name>
    <message>
        <source>Continue</source>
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
    <name>EnterpriseProfileNameWidget</name>
    <message>
        <source>Enter your name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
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
</context>
<context>
    <name>EnterpriseProfilePasswordWidget</name>
    <message>
        <source>Enter current password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter password confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the current password.</source>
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
        <source>Password verification failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password and password verification differs, please enter the same passwords.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EnterpriseProfileWidget</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EnterpriseUserProfileWidget</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password successfully changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password could not be changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a more secure password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password could not be changed, please check your input.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileDownloader</name>
    <message>
        <source>Invalid url.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected error, please contact support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download stalled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileMessageBase</name>
    <message>
        <source>File:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insufficient disk space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GeneralConfigurationWidget</name>
    <message>
        <source>Launch Velnor as a service (restart required)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Users will be able to see logon and admin screens,
useful for remote desktop usage.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asked at the end of a session, at most once a day. Turn this back on if you previously chose to stop being asked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation>Système</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Clair</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Sombre</translation>
    </message>
    <message>
        <source>Appearance:</source>
        <translation>Apparence :</translation>
    </message>
    <message>
        <source>Autostart Velnor</source>
        <translation>Démarrer Velnor automatiquement</translation>
    </message>
    <message>
        <source>Automatically install new updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically sign in</source>
        <translation>Se connecter automatiquement</translation>
    </message>
    <message>
        <source>Get notified when a user is online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get notified of new messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play sounds for invites and new messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play sounds for spotlight mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play music while I wait alone</source>
        <translation>Jouer de la musique pendant que j'attends seul</translation>
    </message>
    <message>
        <source>Always show the session toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter fullscreen automatically when joining a session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask me how my sessions went</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language (restart required):</source>
        <translation>Langue (redémarrage requis) :</translation>
    </message>
    <message>
        <source>Restart Velnor</source>
        <translation>Redémarrer Velnor</translation>
    </message>
    <message>
        <source>Velnor has to be restarted, do you really want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new language will be applied when Velnor restarts. Restart now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you find any issues with our translations, or would like us to support a new language, please reach out to us at %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HostSessionControlBar</name>
    <message>
        <source>Select what you want to share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get meeting link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically fade away drawings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase my drawing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase all drawings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable modifier keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw settings</source>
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
    <name>InteractionModeWidget</name>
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
        <source>Restrict interaction mode for the participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The participants cannot interact with your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set everybody (including you) to draw mode</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InvitationListItemWidget</name>
    <message>
        <source>Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel invite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy invite link to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Public URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InvitationListWidget</name>
    <message>
        <source>An invite link has been copied to your clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all invitations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you really want to remove all invitations?</source>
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
    <name>JoinMeetingRequestDialog</name>
    <message>
        <source>wants to join the meeting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JoinSessionDialog</name>
    <message>
        <source>is calling you...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JoinSessionRequestDialog</name>
    <message>
        <source>wants to join the session</source>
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
    <name>MeetingLinkDialog</name>
    <message>
        <source>Instant meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share the instant meeting link with anyone, they can join using the Velnor app or right from their web browser without any extra download.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy url into clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuWidget</name>
    <message>
        <source>An update is available</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>Show details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide details</source>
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
    <name>NCChatScrollArea</name>
    <message>
        <source>We respect your privacy. Messages and files you send are encrypted on your side, only you and the group can read them.</source>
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
    <name>NCFileMessage</name>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for upload validation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload rejected.</source>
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
    <name>NCSessionBarWidget</name>
    <message>
        <source>Connection interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please wait while Velnor is reconnecting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as System communication device</source>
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
    <name>NCSwapSessionDialog</name>
    <message>
        <source>Take the presenter role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select what you want to share. The current presenter will have to accept your demand and each user will join your session. Don’t worry, you will keep the control.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 wants to give you the presenter role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select what you want to share. Each current user will join your session. Don’t worry, you will keep the control.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take the presenter role </source>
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
        <source>Their camera is off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Their camera is on</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NativeSessionControlBar</name>
    <message>
        <source>Spectator mode enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swap the presenter role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take the presenter role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Ctrl+Alt+Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable modifier keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically fade away drawings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase my drawing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase all drawings</source>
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
    <message>
        <source>Show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change what is remotely shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As an administrator, you can switch the screen or the app that is shown to everyone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change what %1 remotely shares</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As an administrator, you can switch the screen or the app %1 shows to everyone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host&apos;s Velnor app is out of date. Let them know: once they update it, you can share your screen alongside theirs and get better performance overall.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can share too</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share your screen or an app with everyone in the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interact with the screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control it, draw on it or point at something, as far as the presenter allows.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adjust the video quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Favor a sharp picture or a smooth one, depending on your connection.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NetworkConfigurationWidget</name>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note: you need to restart Velnor when changing any of
these parameters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check this device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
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
    <name>NewsCard</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Useful?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Useful</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not useful</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>See all changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Got it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New in Velnor %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 new feature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 new features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thanks for your feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Live captions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>See what everyone says as captions, transcribed on each participant&apos;s computer. Any participant can show them to everyone. The transcript can be saved when the session ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Captions settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Follow the mouse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With several screens, share &quot;Any (follow the mouse)&quot;: the shared screen switches to the one your cursor is on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect AI agents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI apps such as Claude can now use Velnor for you: call your contacts, send messages, share and look at screens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect AI apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share several things at once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl-click in the share menu to share more screens, windows or portions beside the first. Each additional share opens in a separate window on the participants&apos; screens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Private apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark the apps you never want to show during sessions, even when you share your whole screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose apps</source>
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
    <name>PanelSelectorWidget</name>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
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
    <name>PrivateAppsConfigurationWidget</name>
    <message>
        <source>Exclude Velnor windows from capture:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note: you need to restart Velnor when enabling or disabling Velnor windows exclusion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden from participants:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants never see the windows of these apps while you share your screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No other app is open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose an app...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Masqué</translation>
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
    <name>RatingWidget</name>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How was your experience?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop us a message (optional)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vote for features and report issues on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Did something go wrong?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen sharing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your machine details and Velnor settings are attached so we can investigate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Great, glad it went well!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show less often</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Submit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What would have made it better?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rating report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while sending your report.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RejectedVersionTabWidget</name>
    <message>
        <source> Update required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stay on par with the new features we&apos;re bringing in, please update the app now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stay on par with the new features we&apos;re bringing in, update the app now. Please contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RemoteControlConfigurationWidget</name>
    <message>
        <source>Default interaction mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default interaction mode when you start a session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default user privileges:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default privileges a user has when joining you: spectator doesn&apos;t have any cursor, user is
default, moderator can kick users, administrator can change what is shared and interact with
logon and admin screens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display user name below cursor:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared clipboard:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allows copy and paste between the remote computer and yours, in both directions.
Modifiers of the machine you are acting on, Ctrl on Windows/Linux and Cmd on macOS, are expected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spotlight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw together</source>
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
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When moving cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RemoteDesktopConfigurationWidget</name>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Admin password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a password if you want Velnor to behave like remote desktop.
Using an admin password enables you to change what is shared from the client
and interact with logon and admin screens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a password if you want Velnor to behave like remote desktop and be&lt;br/&gt;permanently accessible from %1 or the app.&lt;br/&gt;Using an admin password enables you to change what is shared from the client&lt;br/&gt;and interact with logon and admin screens.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RemoteDesktopWidget</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the user&apos;s email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join a remote desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join a remote desktop (permanently accessible screen) with the user&apos;s email and a password they have set in the app preferences.</source>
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
        <source>Remote access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown email</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReportIssueWidget</name>
    <message>
        <source>Report an issue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Consider sharing it on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Describe the issue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please provide any information that can help the team to reproduce the issue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please fill all the fields to report your issue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thank you, your report has been successfully sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while sending your report.</source>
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
    <name>ScreenAreaSelectorWidget</name>
    <message>
        <source>Share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenHighlighter</name>
    <message>
        <source>Screen</source>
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
    <name>ScreenSharingConfigurationWidget</name>
    <message>
        <source>When sharing a screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When sharing a window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When sharing a portion of screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AV1 is the default and suits most computers.
On an older machine, VP9 or even VP8 may keep up better.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full resolution:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable full resolution to share scaled screens with all their pixels. This feature has a huge impact on performances so make sure connection and hardware of all participants can handle it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI apps:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let other participants&apos; AI apps see my shared screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let other participants&apos; AI apps ask me questions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let other participants&apos; AI apps read my captions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI apps that other participants connect to Velnor, such as Claude or ChatGPT, can read your shared screen only if you allow it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Framerate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display sharing area border:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferred video codec:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting a call from Slack will share your:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting a call from MSTeams will share your:</source>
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
    <name>SessionBarWaitingWidget</name>
    <message>
        <source>Waiting...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionBarWidget</name>
    <message>
        <source>Sharing with %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing with %1 users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for %1 users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The session is currently being recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop session recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1&apos;s screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose what you share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a screen, an area of it or a single app, and switch at any time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let your guests interact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose whether they can control your screen, draw on it or point at something, or only watch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as System communication device</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionChatFileMessage</name>
    <message>
        <source>Waiting for upload validation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload rejected.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionChatWidget</name>
    <message>
        <source>We respect your privacy. Messages and files you send are encrypted on your side, only you and the group can read them.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionControlBar</name>
    <message>
        <source>Unmute audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select an audio device or change audio processing options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep my voice level steady</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove background noise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold music</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play while I wait alone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide session hub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grid view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speaker view</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionRecordFinishedTabWidget</name>
    <message>
        <source>Session recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your session records have been saved in your documents folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionStartedWithMSTeamsWidget</name>
    <message>
        <source>You&apos;ve started a call from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the participants...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also invite people with</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or using your contact list</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionStartedWithSlackWidget</name>
    <message>
        <source>You&apos;ve started a call from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the participants...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also invite people with</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or using your contact list</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionTabWidget</name>
    <message>
        <source>Download %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validate upload %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for participants...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionTranscriptTabWidget</name>
    <message>
        <source>Session transcript</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lines transcribed during this session: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The transcript is saved in your transcripts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The transcript could not be saved.</source>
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
    <name>ShareMenu</name>
    <message>
        <source>Voice only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl-click to stop sharing it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl-click to share it as well</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The share switches to the screen your cursor stays on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portion of screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open an app to share it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to show or hide it for the rest of the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show this app below to share it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share portion of screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden from participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sends a much sharper picture, at the cost of more resources for you and more bandwidth for the viewers in HD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl-click to share several</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any (follow the mouse)</source>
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
    <name>ShortcutsConfigurationWidget</name>
    <message>
        <source>Invitations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>During a session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When sharing your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When viewing a shared screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore defaults</source>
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
</context>
<context>
    <name>SignInPages</name>
    <message>
        <source>Invalid email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check and enter your email again.</source>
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
</context>
<context>
    <name>SignUpWidget</name>
    <message>
        <source>Sign up</source>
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
    <name>SignalingServerDisconnectedWidget</name>
    <message>
        <source>Could not reach the server, trying to reconnect...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the problem persists, please check your Internet connection and/or restart the app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Support</source>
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
        <translation>Ouvrir Velnor</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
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
    <name>UpdateWidget</name>
    <message>
        <source>Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deprecated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update for Velnor is being downloaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update for Velnor is available.
Click here to start updating.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t update!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re on version %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New update available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re on version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor is up to date!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local version is newer than the remote version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The available version is %1. You&apos;re on %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No changelog available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version number error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while retrieving release information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while downloading installer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while launching the installer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update for Velnor is ready and will be installed for the next run.
Click here to install the update now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velnor has to be closed before starting the update.
After the update, Velnor will be automatically restarted.
Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking for any new update...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserListItemWidget</name>
    <message>
        <source>Newcomer</source>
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
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing their screen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserListWidget</name>
    <message>
        <source>has joined your session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>has quit your session</source>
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
<context>
    <name>WebcamConfigurationWidget</name>
    <message>
        <source>Add a background image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backgrounds: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image requirements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>- Minimum size : 360 x 360 px</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>- Maximum size : 4096 x 4096 px</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>- File format : jpeg, jpg, png, bmp, diff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No device selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.jpeg *.bmp *.diff)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
