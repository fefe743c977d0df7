#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

// A pipe connection is a Unix stream socket at <runtime dir>/NAME.
using PipeHandle = int;
constexpr PipeHandle kInvalidPipeHandle = -1;

// Frames: a 32-bit little-endian signed length, then the body. A JSON body is the compact text
// followed by one NUL that the length counts. A frame leaves in one sendmsg: on a stream socket
// the peer sees the same bytes however the writer cuts them, and each call is a wake-up of the
// reader.
constexpr std::size_t kPipeWritePiece = 65536;

// Compact JSON text, as every pipe message is written. Empty when the value cannot be written.
std::string WriteCompactJson(const Json::Value& value);
// Parses a JSON body up to its first NUL (the whole body when it has none).
bool ParseJsonBody(const uint8_t* body, std::size_t length, Json::Value* value);

// Frame transfer on a connected socket, shared by both ends of a pipe.
enum class PipeReadResult {
  kOk,
  kFailed,    // closed, failed, or a length below 1
  kTooLong,   // above the reader's maximum; the body was not read
  kNoMemory,  // the announced length could not be allocated; the body was not read
};
// Reads one frame. `maximum` 0 means no limit. On kOk *buffer (new[]) and *length hold the
// body; otherwise they are null and 0. `announced` receives the length field when it was read.
PipeReadResult ReadPipeFrame(PipeHandle pipe, int32_t maximum, uint8_t** buffer, int32_t* length,
                             int32_t* announced = nullptr);
// A connection's read buffer, kept from message to message: a frame-sized body lands in memory
// that is already there instead of fresh pages faulted in one by one.
class PipeReadBuffer {
 public:
  // At least `size` bytes; null (the old contents gone) when they cannot be allocated.
  uint8_t* Reserve(std::size_t size);
  const uint8_t* Data() const { return bytes_.get(); }
  std::size_t Capacity() const { return capacity_; }
  // Gives back memory above `keep` bytes (after an unusually large message).
  void Trim(std::size_t keep);

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};
// What a JSON reader keeps of its buffer between messages.
constexpr std::size_t kKeptJsonBuffer = 1u << 20;
// ReadPipeFrame into `buffer`: on kOk the body is buffer->Data(), valid until its next use.
PipeReadResult ReadPipeFrameInto(PipeHandle pipe, int32_t maximum, PipeReadBuffer* buffer,
                                 int32_t* length, int32_t* announced = nullptr);

// Reads the frames of one connection through a staging buffer, so that a frame that has
// arrived whole, length and body, takes one recv. Staged bytes belong to the frames that
// follow: once a connection is read through a reader, every read of it must be.
class PipeFrameReader {
 public:
  // As ReadPipeFrameInto. With `idleWaits`, a read time-out (SO_RCVTIMEO) before the first byte
  // of the frame is only an idle connection and the wait goes on; once a frame has begun it
  // fails the read.
  PipeReadResult ReadInto(PipeHandle pipe, int32_t maximum, PipeReadBuffer* buffer,
                          int32_t* length, int32_t* announced = nullptr, bool idleWaits = false);
  // As ReadPipeFrame: the caller owns *buffer (new[]).
  PipeReadResult Read(PipeHandle pipe, int32_t maximum, uint8_t** buffer, int32_t* length,
                      int32_t* announced = nullptr);
  // Bytes of a later frame already taken from the socket (a poll of it would not see them).
  bool HasStaged() const { return end_ > begin_; }
  // For a new connection.
  void Reset() { begin_ = end_ = 0; }

 private:
  template <typename Place>
  PipeReadResult ReadFrame(PipeHandle pipe, int32_t maximum, int32_t* announced, bool idleWaits,
                           int32_t* size, Place place);
  std::unique_ptr<uint8_t[]> stage_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes the length and `count` body bytes as one frame; count may be 0.
bool WritePipeFrame(PipeHandle pipe, const void* bytes, int32_t count);
// A JSON message: the compact text and its NUL.
bool WritePipeJsonFrame(PipeHandle pipe, const Json::Value& value);
