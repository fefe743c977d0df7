#include "support/capture-test-support.h"

#include <cstdio>

#include <sstream>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grab-protocol.h"
#include "support/test-windows.h"
#include "support/wait-for.h"

namespace capturetest {

namespace {

using sharingtest::Intern;

xcb_screen_t* FirstScreen(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// Reads one 32-bit item. A missing property, another type or another format gives 0, the same as a
// stored 0; the callers here compare with 1 and 3, which are unambiguous.
uint32_t Card32(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, Intern(c, name), type, 0, 1), nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
  return *static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
}

// The server answers with type None when the property is absent, so a property that exists but is
// empty still counts.
bool HasProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, Intern(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
  return reply && reply->type != XCB_NONE;
}

// The server handles the requests of one connection in order, so once this query is answered, the
// earlier requests on it have been handled. Work the window manager does in response is not
// covered.
void Sync(xcb_connection_t* c) {
  XcbReply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

// ---- Pattern windows ----------------------------------------------------------------------

uint32_t PatternColour(uint32_t seed, int x, int y) {
  // Each channel keeps its low 8 bits, and a step of one pixel in x or y changes the colour. For
  // seed 1 at (10, 20): r = 70 + 60 + 40 = 170, g = 50 + 90 = 140, b = 220 + 10 + 17 = 247, giving
  // 0x00AA8CF7.
  const uint32_t r = static_cast<uint32_t>(x * 7 + y * 3 + seed * 40) & 0xFF;
  const uint32_t g = static_cast<uint32_t>(x * 5 + seed * 90) & 0xFF;
  const uint32_t b = static_cast<uint32_t>(y * 11 + x + seed * 17) & 0xFF;
  return r << 16 | g << 8 | b;
}

TestWindow::~TestWindow() { Destroy(); }

bool TestWindow::Create(const Options& options, xcb_connection_t* connection) {
  options_ = options;
  // Destroy closes the connection only when it was opened here. A connection passed in must stay
  // open as long as this window, since the later calls and the destructor use it.
  ownsConnection_ = connection == nullptr;
  connection_ = connection ? connection : xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_)) return false;
  xcb_connection_t* c = connection_;
  xcb_screen_t* screen = FirstScreen(c);

  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, screen->root, static_cast<uint16_t>(options.width),
                    static_cast<uint16_t>(options.height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  // Rows in pieces, each request well under the core protocol's size limit.
  const int rowsPerPiece = std::max(1, 60000 / options.width);
  std::vector<uint32_t> pixels;
  // A piece holds at most 60000 pixels, 240000 bytes, unless a single row is wider. At width 200
  // that is 300 rows, so a height of 700 goes out as 300, 300 and 100 rows.
  for (int top = 0; top < options.height; top += rowsPerPiece) {
    const int rows = std::min(rowsPerPiece, options.height - top);
    pixels.assign(static_cast<size_t>(rows) * static_cast<size_t>(options.width), 0);
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < options.width; ++x) {
        // The row is counted from the top of the window, not of the piece, so the pattern runs on
        // across pieces.
        pixels[static_cast<size_t>(r * options.width + x)] =
            options.solid != 0xFFFFFFFF ? options.solid : PatternColour(options.seed, x, top + r);
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(options.width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, 24,
                  static_cast<uint32_t>(pixels.size() * 4),
                  reinterpret_cast<const uint8_t*>(pixels.data()));
  }
  xcb_free_gc(c, gc);

  window_ = xcb_generate_id(c);
  // The values must stand in the order of their mask bits: background pixmap, override-redirect,
  // event mask. The pixmap's depth of 24 has to match the window's, or the server refuses it as a
  // background.
  const uint32_t values[] = {pixmap, options.overrideRedirect ? 1u : 0u,
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, 24, window_, screen->root, static_cast<int16_t>(options.x),
                    static_cast<int16_t>(options.y), static_cast<uint16_t>(options.width),
                    static_cast<uint16_t>(options.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  // The server keeps the pixmap's storage while the window has it as background; only our name for
  // it goes away here.
  xcb_free_pixmap(c, pixmap);
  // Placed where asked (USPosition, USSize), never decorated differently from the theme.
  uint32_t hints[18] = {};
  // The flags say that position and size come from both the user and the program; items 1 to 4
  // carry them. They are set before the window is mapped because the window manager reads them
  // then.
  hints[0] = 1 | 2 | 4 | 8;
  hints[1] = static_cast<uint32_t>(options.x);
  hints[2] = static_cast<uint32_t>(options.y);
  hints[3] = static_cast<uint32_t>(options.width);
  hints[4] = static_cast<uint32_t>(options.height);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  const char title[] = "capture test window";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof(title) - 1, title);
  // WM_CLASS is two strings, each with its own terminating zero: 12 + 12 = 24 bytes. sizeof counts
  // 25 because the literal adds one more zero, hence the - 1.
  const char wmClass[] = "capturetest\0CaptureTest\0";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof(wmClass) - 1, wmClass);
  if (options.pid != 0) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, Intern(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &options.pid);
  }
  // Set before the window is mapped, so it does not appear on screen without its mark.
  if (options.excluded) {
    const uint32_t one = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_,
                        Intern(c, "_VELNOR_EXCLUDE_FROM_CAPTURE"), XCB_ATOM_CARDINAL, 32, 1,
                        &one);
  }
  xcb_map_window(c, window_);
  xcb_flush(c);

  auto viewable = [&] {
    XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, window_), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  };
  const auto deadline = options.probe ? std::chrono::seconds(1) : std::chrono::seconds(20);
  bool ready = testsupport::WaitFor(viewable, deadline);
  if (ready && !options.overrideRedirect) {
    const xcb_atom_t wmState = Intern(c, "WM_STATE");
    // WM_STATE 1 is NormalState. Both properties come from the window manager, so their presence
    // shows that it has taken the window over; FrameOfWindow also reads the extents.
    ready = testsupport::WaitFor(
        [&] {
          return Card32(c, window_, "WM_STATE", wmState) == 1 &&
                 HasProperty(c, window_, "_NET_FRAME_EXTENTS");
        },
        deadline);
    // The window manager may still move its frame: wait for two equal readings.
    int lastX = -99999, lastY = -99999;
    // The starting values lie outside the range of X coordinates, so the first reading cannot
    // match and a second one is needed. The result is not used: a window that is still moving
    // after 5 seconds goes on to the size check.
    testsupport::WaitFor(
        [&] {
          int x = 0, y = 0;
          RootPosition(&x, &y);
          const bool same = x == lastX && y == lastY;
          lastX = x;
          lastY = y;
          return same;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(100));
  }
  Sync(c);
  if (!ready) {
    if (!options.probe) ADD_FAILURE() << "the test window did not appear";
    return false;
  }
  XcbReply<xcb_get_geometry_reply_t> placed(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window_), nullptr));
  if (!placed || placed->width != options.width || placed->height != options.height) {
    if (!options.probe) {
      ADD_FAILURE() << "the test window is " << (placed ? placed->width : 0) << " x "
                    << (placed ? placed->height : 0) << ", not the " << options.width << " x "
                    << options.height << " asked for";
    }
    return false;
  }
  return true;
}

bool TestWindow::RootPosition(int* x, int* y) {
  // Translates the window's corner (0, 0) to the root. The position from xcb_get_geometry would be
  // relative to the parent, which is the frame once a window manager has reparented the window. On
  // failure *x and *y keep their values.
  XcbReply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
      connection_,
      xcb_translate_coordinates(connection_, window_, FirstScreen(connection_)->root, 0, 0),
      nullptr));
  if (!reply) return false;
  *x = reply->dst_x;
  *y = reply->dst_y;
  return true;
}

void TestWindow::Raise() {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  // An override-redirect window is restacked by the time Sync returns. For a managed one the
  // server hands the request to the window manager, which acts on it in its own time.
  xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  Sync(connection_);
}

void TestWindow::Move(int x, int y) {
  const uint32_t position[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
  xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
  Sync(connection_);
  options_.x = x;
  options_.y = y;
}

void TestWindow::SetExcluded(bool excluded) {
  const xcb_atom_t mark = Intern(connection_, "_VELNOR_EXCLUDE_FROM_CAPTURE");
  if (excluded) {
    const uint32_t one = 1;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, mark, XCB_ATOM_CARDINAL, 32,
                        1, &one);
  } else {
    xcb_delete_property(connection_, window_, mark);
  }
  Sync(connection_);
  options_.excluded = excluded;
}

void TestWindow::Minimise() {
  // Remembered before the window is iconified, because Restore waits for exactly this position;
  // Restore therefore belongs after a Minimise.
  RootPosition(&placedX_, &placedY_);
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window_;
  event.type = Intern(connection_, "WM_CHANGE_STATE");
  event.data.data32[0] = 3;  // IconicState
  // Window managers listen for this request on the root through the substructure masks, so it is
  // sent there and not to the window itself.
  xcb_send_event(connection_, 0, FirstScreen(connection_)->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
  const xcb_atom_t wmState = Intern(connection_, "WM_STATE");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return Card32(connection_, window_, "WM_STATE", wmState) == 3; },
      std::chrono::seconds(20)));
}

void TestWindow::Restore() {
  xcb_map_window(connection_, window_);
  xcb_flush(connection_);
  const xcb_atom_t wmState = Intern(connection_, "WM_STATE");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window_), nullptr));
        int x = 0, y = 0;
        // openbox animates the frame back into place.
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
               Card32(connection_, window_, "WM_STATE", wmState) == 1 && RootPosition(&x, &y) &&
               x == placedX_ && y == placedY_;
      },
      std::chrono::seconds(20)));
}

void TestWindow::Destroy() {
  if (!connection_) return;
  // window_ is still 0 when Create failed before making it. Afterwards connection_ is null, so an
  // explicit Destroy followed by the destructor does the work once.
  if (window_) xcb_destroy_window(connection_, window_);
  Sync(connection_);
  if (ownsConnection_) xcb_disconnect(connection_);
  connection_ = nullptr;
  window_ = 0;
}

void SyncDisplay() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  Sync(c);
  xcb_disconnect(c);
}

void WarpPointer(int x, int y) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_warp_pointer(c, XCB_NONE, FirstScreen(c)->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                   static_cast<int16_t>(y));
  Sync(c);
  xcb_disconnect(c);
}

bool StackedAbove(xcb_window_t upper, xcb_window_t lower) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, FirstScreen(c)->root, Intern(c, "_NET_CLIENT_LIST_STACKING"),
                       XCB_ATOM_WINDOW, 0, 1024),
      nullptr));
  // The list runs from the bottom window to the top one, so the larger index is higher: in {A, B,
  // C}, C at 2 is above A at 0. A window that is not listed keeps -1 and makes the answer false.
  int upperAt = -1, lowerAt = -1;
  if (reply && reply->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
      if (windows[i] == upper) upperAt = i;
      if (windows[i] == lower) lowerAt = i;
    }
  }
  xcb_disconnect(c);
  return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

bool OnTopOfStack(uint64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x->Get(), xcb_query_tree(x->Get(), x->Root()), nullptr));
  if (!tree || tree->children_len == 0) return false;
  // The server lists children from bottom to top. A window that a window manager has put in a
  // frame is no child of the root, so for it the answer is false.
  return xcb_query_tree_children(tree.get())[tree->children_len - 1] ==
         static_cast<xcb_window_t>(window);
}

void SetExcludeFromCaptureSetting(const Json::Value& value) {
  ConfigManager::DeleteInstance();
  if (value.isNull()) return;
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "screen_sharing";
  record["configuration_key"] = "exclude_app_from_capture";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

void SetXftDpi(int dpi) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const std::string text = "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, FirstScreen(c)->root, XCB_ATOM_RESOURCE_MANAGER,
                      XCB_ATOM_STRING, 8, static_cast<uint32_t>(text.size()), text.data());
  Sync(c);
  xcb_disconnect(c);
}

// ---- CoreStandIn --------------------------------------------------------------------------

CoreStandIn::CoreStandIn(const std::string& segmentName) : segmentName_(segmentName) {}

bool CoreStandIn::CreateSegment() {
  return segment_.Init(segmentName_, kFrameSegmentSize, false, false) && segment_.Map();
}

bool CoreStandIn::Connect(const std::string& pipe) { return client_.Connect(pipe, true); }

bool CoreStandIn::SendRaw(const std::vector<uint8_t>& body) {
  return client_.WriteMessage(body.data(), static_cast<int32_t>(body.size()));
}

std::vector<uint8_t> CoreStandIn::ReadReply(int timeoutMs) {
  client_.SetReadTimeout(std::chrono::milliseconds(timeoutMs));
  uint8_t* raw = nullptr;
  int32_t length = 0;
  // The buffer from ReadMessage is ours to release, so it is copied and then freed with delete[].
  if (!client_.ReadMessage(&raw, &length)) return {};
  std::vector<uint8_t> body(raw, raw + length);
  delete[] raw;
  return body;
}

// received stays false when the request could not be sent, no reply came in time or its body did
// not decode. It says nothing about success: the grabber's verdict is in ok.
GrabReply CoreStandIn::Grab() {
  GrabReply reply;
  const auto request = EncodeGrabRequest(kGrabRequestFrame);
  if (!SendRaw({request.begin(), request.end()})) return reply;
  const std::vector<uint8_t> body = ReadReply();
  const std::optional<GrabFrameReply> decoded = GrabFrameReply::Decode(body.data(), body.size());
  if (!decoded) return reply;
  reply.received = true;
  reply.code = kGrabReplyFrame;
  reply.ok = decoded->ok;
  reply.fourcc = decoded->fourcc;
  reply.width = decoded->width;
  reply.height = decoded->height;
  reply.nothingShared = decoded->nothingShared;
  reply.sourceUnavailable = decoded->sourceUnavailable;
  return reply;
}

SizeReply CoreStandIn::Size() {
  SizeReply reply;
  const auto request = EncodeGrabRequest(kGrabRequestSize);
  if (!SendRaw({request.begin(), request.end()})) return reply;
  const std::vector<uint8_t> body = ReadReply();
  const std::optional<GrabSizeReply> decoded = GrabSizeReply::Decode(body.data(), body.size());
  if (!decoded) return reply;
  reply.received = true;
  reply.code = kGrabReplySize;
  reply.ok = decoded->ok;
  reply.width = decoded->width;
  reply.height = decoded->height;
  return reply;
}

void CoreStandIn::Stop() {
  const auto request = EncodeGrabRequest(kGrabRequestStop);
  // No reply is read here, and the result of the send is dropped.
  SendRaw({request.begin(), request.end()});
}

// ---- ServicePipeStandIn -------------------------------------------------------------------

ServicePipeStandIn::ServicePipeStandIn() : RecordingPipe(kServicePipe) {
  SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
}

std::vector<Json::Value> ServicePipeStandIn::RestartInfos() const {
  std::vector<Json::Value> infos;
  for (const Json::Value& message : OfType("set_grabber_restart_info")) {
    infos.push_back(message["data"]);
  }
  return infos;
}

QRect FrameOfWindow(const PrivateDisplay& display, int64_t window) {
  const std::string id = std::to_string(window);
  const std::string prefix = "DISPLAY=" + display.Name() + " ";
  std::istringstream lines(sharingtest::RunCommand(prefix + "xwininfo -id " + id));
  int x = 0, y = 0, w = 0, h = 0;
  for (std::string line; std::getline(lines, line);) {
    // A pattern that does not match a line leaves its variable alone, so each value comes from the
    // line with its label.
    sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
    sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
    sscanf(line.c_str(), " Width: %d", &w);
    sscanf(line.c_str(), " Height: %d", &h);
  }
  int left = 0, right = 0, top = 0, bottom = 0;
  const std::string extents =
      sharingtest::RunCommand(prefix + "xprop -id " + id + " _NET_FRAME_EXTENTS");
  const size_t equals = extents.find('=');
  // Without the property xprop prints no '=', and the extents stay 0, which gives an unmanaged
  // window its own area.
  if (equals != std::string::npos) {
    sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
  }
  // The extents grow the client area outwards: 200 x 150 at (101, 120) with extents 1, 1, 20, 5
  // becomes 202 x 175 at (100, 100).
  return QRect(x - left, y - top, w + left + right, h + top + bottom);
}

}  // namespace capturetest
