<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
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
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Masqué</translation>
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
</context>
</TS>
