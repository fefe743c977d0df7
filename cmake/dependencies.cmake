find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Svg Widgets Network DBus OpenGL OpenGLWidgets Test LinguistTools)
find_package(jsoncpp CONFIG REQUIRED)

# asio is header-only; used standalone (no Boost).
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(velnor_asio INTERFACE)
target_include_directories(velnor_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(velnor_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

pkg_check_modules(BOTAN REQUIRED IMPORTED_TARGET botan-2)

# websocketpp 0.8.2 builds only as C++17: its users keep it behind one C++17 source file.
find_package(websocketpp CONFIG REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-screensaver xcb-shm xcb-xfixes xcb-composite xcb-shape xcb-damage xcb-res xcb-render)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# WebRTC (Debian's libtgowt-dev, with libyuv as tg_owt::libyuv): C++20; users define
# DCHECK_ALWAYS_ON, as the library was built.
find_package(tg_owt CONFIG REQUIRED)
# stb_image for background pictures: Debian's libstb carries the implementation.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

if(VELNOR_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()
if(VELNOR_BUILD_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()
# The participants' arrow is the desktop's cursor theme, read through libXcursor.
pkg_check_modules(XCURSOR REQUIRED IMPORTED_TARGET xcursor x11)
# Remote control input: XTest replay, XInput2 raw events, the XKB keymap through xkbcommon.
pkg_check_modules(X11INPUT REQUIRED IMPORTED_TARGET xcb-xtest xcb-xinput xcb-xkb xkbcommon xkbcommon-x11)
# Person segmentation: the model format read through flatc-generated code, run by XNNPACK on a
# pthreadpool.
find_package(FlatBuffers CONFIG REQUIRED)
find_library(XNNPACK_LIBRARY XNNPACK REQUIRED)
find_library(PTHREADPOOL_LIBRARY pthreadpool REQUIRED)

# The Unicode character database (Debian's unicode-data): the emoji shortcodes named after a
# character take their emoji from it at build time, through a small python3 script.
find_file(VELNOR_UNICODE_DATA UnicodeData.txt PATHS /usr/share/unicode NO_DEFAULT_PATH REQUIRED)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
