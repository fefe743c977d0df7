<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>ApplicationIPCServer</name>
    <message>
        <source>You already host a session</source>
        <translation>Stai già ospitando una sessione</translation>
    </message>
    <message>
        <source>End the session you host in your browser, then try again.</source>
        <translation>Termina la sessione che ospiti nel browser, poi riprova.</translation>
    </message>
</context>
<context>
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Nascosto</translation>
    </message>
</context>
<context>
    <name>TrayApplication</name>
    <message>
        <source>Open Velnor</source>
        <translation>Apri Velnor</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Esci</translation>
    </message>
</context>
</TS>
