<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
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
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Oculto</translation>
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
</context>
</TS>
