/*
 * Provides the process's one QApplication, shows windows until they are exposed, and takes
 * pictures of the screen. App or OffscreenApp has to run before a test builds widgets, and
 * whichever comes first settles the platform. When WaitExposed gives up, XState questions the X
 * server over Qt's connection and the report goes to standard error. Its queries pass through
 * Await and share one `late` flag, so a server that stops answering costs one timeout and not one
 * per query.
 */
#include "support/widget-app.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcbext.h>

#include "common/platform/x11/x11-connection.h"
#include "support/process-events.h"

namespace testsupport {
namespace {

QApplication* MakeApp(bool offscreen) {
  // Named after the running test executable ("<label>_tests").
  static int argc = 1;
  // QApplication keeps referring to argc and argv for its whole life, so the count, the name and
  // the array are static.
  static std::string name = program_invocation_short_name;
  static char* argv[] = {name.data(), nullptr};
  // An existing application is returned as it is, whatever `offscreen` asks for.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  if (QCoreApplication::instance()) return nullptr;
  // Qt reads the variable while constructing the application, so it must be set first. It stays
  // set for the process.
  if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
  return new QApplication(argc, argv);
}

}  // namespace

QApplication* App() {
  return MakeApp(false);
}

QApplication* OffscreenApp() {
  return MakeApp(true);
}

bool Exposed(const QWidget* window) {
  // A widget has no window handle until its native window is created, so the handle is checked
  // before it is used.
  return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

namespace {

// Waits for one reply, at most a few seconds: with the server grabbed by another client no reply
// comes, and that is then the answer.
template <typename Reply>
XcbReply<Reply> Await(xcb_connection_t* c, unsigned sequence, bool* late) {
  // After one timeout the remaining queries return null at once, which keeps a report on a grabbed
  // server to about three seconds.
  if (*late) return nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polling does not send buffered requests, so without the flush the request might never reach
  // the server.
  xcb_flush(c);
  while (std::chrono::steady_clock::now() < end) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // True also when the server answered with an error. The reply is then null while `late` stays
    // false, as for a window destroyed in the meantime.
    if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
      std::free(error);
      return XcbReply<Reply>(static_cast<Reply*>(reply));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  *late = true;
  return nullptr;
}

const char* MapState(uint8_t state) {
  switch (state) {
    case XCB_MAP_STATE_UNMAPPED: return "unmapped";
    // Unviewable means that the window itself is mapped but one of its ancestors is not.
    case XCB_MAP_STATE_UNVIEWABLE: return "unviewable";
    default: return "viewable";
  }
}

// Why a shown window is not exposed, as the X server and the window manager hold it: its map
// state and its frame's, the window manager's properties, the desktops, the windows stacked above
// it that cover it, and whether another client holds the pointer or the keyboard.
std::string XState(const QWidget* widget) {
  std::ostringstream out;
  const QWindow* handle = widget->windowHandle();
  out << "Qt: visible " << widget->isVisible() << ", handle " << (handle != nullptr);
  if (handle) {
    out << ", exposed " << handle->isExposed() << ", visibility " << handle->visibility()
        << ", state " << handle->windowStates().toInt() << ", screen "
        << (handle->screen() ? handle->screen()->name().toStdString() : "none");
  }
  out << "\n";
  // Without a native window there is nothing to ask the server about, so the report ends with what
  // Qt knows.
  if (!handle) return out.str();
  const xcb_window_t window = static_cast<xcb_window_t>(handle->winId());
  // Qt's own connection: a new one would wait for its setup as long as a grab lasts.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // On a platform other than X11, such as offscreen, the interface is null, and the function
  // returns before the window id is used as an X id.
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || xcb_connection_has_error(c)) {
    return out.str() + "X: no connection\n";
  }
  bool late = false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [&](const char* name) {
    auto reply = Await<xcb_intern_atom_reply_t>(
        c, xcb_intern_atom(c, 0, std::strlen(name), name).sequence, &late);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  };
  auto property = [&](xcb_window_t w, const char* name) {
    std::ostringstream text;
    text << name << " =";
    // The length 64 counts units of four bytes, so at most 256 bytes of a value are fetched and
    // longer ones are cut.
    auto reply = Await<xcb_get_property_reply_t>(
        c, xcb_get_property(c, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64).sequence,
        &late);
    // A property that is not set comes back as a reply of type none; a failed or late query has no
    // reply. Both print as "(none)".
    if (!reply || reply->type == XCB_ATOM_NONE) return text.str() + " (none)";
    const int length = xcb_get_property_value_length(reply.get());
    const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
    if (reply->format == 32) {
      // The length is in bytes: 12 bytes of format 32 make three values.
      for (int i = 0; i < length / 4; ++i) {
        const uint32_t value = reinterpret_cast<const uint32_t*>(bytes)[i];
        // Atoms are turned into names by a further query each, falling back to the number when
        // that fails.
        if (reply->type == XCB_ATOM_ATOM) {
          auto named = Await<xcb_get_atom_name_reply_t>(c, xcb_get_atom_name(c, value).sequence,
                                                        &late);
          text << " " << (named ? std::string(xcb_get_atom_name_name(named.get()),
                                              xcb_get_atom_name_name_length(named.get()))
                                : std::to_string(value));
        } else {
          text << " " << value;
        }
      }
    } else {
      text << " \"" << std::string(reinterpret_cast<const char*>(bytes), length) << "\"";
    }
    return text.str();
  };
  auto describe = [&](xcb_window_t w, const char* role) {
    auto attributes = Await<xcb_get_window_attributes_reply_t>(
        c, xcb_get_window_attributes(c, w).sequence, &late);
    auto geometry = Await<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, w).sequence, &late);
    // The stream is shared with the rest of the report, so it goes back to decimal right after the
    // id.
    out << role << " 0x" << std::hex << w << std::dec;
    if (attributes) {
      out << " " << MapState(attributes->map_state)
          << (attributes->override_redirect ? " override-redirect" : "");
    }
    if (geometry) {
      // The position is relative to the parent: inside a frame it is the offset within that frame,
      // not the place on the screen.
      out << " " << geometry->width << "x" << geometry->height << "+" << geometry->x << "+"
          << geometry->y;
    }
    out << "\n";
  };
  describe(window, "window");
  for (const char* name : {"WM_STATE", "WM_HINTS", "_NET_WM_STATE", "_NET_WM_DESKTOP",
                           "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE"}) {
    out << "  " << property(window, name) << "\n";
  }
  // Whether the window manager took the window in at all.
  {
    auto clients = Await<xcb_get_property_reply_t>(
        c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096)
               .sequence,
        &late);
    if (clients && clients->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
      const int count = xcb_get_property_value_length(clients.get()) / 4;
      out << "  in the window manager's client list of " << count << ": "
          << (std::find(ids, ids + count, window) != ids + count ? "yes" : "no") << "\n";
    }
  }
  // The window manager's frame: the child of the root that holds the window.
  xcb_window_t top = window;
  // Climbs until the parent is the root. With root, frame and window, the first pass sets `top` to
  // the frame and the second stops there. A window that was not reparented stops on the first
  // pass, and no frame is printed. The limit of eight bounds the number of queries.
  for (int depth = 0; depth < 8 && !late; ++depth) {
    auto tree = Await<xcb_query_tree_reply_t>(c, xcb_query_tree(c, top).sequence, &late);
    if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE) break;
    top = tree->parent;
  }
  if (top != window) describe(top, "frame");
  for (const char* name : {"_NET_CURRENT_DESKTOP", "_NET_NUMBER_OF_DESKTOPS",
                           "_NET_SHOWING_DESKTOP", "_NET_ACTIVE_WINDOW"}) {
    out << "root " << property(root, name) << "\n";
  }
  // Everything viewable stacked above the frame that overlaps it hides that part from the server.
  auto frameGeometry =
      Await<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, top).sequence, &late);
  auto tree = Await<xcb_query_tree_reply_t>(c, xcb_query_tree(c, root).sequence, &late);
  if (tree && frameGeometry) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const QRect frame(frameGeometry->x, frameGeometry->y, frameGeometry->width,
                      frameGeometry->height);
    bool above = false;
    int shown = 0;
    // The server lists children from bottom to top, so those after `top` are stacked above it and
    // those before it are skipped.
    for (int i = 0; i < count && !late; ++i) {
      if (children[i] == top) {
        above = true;
        continue;
      }
      if (!above) continue;
      auto attributes = Await<xcb_get_window_attributes_reply_t>(
          c, xcb_get_window_attributes(c, children[i]).sequence, &late);
      auto geometry =
          Await<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, children[i]).sequence, &late);
      // A window may vanish between the listing and these queries; it then has no reply and is
      // passed over.
      if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      // Both rectangles belong to children of the root, so they share its coordinates and can be
      // compared directly.
      const QRect area(geometry->x, geometry->y, geometry->width, geometry->height);
      // The counter rises before the limit is tested, so with 25 overlapping windows 20 are
      // described and the total still says 25.
      if (!area.intersects(frame) || ++shown > 20) continue;
      describe(children[i], "  above it:");
      // Its name, from the window itself or the client inside its frame.
      out << "    " << property(children[i], "WM_NAME");
      auto inner = Await<xcb_query_tree_reply_t>(c, xcb_query_tree(c, children[i]).sequence,
                                                &late);
      if (inner && xcb_query_tree_children_length(inner.get()) > 0) {
        // The first child is the lowest in the stacking order; only its name is fetched.
        out << ", inside: " << property(xcb_query_tree_children(inner.get())[0], "WM_NAME");
      }
      out << "\n";
    }
    out << "viewable windows above it that overlap it: " << shown << "\n";
  }
  // A grab that fails as already grabbed is held by another client.
  auto pointer = Await<xcb_grab_pointer_reply_t>(
      c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                          XCB_NONE, XCB_CURRENT_TIME).sequence, &late);
  // The probe takes the pointer if it is free, so it is released at once. This is sent even after
  // a timeout, so that a grab granted late does not stay.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  auto keyboard = Await<xcb_grab_keyboard_reply_t>(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                           XCB_GRAB_MODE_ASYNC).sequence, &late);
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  // No reply is awaited after this, so the queued releases need their own flush to reach the
  // server.
  xcb_flush(c);
  if (pointer) out << "pointer grab status " << int(pointer->status) << " (0 free, 1 held)\n";
  if (keyboard) out << "keyboard grab status " << int(keyboard->status) << " (0 free, 1 held)\n";
  if (late) out << "the X server stopped answering (grabbed by another client?)\n";
  return out.str();
}

}  // namespace

bool WaitExposed(QWidget* window) {
  window->show();
  if (ProcessEventsUntil([window] { return Exposed(window); })) return true;
  // The report is only printed and does not fail the test; the caller has to check the result.
  std::cerr << "window not exposed:\n" << XState(window);
  return false;
}

QImage ScreenShot() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 stands for the whole screen, so other windows and the frames are in the picture too.
  return screen ? screen->grabWindow(0).toImage() : QImage();
}

QImage ScreenShot(const QRect& area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                : QImage();
}

QImage RootImage() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return {};
  // The size is in the server's own pixels, and the picture is read straight from the root window
  // without passing through QScreen.
  const xcb_screen_t* screen = x->Screen();
  XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      x->Get(),
      xcb_get_image(x->Get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->Root(), 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, ~0u),
      nullptr));
  if (!image) return {};
  // This image only borrows the reply's memory and reads it as four bytes per pixel, so the root
  // must have a 32-bit pixel layout that matches RGB32.
  QImage copy(xcb_get_image_data(image.get()), screen->width_in_pixels,
              screen->height_in_pixels, QImage::Format_RGB32);
  // The deep copy is needed because the borrowed pixels are released with `image` on return.
  return copy.copy();
}

bool SaveScreenshot(const QImage& picture, const std::string& name) {
  const std::filesystem::path folder = VELNOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  const bool saved = picture.save(QString::fromStdString(file.string()), "PNG");
  // A null picture cannot be saved, so a screenshot taken without a screen fails the test here.
  // The expectation does not end the test, and the caller still gets the result.
  EXPECT_TRUE(saved) << file;
  return saved;
}

std::string PngBase64(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  // The format has an alpha channel, so a translucent colour keeps its transparency in the PNG.
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A width or height of zero makes a null image, nothing is written, and the result is an empty
  // string.
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

}  // namespace testsupport
