// The X11 clipboard through QClipboard, read and written by xclip on a display of the test's own.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "clipboard-test-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/clipboard/clipboard-formats.h"
#include "gui/clipboard/clipboard-manager-linux.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"

namespace {

// Owns CLIPBOARD with three targets of its own until it is ended.
VELNOR_CHILD(clipboard_owner) {
  int argc = 1;
  char name[] = "clipboard_owner";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  auto* data = new QMimeData;
  data->setData("text/html", "<b>two</b>");
  data->setData("application/x-velnor-three", QByteArray("3\0three", 7));
  data->setData("application/x-velnor-one", "one");
  QGuiApplication::clipboard()->setMimeData(data);
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

// Owns CLIPBOARD and never answers a request.
VELNOR_CHILD(silent_owner) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_set_selection_owner(c, window, testsupport::Intern(c, "CLIPBOARD"), XCB_CURRENT_TIME);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("ready\n");
  std::fflush(stdout);
  pause();
  return 0;
}

// Owns CLIPBOARD and answers a request for text with a transfer in pieces that never ends: a
// byte each time the requestor takes the last one.
VELNOR_CHILD(endless_owner) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const xcb_atom_t clipboard = testsupport::Intern(c, "CLIPBOARD");
  const xcb_atom_t incr = testsupport::Intern(c, "INCR");
  const xcb_atom_t utf8 = testsupport::Intern(c, "UTF8_STRING");
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("ready\n");
  std::fflush(stdout);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
      const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
      const uint32_t size = 1u << 20;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr,
                          32, 1, &size);
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = request->property;
      xcb_send_event(c, 0, request->requestor, 0, reinterpret_cast<const char*>(&notify));
    } else if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (change->state == XCB_PROPERTY_DELETE) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, change->window, change->atom, utf8, 8, 1,
                            "x");
      }
    }
    free(event);
    xcb_flush(c);
  }
  return 0;
}

// What the manager logs when the owner does not finish its answer in time.
constexpr char kOpenTimeoutLine[] =
    "ClipboardManagerLinux: data changed, could not open clipboard, error timeout";

class ClipboardX11Test : public cliptest::X11ClipboardTest {
 protected:
  // The owner child `name` once it owns CLIPBOARD (null, with a failure, otherwise); it ends
  // with the test unless the case ends it sooner.
  testsupport::ChildProcess* StartOwnerChild(const std::string& name) {
    owners_.emplace_back(std::make_unique<testsupport::ChildProcess>());
    testsupport::SpawnOptions options = display_.ChildOptions();
    options.stdoutPath = testsupport::Dirs().root + "/" + name;
    if (!owners_.back()->StartChild(name, {}, options)) {
      ADD_FAILURE() << name << " did not start";
      return nullptr;
    }
    if (!testsupport::ProcessEventsUntil(
            [&] { return testsupport::ReadFile(options.stdoutPath) == "ready\n"; })) {
      ADD_FAILURE() << name << " did not take the clipboard";
      return nullptr;
    }
    return owners_.back().get();
  }

  // As a viewer: the content of the copy just announced, asked for in one chunk, and the
  // transfer ended so that the next copy starts one of its own.
  QByteArray SentContent() {
    if (sent_.empty() || sent_.back()["type"] != "init") return {};
    QByteArray content;
    QMetaObject::Connection taking = QObject::connect(
        &manager_, &ClipboardManager::OutMessageBinarySignal,
        [&](const QByteArray& frame) { content = frame.mid(74); });
    Json::Value request(Json::objectValue);
    request["type"] = "clipboard";
    request["data"]["type"] = "request_data";
    request["data"]["offset"] = 0;
    request["data"]["chunk_size"] = std::max<Json::UInt64>(4096, sent_.back()["data_size"].asUInt64());
    manager_.InMessage(request);
    QObject::disconnect(taking);
    Json::Value end(Json::objectValue);
    end["type"] = "clipboard";
    end["data"]["type"] = "end";
    manager_.InMessage(end);
    return content;
  }

  static Json::Value Description(const std::string& type, uint64_t size,
                                 const Json::Value& meta = Json::Value()) {
    Json::Value d(Json::objectValue);
    d["data_type"] = type;
    d["data_size"] = static_cast<Json::UInt64>(size);
    d["meta_data"] = meta;
    return d;
  }
};

TEST_F(ClipboardX11Test, WrittenTextIsReadByOthersWithUnixLineEnds) {
  struct Case {
    const char* type;
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"CF_UNICODETEXT", std::string("a\0\r\0\n\0b\0\0\0", 10), "a\nb"},
      {"CF_TEXT", std::string("caf\xe9\r\nend\0", 9), "caf\xc3\xa9\nend"},
      {"NSPasteboardTypeString", std::string("a\rb\r\nc\n"), "a\nb\nc\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(manager_.SetClipboardData(Description(c.type, c.bytes.size()),
                                          reinterpret_cast<const uint8_t*>(c.bytes.data())));
    EXPECT_EQ(Xclip({"-o"}), c.expected) << c.type;
  }
  // A type without a writer leaves the clipboard as it was.
  testsupport::LogCapture log;
  EXPECT_FALSE(manager_.SetClipboardData(Description("public.rtf", 1),
                                         reinterpret_cast<const uint8_t*>("x")));
  EXPECT_TRUE(log.Has("ClipboardManagerLinux: could not set data in clipboard, unknown type "
                      "public.rtf"));
  EXPECT_EQ(Xclip({"-o"}), "a\nb\nc\n");
}

TEST_F(ClipboardX11Test, WrittenImagesAreReadAsPng) {
  QImage image(3, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgb(40 * x, 100 * y, 7));
  }
  const clipboardformats::DibContent dib = clipboardformats::DibFromImage(image);
  ASSERT_TRUE(manager_.SetClipboardData(Description("CF_DIB", dib.rows.size(), dib.bitmap),
                                        reinterpret_cast<const uint8_t*>(dib.rows.constData())));
  QImage read = QImage::fromData(QByteArray::fromStdString(Xclip({"-o", "-t", "image/png"})));
  EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), image);

  // A Mac image: raw top-down rows of 2 x 2 pixels.
  QImage mac(2, 2, QImage::Format_ARGB32);
  mac.fill(qRgb(1, 2, 3));
  mac.setPixel(1, 1, qRgb(200, 100, 50));
  Json::Value meta(Json::objectValue);
  meta["size"]["width"] = 2;
  meta["size"]["height"] = 2;
  meta["bytesPerLine"] = 8;
  meta["format"] = static_cast<int>(QImage::Format_ARGB32);
  ASSERT_TRUE(manager_.SetClipboardData(Description("NSPasteboardTypeTIFF", 16, meta),
                                        mac.constBits()));
  read = QImage::fromData(QByteArray::fromStdString(Xclip({"-o", "-t", "image/png"})));
  EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), mac.convertToFormat(QImage::Format_RGB32));

  // Rows that the bytes do not hold are refused.
  testsupport::LogCapture log;
  EXPECT_FALSE(manager_.SetClipboardData(Description("NSPasteboardTypeTIFF", 15, meta),
                                         mac.constBits()));
  EXPECT_FALSE(manager_.SetClipboardData(Description("CF_DIB", 23, dib.bitmap),
                                         reinterpret_cast<const uint8_t*>(dib.rows.constData())));
  EXPECT_TRUE(log.HasContaining("rows exceed the bytes"));
}

TEST_F(ClipboardX11Test, AChangeByAnotherProgramIsReadOnceOursAreNot) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  // Our own write is not taken for a change.
  ASSERT_TRUE(manager_.SetClipboardData(Description("CF_TEXT", 4),
                                        reinterpret_cast<const uint8_t*>("our")));
  XclipOwns("x\ny", "UTF8_STRING", "text/plain");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent_.empty(); }));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["type"], "init");
  EXPECT_EQ(sent_[0]["data_type"], "CF_UNICODETEXT");
  EXPECT_EQ(sent_[0]["data_size"].asUInt64(), 10u);  // x CR LF y and a zero, two bytes each

  // A PNG goes as 32-bit rows.
  sent_.clear();
  manager_.InMessage(Json::Value());  // nothing
  Json::Value end(Json::objectValue);
  end["type"] = "clipboard";
  end["data"]["type"] = "end";
  manager_.InMessage(end);
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(qRgb(9, 8, 7));
  const std::string png = testsupport::Dirs().root + "/3x2.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png)));
  XclipOwns(testsupport::ReadFile(png), "image/png", "image/png");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(sent_[0]["data_type"], "CF_DIB");
  EXPECT_EQ(sent_[0]["data_size"].asUInt64(), 24u);
  EXPECT_EQ(sent_[0]["meta_data"]["bmiHeader"]["biWidth"].asInt(), 3);
  EXPECT_EQ(sent_[0]["meta_data"]["bmiHeader"]["biBitCount"].asInt(), 32);
}

// Another program's text, small or large enough for an INCR transfer, UTF-8 or Latin-1 only,
// goes whole as UTF-16 with CR LF.
TEST_F(ClipboardX11Test, AnotherProgramsTextGoesWhole) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  std::string large;
  while (large.size() < 3000000) large += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\nline\rend\n";
  struct Case {
    std::string bytes;
    const char* target;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"x\ny", "UTF8_STRING", "x\ny"},
      {large, "UTF8_STRING", QString::fromStdString(large)},
      {"caf\xe9\nlatin", "STRING", QString::fromLatin1("caf\xe9\nlatin")},
      {std::string("last nul\0", 9), "UTF8_STRING", "last nul"},
  };
  for (const Case& c : cases) {
    sent_.clear();
    XclipOwns(c.bytes, c.target, "text/plain");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent_.empty(); })) << c.target;
    ASSERT_EQ(sent_.back()["data_type"], "CF_UNICODETEXT");
    const QByteArray expected = clipboardformats::UnicodeTextFromString(c.expected);
    EXPECT_EQ(sent_.back()["data_size"].asUInt64(), static_cast<uint64_t>(expected.size()));
    EXPECT_TRUE(SentContent() == expected) << c.target << " " << c.bytes.size();
  }
}

// As host, another program's text goes into the core's segment as UTF-16 with CR LF and its
// zero (a letter, a surrogate pair, a text in pieces); the copy kept for the send again after the
// core's cancellation is the same.
TEST_F(ClipboardX11Test, AnotherProgramsTextReachesTheSegmentAndIsSentAgainAfterACancel) {
  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kClipboardSegment, 10000000, false, false));
  const auto* view = static_cast<const uint8_t*>(segment.Map());
  ASSERT_TRUE(view);
  testsupport::RecordingPipe core(kClipboardCorePipe);
  core.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
  core.SetReply("get_current_clipboard", testsupport::StatusReply("no_clipboard"));
  core.Serve();
  ASSERT_TRUE(manager_.Init());
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_host", 1);
  manager_.SetMasterSessionToken("P");
  std::string large;
  while (large.size() < 3000000)
    large += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\nline\rend\n";
  const auto segmentHolds = [&](const QByteArray& expected) {
    const Json::Value data = core.OfType("send_clipboard_data").at(0)["data"];
    EXPECT_EQ(data["data_type"], "CF_UNICODETEXT");
    EXPECT_EQ(data["data_size"].asUInt64(), static_cast<uint64_t>(expected.size()));
    return std::memcmp(view, expected.constData(), static_cast<size_t>(expected.size())) == 0;
  };
  for (const std::string& text : {std::string("x"), std::string("\xf0\x9f\x98\x80\n"), large}) {
    core.Clear();
    XclipOwns(text, "UTF8_STRING", "text/plain");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
      return !core.OfType("send_clipboard_data").empty();
    })) << text.size();
    const QByteArray expected =
        clipboardformats::UnicodeTextFromString(QString::fromStdString(text));
    EXPECT_TRUE(segmentHolds(expected)) << text.size();
  }
  // Locked: the core cancels, uses the segment meanwhile, and asks for the copy again.
  core.Clear();
  core.SetReply("send_clipboard_data", testsupport::StatusReply("is_locked"));
  const std::string last = large + "\xe2\x82\xac";
  XclipOwns(last, "UTF8_STRING", "text/plain");
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return !core.OfType("cancel_host_to_native_client").empty(); }));
  std::memset(segment.Map(), 0, 10000000);
  core.Clear();
  core.SetReply("send_clipboard_data", testsupport::StatusReply("ok"));
  Json::Value end(Json::objectValue);
  end["type"] = "end_cancel_host_to_native_client";
  Json::Value reply;
  SendPipeRequest(kClipboardGuiPipe, end, &reply, {.retry = false});
  ASSERT_TRUE(
      testsupport::ProcessEventsUntil([&] { return !core.OfType("send_clipboard_data").empty(); }));
  EXPECT_TRUE(segmentHolds(clipboardformats::UnicodeTextFromString(QString::fromStdString(last))));
  manager_.Release();
}

// The text is asked for once per change: an owner that serves one request only still has its
// text sent and saved.
TEST_F(ClipboardX11Test, ACopysTextIsReadOnceForTheSendAndTheSave) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  testsupport::LogCapture log;
  // Not waited for through Qt: our read of the change may be the one request it serves.
  XclipOwns("once\n", "UTF8_STRING", "", {"-loops", "1"});
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(SentContent(), QByteArray("o\0n\0c\0e\0\r\0\n\0\0\0", 14));
  EXPECT_TRUE(log.HasContaining("(format, name, size): [0, text/plain, 5]") ||
              log.HasContaining("(format, name, size): [1, text/plain, 5]"));
  EXPECT_FALSE(log.HasContaining("could not retrieve size of format"));
}

// A large picture offered as image/png only: the question for text gets the picture, which is
// read to its end so that the owner goes on serving, and the picture is sent.
TEST_F(ClipboardX11Test, ALargePictureAnsweringForTextIsStillSent) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  QImage noise(800, 800, QImage::Format_RGB32);
  uint32_t state = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = (state = state * 1664525u + 1013904223u);
  }
  const std::string png = testsupport::Dirs().root + "/noise.png";
  ASSERT_TRUE(noise.save(QString::fromStdString(png)));
  ASSERT_GT(testsupport::ReadFile(png).size(), 1100000u);  // above xclip's INCR threshold
  XclipOwns(testsupport::ReadFile(png), "image/png", "image/png");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(sent_.back()["data_type"], "CF_DIB");
  EXPECT_EQ(sent_.back()["data_size"].asUInt64(), 800u * 800u * 4u);
}

// An owner that never answers costs one wait: the change is logged and nothing is sent.
TEST_F(ClipboardX11Test, AChangeToAnOwnerThatDoesNotAnswerSendsNothing) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  testsupport::LogCapture log;
  ASSERT_NE(StartOwnerChild("silent_owner"), nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return log.Has(kOpenTimeoutLine); }));
  EXPECT_TRUE(sent_.empty());
}

// An owner whose pieces never end is left after a bounded number of them: the copy is logged
// as not read and nothing is sent.
TEST_F(ClipboardX11Test, AnOwnerWhosePiecesNeverEndIsLeft) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  testsupport::LogCapture log;
  ASSERT_NE(StartOwnerChild("endless_owner"), nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return log.Has(kOpenTimeoutLine); }));
  EXPECT_TRUE(log.Has("ClipboardTextReaderLinux: a transfer in pieces that does not end, given up"));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ClipboardX11Test, TheLocalClipboardComesBackTargetByTarget) {
  testsupport::ChildProcess* owner = StartOwnerChild("clipboard_owner");
  ASSERT_NE(owner, nullptr);
  manager_.SaveLocalClipboard();
  ASSERT_GE(manager_.SavedFormats().size(), 3u);
  // A participant's clipboard, then the local user's back.
  ASSERT_TRUE(manager_.SetClipboardData(Description("CF_TEXT", 4),
                                        reinterpret_cast<const uint8_t*>("p's")));
  owner->Kill(SIGTERM);
  owner->Wait();
  manager_.RestoreLocalClipboard();
  EXPECT_EQ(Xclip({"-o", "-t", "text/html"}), "<b>two</b>");
  EXPECT_EQ(Xclip({"-o", "-t", "application/x-velnor-three"}), std::string("3\0three", 7));
  EXPECT_EQ(Xclip({"-o", "-t", "application/x-velnor-one"}), "one");
}

TEST_F(ClipboardX11Test, AnOwnerThatDoesNotAnswerKeepsTheSavedCopy) {
  XclipOwns("precious", "UTF8_STRING", "text/plain");
  manager_.SaveLocalClipboard();
  ASSERT_FALSE(manager_.SavedFormats().empty());
  testsupport::ChildProcess* silent = StartOwnerChild("silent_owner");
  ASSERT_NE(silent, nullptr);
  testsupport::LogCapture log;
  manager_.SaveLocalClipboard();
  EXPECT_TRUE(log.HasContaining("keeping the previous copy"));
  silent->Kill(SIGKILL);
  silent->Wait();
  manager_.RestoreLocalClipboard();
  EXPECT_EQ(Xclip({"-o"}), "precious");
}

}  // namespace
