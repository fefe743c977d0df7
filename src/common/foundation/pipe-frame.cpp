#include "common/foundation/pipe-frame.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include <json/writer.h>

#include "common/foundation/json-checked.h"

namespace {

constexpr std::size_t kLengthSize = 4;

// Sends the frame made of `header` and `body` (`total` bytes in all) in one sendmsg. A frame is
// one logical write: a send cut short by a signal or a time-out is continued, or the stream
// would lose its framing.
bool SendFrame(int fd, const uint8_t* header, const uint8_t* body, std::size_t total) {
  std::size_t from = 0;
  while (from < total) {
    iovec iov[2];
    int count = 0;
    if (from < kLengthSize) {
      iov[count++] = {const_cast<uint8_t*>(header + from), kLengthSize - from};
      if (total > kLengthSize) iov[count++] = {const_cast<uint8_t*>(body), total - kLengthSize};
    } else {
      iov[count++] = {const_cast<uint8_t*>(body + (from - kLengthSize)), total - from};
    }
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = count;
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    from += static_cast<std::size_t>(sent);
  }
  return true;
}

// A frame-sized body lands in fresh memory; faulting it in 2 MiB pages instead of 4 KiB ones
// is most of the cost of reading it. Only advice: the buffer stays an ordinary new[] block.
void AdviseHugePages(uint8_t* body, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  if (size < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(body);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool ReceiveAll(int fd, uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = recv(fd, into + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Appends what a stream writes to a string: the JSON text is written once, straight behind the
// frame's length field.
class AppendBuffer : public std::streambuf {
 public:
  explicit AppendBuffer(std::string* text) : text_(text) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text_->push_back(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text_->append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::string* text_;
};

Json::StreamWriter& CompactWriter() {
  thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "";
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  return *writer;
}

// Appends the compact text of `value` to `out`; false when it cannot be written.
bool AppendCompactJson(const Json::Value& value, std::string* out) {
  try {
    AppendBuffer buffer(out);
    std::ostream stream(&buffer);
    CompactWriter().write(value, &stream);
    return static_cast<bool>(stream);
  } catch (...) {
    return false;
  }
}

}  // namespace

uint8_t* PipeReadBuffer::Reserve(std::size_t size) {
  if (size <= capacity_) return bytes_.get();
  bytes_.reset();
  capacity_ = 0;
  uint8_t* fresh = new (std::nothrow) uint8_t[size];
  if (!fresh) return nullptr;
  AdviseHugePages(fresh, size);
  bytes_.reset(fresh);
  capacity_ = size;
  return fresh;
}

void PipeReadBuffer::Trim(std::size_t keep) {
  if (capacity_ <= keep) return;
  bytes_.reset();
  capacity_ = 0;
}

std::string WriteCompactJson(const Json::Value& value) {
  std::string text;
  if (!AppendCompactJson(value, &text)) return {};
  return text;
}

bool ParseJsonBody(const uint8_t* body, std::size_t length, Json::Value* value) {
  if (!value || (!body && length > 0)) return false;
  const char* begin = reinterpret_cast<const char*>(body);
  const void* nul = length ? std::memchr(begin, '\0', length) : nullptr;
  const char* end = nul ? static_cast<const char*>(nul) : begin + length;
  return ParseJsonText(std::string_view(begin, static_cast<std::size_t>(end - begin)), value);
}

namespace {

int32_t DecodeLength(const uint8_t* field) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
      static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24);
}

// Checks an announced length; kOk, or why the frame is refused.
PipeReadResult CheckLength(int32_t size, int32_t maximum) {
  if (size <= 0) return PipeReadResult::kFailed;
  if (maximum > 0 && size > maximum) return PipeReadResult::kTooLong;
  return PipeReadResult::kOk;
}

// The length field of the next frame, checked; kOk with *size set, or why not.
PipeReadResult ReadLength(PipeHandle pipe, int32_t maximum, int32_t* size, int32_t* announced) {
  uint8_t field[kLengthSize];
  if (!ReceiveAll(pipe, field, kLengthSize)) return PipeReadResult::kFailed;
  *size = DecodeLength(field);
  if (announced) *announced = *size;
  return CheckLength(*size, maximum);
}

}  // namespace

PipeReadResult ReadPipeFrameInto(PipeHandle pipe, int32_t maximum, PipeReadBuffer* buffer,
                                 int32_t* length, int32_t* announced) {
  *length = 0;
  int32_t size = 0;
  const PipeReadResult header = ReadLength(pipe, maximum, &size, announced);
  if (header != PipeReadResult::kOk) return header;
  uint8_t* body = buffer->Reserve(static_cast<std::size_t>(size));
  if (!body) return PipeReadResult::kNoMemory;
  if (!ReceiveAll(pipe, body, static_cast<std::size_t>(size))) return PipeReadResult::kFailed;
  *length = size;
  return PipeReadResult::kOk;
}

PipeReadResult ReadPipeFrame(PipeHandle pipe, int32_t maximum, uint8_t** buffer, int32_t* length,
                             int32_t* announced) {
  *buffer = nullptr;
  *length = 0;
  int32_t size = 0;
  const PipeReadResult header = ReadLength(pipe, maximum, &size, announced);
  if (header != PipeReadResult::kOk) return header;
  uint8_t* body = new (std::nothrow) uint8_t[static_cast<std::size_t>(size)];
  if (!body) return PipeReadResult::kNoMemory;
  AdviseHugePages(body, static_cast<std::size_t>(size));
  if (!ReceiveAll(pipe, body, static_cast<std::size_t>(size))) {
    delete[] body;
    return PipeReadResult::kFailed;
  }
  *buffer = body;
  *length = size;
  return PipeReadResult::kOk;
}

bool WritePipeFrame(PipeHandle pipe, const void* bytes, int32_t count) {
  if (count < 0) return false;
  const uint32_t size = static_cast<uint32_t>(count);
  const uint8_t header[kLengthSize] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                       static_cast<uint8_t>(size >> 16),
                                       static_cast<uint8_t>(size >> 24)};
  const auto* body = static_cast<const uint8_t*>(bytes);
  return SendFrame(pipe, header, body, kLengthSize + size);
}

bool WritePipeJsonFrame(PipeHandle pipe, const Json::Value& value) {
  // One buffer per thread for the whole frame: the length field, the text, its NUL.
  thread_local std::string frame;
  frame.assign(kLengthSize, '\0');
  if (!AppendCompactJson(value, &frame)) return false;
  frame.push_back('\0');
  const std::size_t body = frame.size() - kLengthSize;
  // The length field cannot announce a text of 2 GiB or more; an empty text is no message.
  bool ok = body > 1 && body <= static_cast<std::size_t>(INT32_MAX);
  if (ok) {
    const auto size = static_cast<uint32_t>(body);
    for (std::size_t i = 0; i < kLengthSize; ++i) frame[i] = static_cast<char>(size >> (8 * i));
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    ok = SendFrame(pipe, bytes, bytes + kLengthSize, frame.size());
  }
  // A rare huge message does not stay with the thread.
  if (frame.capacity() > (1u << 20)) std::string().swap(frame);
  return ok;
}

template <typename Place>
PipeReadResult PipeFrameReader::ReadFrame(PipeHandle pipe, int32_t maximum, int32_t* announced,
                                          bool idleWaits, int32_t* size, Place place) {
  // As large as a piece of the peer's writes: a frame that small comes in one recv.
  constexpr std::size_t kStageSize = kPipeWritePiece;
  if (!stage_) {
    stage_.reset(new (std::nothrow) uint8_t[kStageSize]);
    if (!stage_) return PipeReadResult::kNoMemory;
  }
  while (end_ - begin_ < kLengthSize) {
    if (begin_ > 0) {
      std::memmove(stage_.get(), stage_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const ssize_t got = recv(pipe, stage_.get() + end_, kStageSize - end_, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && idleWaits && end_ == 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return PipeReadResult::kFailed;
    end_ += static_cast<std::size_t>(got);
  }
  *size = DecodeLength(stage_.get() + begin_);
  begin_ += kLengthSize;
  if (announced) *announced = *size;
  const PipeReadResult checked = CheckLength(*size, maximum);
  if (checked != PipeReadResult::kOk) return checked;
  const auto wanted = static_cast<std::size_t>(*size);
  uint8_t* body = place(wanted);
  if (!body) return PipeReadResult::kNoMemory;
  const std::size_t staged = std::min(wanted, end_ - begin_);
  std::memcpy(body, stage_.get() + begin_, staged);
  begin_ += staged;
  if (begin_ == end_) begin_ = end_ = 0;
  // The rest of a large body goes straight where it belongs.
  if (!ReceiveAll(pipe, body + staged, wanted - staged)) return PipeReadResult::kFailed;
  return PipeReadResult::kOk;
}

PipeReadResult PipeFrameReader::ReadInto(PipeHandle pipe, int32_t maximum, PipeReadBuffer* buffer,
                                         int32_t* length, int32_t* announced, bool idleWaits) {
  *length = 0;
  int32_t size = 0;
  const PipeReadResult result =
      ReadFrame(pipe, maximum, announced, idleWaits, &size,
                [buffer](std::size_t wanted) { return buffer->Reserve(wanted); });
  if (result == PipeReadResult::kOk) *length = size;
  return result;
}

PipeReadResult PipeFrameReader::Read(PipeHandle pipe, int32_t maximum, uint8_t** buffer,
                                     int32_t* length, int32_t* announced) {
  *buffer = nullptr;
  *length = 0;
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> body;
  const PipeReadResult result =
      ReadFrame(pipe, maximum, announced, false, &size, [&body](std::size_t wanted) {
        body.reset(new (std::nothrow) uint8_t[wanted]);
        if (body) AdviseHugePages(body.get(), wanted);
        return body.get();
      });
  if (result != PipeReadResult::kOk) return result;
  *buffer = body.release();
  *length = size;
  return PipeReadResult::kOk;
}
