/*
 * Draws on a display to keep it changing or filled with windows. ScreenChanger starts a program
 * with a pipe as its standard output; run as "--change-screen", it is meant to reach
 * RunScreenChanger, which counts repaints until SIGTERM and prints the count for ChangesPerSecond
 * to read. SquarePainter and WindowStack draw from the calling process, each on its own
 * connection, and their windows last until the destructor disconnects.
 */
#include "screen-changer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace {

std::atomic<bool> stopChanging{false};

// Only sets a flag, as printf may not be called in a signal handler; the count is printed once the
// repaint loop has ended.
void OnTerm(int) {
  stopChanging.store(true);
}

// An override-redirect window of the root's depth, mapped, and a GC for it.
xcb_window_t MapWindow(xcb_connection_t* c, xcb_screen_t* screen, int x, int y, int w, int h,
                       xcb_gcontext_t* gc) {
  const xcb_window_t window = xcb_generate_id(c);
  // The values must stand in the order of their mask bits: back pixel, then override-redirect,
  // which keeps a window manager from placing the window.
  const uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  if (gc) {
    *gc = xcb_generate_id(c);
    xcb_create_gc(c, *gc, window, 0, nullptr);
  }
  // Waits until the server has handled the requests above.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return window;
}

void Fill(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, uint32_t colour, int w,
          int h) {
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t rect{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
  xcb_poly_fill_rectangle(c, window, gc, 1, &rect);
}

}  // namespace

ScreenChanger::ScreenChanger(const char* self, const std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    execl(self, self, "--change-screen", display.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed; _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  // With the parent's write end closed, read sees end of file if the child ends without printing.
  close(fds[1]);
  out_ = fds[0];
  started_ = std::chrono::steady_clock::now();
}

double ScreenChanger::ChangesPerSecond() {
  // After the first call pid_ is -1, so later calls, the destructor's among them, return the
  // stored rate.
  if (pid_ <= 0) return rate_;
  kill(pid_, SIGTERM);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char text[64] = {};
  const ssize_t n = read(out_, text, sizeof(text) - 1);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  close(out_);
  out_ = -1;
  // A count of 6000 over 2 s gives 3000; no output gives -1.
  rate_ = n > 0 ? std::atof(text) / elapsed : -1;
  return rate_;
}

ScreenChanger::~ScreenChanger() {
  ChangesPerSecond();
}

int RunScreenChanger(const char* display) {
  signal(SIGTERM, OnTerm);
  xcb_connection_t* c = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int w = screen->width_in_pixels, h = screen->height_in_pixels;
  xcb_gcontext_t gc = 0;
  const xcb_window_t window = MapWindow(c, screen, 0, 0, w, h, &gc);
  int64_t count = 0;
  while (!stopChanging.load()) {
    // The low byte of count fills all three colour bytes: 258 gives 0x020202, and black follows
    // white after 255.
    Fill(c, window, gc, static_cast<uint32_t>(count & 0xFF) * 0x010101u, w, h);
    // Paced by the server: the next repaint goes once this one is done.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ++count;
  }
  std::printf("%lld\n", static_cast<long long>(count));
  std::fflush(stdout);
  xcb_disconnect(c);
  return 0;
}

struct SquarePainter::State {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  int size = 0;
  uint32_t colour = 0;
};

SquarePainter::SquarePainter(const std::string& display, int x, int y, int size) {
  state_ = new State;
  state_->c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(state_->c)) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(state_->c)).data;
  state_->size = size;
  state_->window = MapWindow(state_->c, screen, x, y, size, size, &state_->gc);
  ok_ = true;
}

SquarePainter::~SquarePainter() {
  if (state_->c) xcb_disconnect(state_->c);
  delete state_;
}

void SquarePainter::Paint() {
  // The mask keeps the sum within 24 bits; the first paints are 0x0F1F2F and 0x1E3E5E.
  state_->colour = (state_->colour + 0x0F1F2F) & 0xFFFFFF;
  Fill(state_->c, state_->window, state_->gc, state_->colour, state_->size, state_->size);
  xcb_flush(state_->c);
}

struct WindowStack::State {
  xcb_connection_t* c = nullptr;
};

WindowStack::WindowStack(const std::string& display, int count, uint32_t pid) {
  state_ = new State;
  state_->c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(state_->c)) return;
  xcb_connection_t* c = state_->c;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const char name[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  if (!atom) return;
  for (int i = 0; i < count; ++i) {
    // Ten windows to a row, at steps smaller than their size, so they overlap: window 23 lands at
    // x 60, y 30.
    const xcb_window_t window =
        MapWindow(c, screen, 20 * (i % 10), 15 * (i / 10), 300, 200, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
  }
  free(atom);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ok_ = true;
}

WindowStack::~WindowStack() {
  if (state_->c) xcb_disconnect(state_->c);
  delete state_;
}
