<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>ApplicationIPCServer</name>
    <message>
        <source>You already host a session</source>
        <translation>Ya estás organizando una sesión</translation>
    </message>
    <message>
        <source>End the session you host in your browser, then try again.</source>
        <translation>Finaliza la sesión que organizas en el navegador y vuelve a intentarlo.</translation>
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
        <translation>Salir</translation>
    </message>
</context>
</TS>
