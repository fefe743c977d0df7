/*
 * Suspends and resumes the X screen saver. SetKeptOn passes over a request for the state it
 * already has, lets Connected open the connection on first need, and records the new state only
 * once the server has accepted it.
 */
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/shell/display-keep-awake.h"

namespace {

class DisplayKeepAwakeLinux : public DisplayKeepAwake {
 public:
  bool SetKeptOn(bool kept_on) override {
    // The state starts as off, so a first SetKeptOn(false) succeeds without opening a connection.
    if (kept_on == keptOn_) return true;
    if (!Connected()) return false;
    xcb_void_cookie_t cookie = xcb_screensaver_suspend_checked(connection_->Get(), kept_on ? 1 : 0);
    if (xcb_generic_error_t* error = xcb_request_check(connection_->Get(), cookie)) {
      VLOG(kLogError) << "DisplayKeepAwake: the screen saver refused the request, error "
                      << static_cast<int>(error->error_code);
      // xcb hands the error over to the caller, who has to free it.
      free(error);
      return false;
    }
    keptOn_ = kept_on;
    return true;
  }

 private:
  bool Connected() {
    if (connection_) return true;
    if (failed_) return false;
    // A connection of our own: the suspension lasts as long as it stays open.
    connection_ = X11Connection::Open();
    const xcb_query_extension_reply_t* extension =
        connection_ ? xcb_get_extension_data(connection_->Get(), &xcb_screensaver_id) : nullptr;
    if (!extension || !extension->present) {
      VLOG(kLogError) << "DisplayKeepAwake: no screen-saver extension, the display may sleep";
      connection_.reset();
      // Final for this object: later calls return false without a new attempt or another log line.
      failed_ = true;
      return false;
    }
    return true;
  }

  std::shared_ptr<X11Connection> connection_;
  bool keptOn_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<DisplayKeepAwake> DisplayKeepAwake::Create() {
  return std::make_unique<DisplayKeepAwakeLinux>();
}
