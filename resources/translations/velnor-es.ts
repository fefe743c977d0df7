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
    <name>PrivateWindowBadge</name>
    <message>
        <source>Hidden</source>
        <translation>Oculto</translation>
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
    <name>TrayApplication</name>
    <message>
        <source>Open Velnor</source>
        <translation>Abrir Velnor</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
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
</TS>
