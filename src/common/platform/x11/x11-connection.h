#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

// xcb replies are malloc'ed; this frees them.
struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, XcbFree>;

// The extensions the program relies on, queried once when the connection opens.
struct X11Extensions {
  bool shm = false;
  bool shm_fd = false;  // MIT-SHM 1.2: segments attached by file descriptor
  bool xfixes = false;  // cursor images (XFixes 4 or later)
  bool composite = false;  // window pixmaps (Composite 0.2 or later)
  bool randr_monitors = false;  // RandR 1.5 monitors
  bool shape = false;
  bool damage = false;  // change notices of drawables
  bool res = false;     // X-Resource 1.2: the process behind a client
};

// One connection to the X server with its first screen, cached atoms and extension facts.
// xcb connections are thread-safe; the atom cache has its own lock.
class X11Connection {
 public:
  // Opens `display` ($DISPLAY when empty); null, logged, when the server cannot be reached.
  static std::shared_ptr<X11Connection> Open(const std::string& display = {});
  // The process-wide connection for readers that only query (screens, window lists); opened
  // on first use and opened again when the server broke the previous one or DISPLAY changed.
  // Null without a server.
  static std::shared_ptr<X11Connection> Shared();

  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  xcb_connection_t* Get() const { return connection_; }
  xcb_screen_t* Screen() const { return screen_; }
  xcb_window_t Root() const { return screen_->root; }
  bool HasError() const { return xcb_connection_has_error(connection_) != 0; }
  const X11Extensions& Extensions() const { return extensions_; }

  // Interned once and cached; XCB_NONE when the server refuses.
  xcb_atom_t Atom(const std::string& name);

 private:
  X11Connection(xcb_connection_t* connection, xcb_screen_t* screen);
  void QueryExtensions();

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  X11Extensions extensions_;
  std::mutex atomMutex_;
  std::map<std::string, xcb_atom_t> atoms_;
};

// A 32-bit property of `window` (CARDINAL, WINDOW, ATOM ...): its values, or nullopt when the
// window lacks it or the request fails. At most `maxItems` values are read.
std::optional<std::vector<uint32_t>> ReadProperty32(X11Connection& x, xcb_window_t window,
                                                    xcb_atom_t property, xcb_atom_t type,
                                                    uint32_t maxItems = 4096);
// The request half of ReadProperty32, for pipelining many windows in one round trip.
xcb_get_property_cookie_t RequestProperty32(X11Connection& x, xcb_window_t window,
                                            xcb_atom_t property, xcb_atom_t type,
                                            uint32_t maxItems = 4096);
std::optional<std::vector<uint32_t>> TakeProperty32(X11Connection& x,
                                                    xcb_get_property_cookie_t cookie);

// Asks the window manager to activate `window` (EWMH _NET_ACTIVE_WINDOW, source 2: a request on
// the user's behalf, which window managers do not hold back as focus stealing).
void RequestActiveWindow(X11Connection& x, xcb_window_t window);

// A text property (STRING or UTF8_STRING) as bytes; empty when absent. At most `maxWords` * 4
// bytes are read.
std::string ReadTextProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property,
                             uint32_t maxWords = 4096);

// The top-level ancestor of `window` (the child of the root that holds it, such as the window
// manager's frame); the window itself when it is one; XCB_NONE when it no longer exists.
xcb_window_t TopLevelAncestor(X11Connection& x, xcb_window_t window);

// The root's children stacked above `top_level` (a child of the root), bottom first; nullopt when
// the root's tree cannot be read or `top_level` is not among its children.
std::optional<std::vector<xcb_window_t>> StackedAbove(X11Connection& x, xcb_window_t top_level);

// The process id a window's owner put in _NET_WM_PID; 0 when absent.
uint32_t WindowPid(X11Connection& x, xcb_window_t window);

// A compositing manager owns the _NET_WM_CM_S0 selection: translucent pixels of ARGB windows
// blend with what lies beneath. Without one they show black, and such windows cut their shape to
// their painted pixels. False without a display.
bool CompositingManagerRunning();
