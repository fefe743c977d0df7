#pragma once

// Names and addresses of the event bus's session protocol; they must match the server's.

// Where the unsealed session request goes.
inline constexpr char kSessionRequestAddress[] = "velnor.session.request";
// The "address" of every sealed frame the client writes.
inline constexpr char kSealedFrameAddress[] = "velnor.session.sealed";
// The "address" of session actions (registrations once the session is established).
inline constexpr char kSessionServiceAddress[] = "velnor.session.service";
// The "action" header of session actions.
inline constexpr char kRegisterAction[] = "subscribe";
inline constexpr char kUnregisterAction[] = "unsubscribe";
// Member of the answer's body holding the server's signed key {"key", "signature"}.
inline constexpr char kAnswerMember[] = "session";
// Member of an incoming body that marks it as sealed and holds the sealed object {"n", "d"}.
inline constexpr char kSealedMember[] = "sealed";
// Header of an opened frame that carries its real address.
inline constexpr char kAddressHeader[] = "x-velnor-address";
// Signature prefix, HKDF salt and AEAD associated data.
inline constexpr char kSessionLabel[] = "velnor-bus-session-v1";
// The server's Ed25519 verification key as standard base64 of its 32 bytes. The owner of a bus
// may give another one in VertxBusOptions.
inline constexpr char kDefaultServerVerificationKey[] =
    "dRl7o0oFAXKGNAMaaCDspwtBrauhnE4FfCy2UhbGAVM=";
