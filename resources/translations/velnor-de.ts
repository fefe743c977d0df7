<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Verborgen</translation>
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
</context>
</TS>
