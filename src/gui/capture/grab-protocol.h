#pragma once

// The records of a grabber pipe, between velnor-core (which asks for frames) and velnor-gui
// (which writes them into the frame segment the core created). Every message is framed by the
// pipe layer; every field is 32-bit little-endian.
//
//   request           {code}: kGrabRequestFrame, kGrabRequestSize or kGrabRequestStop; bytes
//                     past the first four are ignored; other codes get no reply.
//   frame reply (28)  {1, ok, fourcc, width, height, nothing shared, source unavailable}
//   size reply (16)   {3, ok, width, height}
//
// Header only: the core stand-in and the benchmarks use it without the capture library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr int32_t kGrabRequestFrame = 0;
inline constexpr int32_t kGrabReplyFrame = 1;
inline constexpr int32_t kGrabRequestSize = 2;
inline constexpr int32_t kGrabReplySize = 3;
inline constexpr int32_t kGrabRequestStop = 4;

inline constexpr size_t kGrabRequestBytes = 4;
// Largest request the grabber pipe reads: a code with room to spare for bytes that are ignored.
inline constexpr int32_t kGrabRequestMaximumBytes = 64;
inline constexpr size_t kGrabFrameReplyBytes = 28;
inline constexpr size_t kGrabSizeReplyBytes = 16;

// 7680 x 4320 pixels at 4 bytes: an 8K frame.
inline constexpr uint32_t kFrameSegmentSize = 7680u * 4320u * 4u;
// FourCC of the frames written: bytes blue, green, red, alpha ("ARGB" as libyuv names it),
// rows top to bottom, width * 4 bytes each, from offset 0 of the segment.
inline constexpr uint32_t kFourccArgb = 0x42475241;

namespace grabwire {

inline void Put(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t Get(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace grabwire

inline std::array<uint8_t, kGrabRequestBytes> EncodeGrabRequest(int32_t code) {
  std::array<uint8_t, kGrabRequestBytes> body{};
  grabwire::Put(body.data(), static_cast<uint32_t>(code));
  return body;
}

// The request code; nothing for a body shorter than four bytes.
inline std::optional<int32_t> DecodeGrabRequest(const uint8_t* body, size_t length) {
  if (body == nullptr || length < kGrabRequestBytes) return std::nullopt;
  return static_cast<int32_t>(grabwire::Get(body));
}

struct GrabFrameReply {
  int32_t ok = 0;
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t nothingShared = 0;
  int32_t sourceUnavailable = 0;

  std::array<uint8_t, kGrabFrameReplyBytes> Encode() const {
    std::array<uint8_t, kGrabFrameReplyBytes> body{};
    grabwire::Put(body.data(), kGrabReplyFrame);
    grabwire::Put(body.data() + 4, static_cast<uint32_t>(ok));
    grabwire::Put(body.data() + 8, fourcc);
    grabwire::Put(body.data() + 12, static_cast<uint32_t>(width));
    grabwire::Put(body.data() + 16, static_cast<uint32_t>(height));
    grabwire::Put(body.data() + 20, static_cast<uint32_t>(nothingShared));
    grabwire::Put(body.data() + 24, static_cast<uint32_t>(sourceUnavailable));
    return body;
  }
  // Nothing unless the body is exactly a frame reply.
  static std::optional<GrabFrameReply> Decode(const uint8_t* body, size_t length) {
    if (body == nullptr || length != kGrabFrameReplyBytes ||
        grabwire::Get(body) != static_cast<uint32_t>(kGrabReplyFrame)) {
      return std::nullopt;
    }
    GrabFrameReply reply;
    reply.ok = static_cast<int32_t>(grabwire::Get(body + 4));
    reply.fourcc = grabwire::Get(body + 8);
    reply.width = static_cast<int32_t>(grabwire::Get(body + 12));
    reply.height = static_cast<int32_t>(grabwire::Get(body + 16));
    reply.nothingShared = static_cast<int32_t>(grabwire::Get(body + 20));
    reply.sourceUnavailable = static_cast<int32_t>(grabwire::Get(body + 24));
    return reply;
  }
};

struct GrabSizeReply {
  int32_t ok = 0;
  int32_t width = 0;
  int32_t height = 0;

  std::array<uint8_t, kGrabSizeReplyBytes> Encode() const {
    std::array<uint8_t, kGrabSizeReplyBytes> body{};
    grabwire::Put(body.data(), kGrabReplySize);
    grabwire::Put(body.data() + 4, static_cast<uint32_t>(ok));
    grabwire::Put(body.data() + 8, static_cast<uint32_t>(width));
    grabwire::Put(body.data() + 12, static_cast<uint32_t>(height));
    return body;
  }
  static std::optional<GrabSizeReply> Decode(const uint8_t* body, size_t length) {
    if (body == nullptr || length != kGrabSizeReplyBytes ||
        grabwire::Get(body) != static_cast<uint32_t>(kGrabReplySize)) {
      return std::nullopt;
    }
    GrabSizeReply reply;
    reply.ok = static_cast<int32_t>(grabwire::Get(body + 4));
    reply.width = static_cast<int32_t>(grabwire::Get(body + 8));
    reply.height = static_cast<int32_t>(grabwire::Get(body + 12));
    return reply;
  }
};
