/*
 * Builds the JSON documents that describe the current share and the shareable screens and windows,
 * and sends them to the core over the service pipe. Two builders do the live reading:
 * BuildScreensJson through the grabber and BuildWindowsJson through the window enumerator. The
 * state, peer and command-line documents are assembled from their results, and the Send methods
 * wrap those in a message with a "type". Reading the geometry also overwrites cachedGeometry_
 * without a lock, so documents have to be built one at a time. The audience given to
 * BuildWindowsJson decides whether windows of private applications appear.
 */
#include "gui/capture/sharing-info.h"

#include <set>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "common/foundation/base64.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/app-inspection.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/window-list.h"

// ---- GrabManagerShareGrabber ------------------------------------------------------------------

int32_t GrabManagerShareGrabber::GetGrabType() {
  return manager_->GetGrabType();
}
GrabMode GrabManagerShareGrabber::GetGrabMode() {
  return manager_->GetGrabMode();
}
bool GrabManagerShareGrabber::GetDesktopGeometry(DesktopGeometry* geometry) {
  return manager_->GetDesktopGeometry(geometry);
}
int64_t GrabManagerShareGrabber::GetSharedScreenIndex() {
  return manager_->GetSharedScreenIndex();
}
int64_t GrabManagerShareGrabber::GetSharedWindowIndex() {
  return manager_->GetSharedWindowIndex();
}
int64_t GrabManagerShareGrabber::GetSharedAreaIndex() {
  return manager_->GetSharedAreaIndex();
}
bool GrabManagerShareGrabber::IsFollowMouse() {
  return manager_->IsFollowMouse();
}
void GrabManagerShareGrabber::SetFollowMouse(bool follow) {
  manager_->SetFollowMouse(follow);
}
void GrabManagerShareGrabber::SetGrabMode(GrabMode mode) {
  manager_->SetGrabMode(mode);
}
void GrabManagerShareGrabber::ShareScreen(int64_t index) {
  manager_->ShareScreen(index);
}
void GrabManagerShareGrabber::ShareWindow(int64_t window) {
  manager_->ShareWindow(window);
}
void GrabManagerShareGrabber::ShareScreenArea(int64_t screen_index, int32_t left, int32_t top,
                                              int32_t right, int32_t bottom) {
  manager_->ShareScreenArea(screen_index, left, top, right, bottom);
}

// ---- SharingInfo --------------------------------------------------------------------------

namespace {

// 96 dots per inch.
constexpr int kIconDotsPerMeter = 3780;

// Names of the icon segments: "velnor_wl_sm" and a number counted for the whole process.
std::atomic<uint64_t> iconSegmentCounter{0};

// Gives an object even for an empty text, so a state with no known source still carries
// {"short_title": ""} and readers can index it.
Json::Value TitleObject(const std::string& short_title) {
  Json::Value title(Json::objectValue);
  title["short_title"] = short_title;
  return title;
}

// `index` is the screen's position counted from 0, while the text passed in by BuildScreensJson
// counts from 1: the first screen gets "Screen 1" with index_screen 0.
Json::Value ScreenTitle(const std::string& short_title, int index) {
  Json::Value title = TitleObject(short_title);
  title["index_screen"] = index;
  title["type"] = "screen";
  return title;
}

// The screen object whose "index" equals `index`; null when there is none.
const Json::Value* FindScreen(const Json::Value& screens, const Json::Value& index) {
  // The shared index may be absent, as null, and asInt64 would fail on a value that is not a
  // number. The pointer returned leads into `screens`, so it is good only while that document
  // lives unchanged.
  if (!index.isIntegral()) return nullptr;
  for (const Json::Value& screen : screens["screens"]) {
    if (screen["index"].asInt64() == index.asInt64()) return &screen;
  }
  return nullptr;
}


}  // namespace

// Asks for the window's application only when something is private at all. A window whose
// application has no known id counts as not private.
bool SharingInfo::IsPrivateWindow(int64_t window) {
  const std::set<std::string> ids = PrivateAppsRegistry::Instance().EffectivePrivateApps();
  if (ids.empty()) return false;
  const std::string id = ApplicationIdOfWindow(window);
  return !id.empty() && ids.count(id) != 0;
}

// Both pointers are kept, not owned, and must outlive this object. Either may be null: without an
// enumerator there is no windows document, and without the flag the source reads as available.
SharingInfo::SharingInfo(WindowEnumerator* windows, const std::atomic<bool>* source_available)
    : windows_(windows), sourceAvailable_(source_available) {}

std::string SharingInfo::GrabTypeName(int32_t type) {
  switch (type) {
    case 0:
      return "None";
    case 1:
      return "Default";
    case 2:
      return "Windows 8 Duplication API";
    case 3:
      return "Windows 10 Graphics Capture API";
    default:
      return "Unknown";
  }
}

// Three cases give an empty text: a null picture, a width of 0 or less, and a failed PNG encoding.
// Callers still list the window then, with an empty icon.
std::string SharingInfo::EncodeIcon(const QImage& icon, int width) {
  if (icon.isNull() || width <= 0) return {};
  QImage scaled = icon.scaledToWidth(width, Qt::SmoothTransformation);
  // The picture's resolution goes into the PNG; the same for every process, whatever its
  // screens, so that equal icons give equal texts.
  scaled.setDotsPerMeterX(kIconDotsPerMeter);
  scaled.setDotsPerMeterY(kIconDotsPerMeter);
  QByteArray png;
  // The buffer writes straight into `png`, which therefore has to be declared first and outlive
  // it.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!scaled.save(&buffer, "PNG")) return {};
  std::string text;
  StandardBase64Encoder().Base64Encode(png.toStdString(), &text);
  return text;
}

// The cache is written only after a successful read, so after a failure the last good geometry
// stays in place.
bool SharingInfo::ReadGeometry(MainShareGrabber* grabber, DesktopGeometry* geometry) {
  if (grabber == nullptr || !grabber->GetDesktopGeometry(geometry)) return false;
  cachedGeometry_ = *geometry;
  return true;
}

// The local copy is thrown away; what counts is that ReadGeometry stores the result in the cache.
bool SharingInfo::RefreshDesktopGeometry() {
  DesktopGeometry geometry;
  return ReadGeometry(Grabber(), &geometry);
}

// The mode is read once and used for both "grab_mode" and "follow_mouse", so the two cannot
// contradict each other when the share changes in between. A follow flag that is still set outside
// Desktop mode is reported as false.
Json::Value SharingInfo::BuildGrabInfo() {
  MainShareGrabber* grabber = Grabber();
  const GrabMode mode = grabber ? grabber->GetGrabMode() : kGrabModeUnknown;
  const int32_t type = grabber ? grabber->GetGrabType() : 0;
  Json::Value info(Json::objectValue);
  info["grab_mode"] = GrabModeName(mode);
  info["grab_type"] = GrabTypeName(type);
  info["source_available"] = sourceAvailable_ ? sourceAvailable_->load() : true;
  info["follow_mouse"] =
      grabber != nullptr && grabber->IsFollowMouse() && mode == GrabMode::kDesktop;
  return info;
}

// On false `document` is left untouched. On true a grabber surely exists, because ReadGeometry
// refuses a null one, so the shared indexes below are read without another test.
bool SharingInfo::BuildScreensJson(Json::Value* document) {
  MainShareGrabber* grabber = Grabber();
  DesktopGeometry geometry;
  if (!ReadGeometry(grabber, &geometry)) return false;
  Json::Value screens(Json::arrayValue);
  for (size_t p = 0; p < geometry.screens.size(); ++p) {
    const SharableResourceDescription& description = geometry.screens[p];
    const int position = static_cast<int>(p);
    Json::Value screen(Json::objectValue);
    // "index" is the screen's handle, while the titles use its place in the list. A third screen
    // with handle 7 gets index 7, the title "Screen 3" and index_screen 2.
    screen["index"] = static_cast<Json::Int64>(description.handle);
    screen["left"] = description.left;
    screen["top"] = description.top;
    screen["width"] = description.width;
    screen["height"] = description.height;
    screen["title"] = ScreenTitle("Screen " + std::to_string(position + 1), position);
    screen["area_title"] = ScreenTitle("Screen portion", position);
    screens.append(screen);
  }
  Json::Value result(Json::objectValue);
  result["screens"] = screens;
  // Both are compared with the screens' "index" by FindScreen. The one that does not belong to the
  // current mode is -1.
  result["shared_screen_index"] = static_cast<int>(grabber->GetSharedScreenIndex());
  result["shared_screen_area_index"] = static_cast<int>(grabber->GetSharedAreaIndex());
  *document = result;
  return true;
}

// ListWindows fills three parallel lists, and entry i of each describes the same window. On false
// `document` is left untouched.
bool SharingInfo::BuildWindowsJson(int icon_width, Audience audience, Json::Value* document) {
  if (windows_ == nullptr) return false;
  MainShareGrabber* grabber = Grabber();
  const int64_t shared = grabber ? grabber->GetSharedWindowIndex() : -1;
  std::vector<QImage> icons;
  std::vector<Json::Value> titles;
  std::vector<int64_t> handles;
  if (!windows_->ListWindows(shared, icons, titles, handles) || handles.empty()) return false;

  // For the local audience the set stays empty, which switches the filter below off and saves
  // looking up each window's application.
  const std::set<std::string> privateIds =
      audience == Audience::kParticipants ? PrivateAppsRegistry::Instance().EffectivePrivateApps()
                                          : std::set<std::string>();
  Json::Value windows(Json::arrayValue);
  int sharedPosition = -1;
  for (size_t i = 0; i < handles.size(); ++i) {
    if (!privateIds.empty() && privateIds.count(ApplicationIdOfWindow(handles[i])) != 0) continue;
    Json::Value title = titles[i];
    title["type"] = "window";
    Json::Value window(Json::objectValue);
    window["title"] = title;
    window["handle"] = static_cast<Json::Int64>(handles[i]);
    window["icon"] = EncodeIcon(icons[i], icon_width);
    // The position counts the windows kept so far, not those listed, so it must be taken before
    // the append. With handles 10, 20 and 30, where 10 is private and 30 is shared, the result
    // holds 20 and 30 and the position is 1. It stays -1 when the shared window is filtered out or
    // not listed.
    if (sharedPosition < 0 && handles[i] == shared) {
      sharedPosition = static_cast<int>(windows.size());
    }
    windows.append(window);
  }
  // A list whose windows were all filtered out is treated like an empty one.
  if (windows.empty()) return false;
  Json::Value result(Json::objectValue);
  result["windows"] = windows;
  result["shared_window_index"] = sharedPosition;
  *document = result;
  return true;
}

// The mode's name selects which members are added; for a mode other than the three below the state
// holds "grab_info" alone.
Json::Value SharingInfo::BuildCurrentState(int icon_width, Audience audience) {
  Json::Value state(Json::objectValue);
  state["grab_info"] = BuildGrabInfo();
  // A copy, compared with the names GrabModeName returns: a name changed there has to change here
  // and in BuildCliShare too. Being a copy, it keeps its value when "grab_mode" is overwritten
  // further down.
  const std::string mode = state["grab_info"]["grab_mode"].asString();

  if (mode == "Desktop") {
    Json::Value title = TitleObject("");
    Json::Value screens;
    // The mode may have changed since BuildGrabInfo read it. The shared index is then -1, a screen
    // is normally not found, and the title stays empty with no "shared_screen_index" member.
    if (BuildScreensJson(&screens)) {
      if (const Json::Value* screen = FindScreen(screens, screens["shared_screen_index"])) {
        state["shared_screen_index"] = (*screen)["index"];
        title = (*screen)["title"];
      }
    }
    state["shared_screen_title"] = title;
  } else if (mode == "ScreenArea") {
    Json::Value screens;
    if (BuildScreensJson(&screens)) {
      // Unlike the Desktop branch, an area whose screen is not found leaves both members out,
      // title included.
      if (const Json::Value* screen = FindScreen(screens, screens["shared_screen_area_index"])) {
        state["shared_screen_area_index"] = (*screen)["index"];
        state["shared_screen_area_title"] = (*screen)["area_title"];
      }
    }
  } else if (mode == "Window") {
    // These defaults go out when the windows could not be listed, or when the shared one is
    // missing from the list or hidden from this audience. The mode then still reads "Window".
    int index = -1;
    std::string icon;
    Json::Value title = TitleObject("");
    Json::Value windows;
    if (BuildWindowsJson(icon_width, audience, &windows)) {
      MainShareGrabber* grabber = Grabber();
      const int position = windows["shared_window_index"].asInt();
      if (grabber == nullptr || grabber->GetSharedWindowIndex() == -1) {
        // The share left Window mode while the list was made.
        state["grab_info"]["grab_mode"] = "None";
      } else if (position >= 0 && position < static_cast<int>(windows["windows"].size())) {
        // The position indexes this very document, filtered for this audience; it means nothing in
        // a list made for another audience or at another time.
        const Json::Value& window = windows["windows"][position];
        index = position;
        icon = window["icon"].asString();
        title = window["title"];
      }
    }
    state["shared_window_index"] = index;
    state["shared_window_icon"] = icon;
    state["shared_window_title"] = title;
  }
  return state;
}

// For the local side, so private windows are included. A part that could not be built is left out,
// whereas SendAllSharingInformationToPeer sends null or an empty list in its place.
Json::Value SharingInfo::BuildAllSharingInformation(int icon_width) {
  Json::Value data(Json::objectValue);
  data["grab_info"] = BuildGrabInfo();
  Json::Value screens;
  if (BuildScreensJson(&screens)) data["desktop_geometry"] = screens;
  Json::Value windows;
  if (BuildWindowsJson(icon_width, Audience::kLocal, &windows)) data["windows_list"] = windows;
  return data;
}

// Carries the whole state and not a difference, so a message that was lost is made good by the
// next one.
void SharingInfo::SendSharingStateChanged() {
  Json::Value message(Json::objectValue);
  message["type"] = "sharing_state_changed";
  message["current_state"] = BuildCurrentState(kBroadcastIconWidth, Audience::kParticipants);
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "Sharing state changed failed.";
  }
}

// The width is not checked here; callers keep it in the peer range. A width of 0 or less would
// only give empty icons.
void SharingInfo::SendSharingStateToPeer(const std::string& to, int icon_width) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_sharing_state_to_peer";
  message["to"] = to;
  message["current_state"] = BuildCurrentState(icon_width, Audience::kParticipants);
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "Sharing state changed failed.";
  }
}

// The windows go out in two parts: handles and titles in the pipe message, and the icon texts end
// to end in shared memory. "icons_sizes" lets the reader cut them apart again: sizes 400, 0 and
// 250 mean bytes 0 to 399, no icon, and bytes 400 to 649.
void SharingInfo::SendAllSharingInformationToPeer(const std::string& to, int icon_width) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_all_sharing_information_to_peer";
  message["to"] = to;
  message["grab_info"] = BuildGrabInfo();
  Json::Value screens;
  message["desktop_geometry"] = BuildScreensJson(&screens) ? screens : Json::Value();

  Json::Value windows;
  const bool haveWindows = BuildWindowsJson(icon_width, Audience::kParticipants, &windows);
  Json::Value list(Json::objectValue);
  list["shared_window_index"] = haveWindows ? windows["shared_window_index"] : Json::Value();
  list["windows"] = Json::Value(Json::arrayValue);
  std::vector<std::string> icons;
  if (haveWindows) {
    // Entries and icons are added in the same turn, so that size number i belongs to window number
    // i. The entry leaves the icon out.
    for (const Json::Value& window : windows["windows"]) {
      Json::Value entry(Json::objectValue);
      entry["handle"] = window["handle"];
      entry["title"] = window["title"];
      list["windows"].append(entry);
      icons.push_back(window["icon"].asString());
    }
  }
  message["windows_list"] = list;

  // The icons travel in a segment of their own, so that the pipe message stays small. Only a
  // segment of our own making: a name someone else holds is refused, never written into.
  SharedMemory segment;
  // Without windows no segment is made, and the message goes out without "icons_sizes" and
  // "shared_memory_name".
  if (!icons.empty()) {
    Json::Value sizes(Json::arrayValue);
    uint64_t total = 0;
    for (const std::string& icon : icons) {
      sizes.append(static_cast<Json::UInt64>(icon.size()));
      total += icon.size();
    }
    const std::string name = kWindowIconSegmentPrefix + std::to_string(++iconSegmentCounter);
    // velnor-core running as a service reads system-level segments.
    const bool systemLevel = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
    // The sum is kept in 64 bits and tested before the cast, since a total of 2^32 + 10 would
    // otherwise ask for 10 bytes. A refusal here drops the whole message, not just the icons.
    if (total == 0 || total > UINT32_MAX - 3 ||
        !segment.InitExclusive(name, static_cast<uint32_t>(total), systemLevel)) {
      VLOG(kLogError) << "Creating windows list shared memory has failed.";
      return;
    }
    // The core may cut the segment short at any moment: every copy goes under its guard.
    uint64_t offset = 0;
    for (const std::string& icon : icons) {
      if (!segment.Write(offset, icon.data(), icon.size())) {
        VLOG(kLogError) << "Creating windows list shared memory has failed: could not map memory.";
        segment.Release();
        return;
      }
      offset += icon.size();
    }
    // Added only after every icon is written, so the message never names a half-filled segment.
    message["icons_sizes"] = sizes;
    message["shared_memory_name"] = name;
  }
  Json::Value reply;
  // The segment has to stay open until this request returns, as the core finds the icons by the
  // name in the message. The content of the reply is not used.
  if (SendPipeRequest(kServicePipe, message, &reply) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "SharedResourceManager: connection to Velnor_Service_CP pipe: failed in "
                       "get all sharing information and send to peer";
  }
  segment.Release();
}

// Two levels carry a "type": the outer one names the message for the core, the inner one the kind
// of statistic. `failure_text` is only logged.
void SharingInfo::SendStatistic(const std::string& kind, const Json::Value& values,
                                const std::string& failure_text) {
  Json::Value data(Json::objectValue);
  data["type"] = kind;
  data["data"] = values;
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"] = data;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << failure_text;
  }
}

// Both lists are always present, empty when nothing could be read. With `portal` the windows are
// not even enumerated, while the screens are still listed.
Json::Value SharingInfo::BuildCliSources(bool portal) {
  Json::Value screens(Json::arrayValue);
  Json::Value document;
  if (BuildScreensJson(&document)) {
    // To be read after BuildScreensJson, which has just refreshed the cache; that way the primary
    // screen comes from the same reading as the list.
    const int64_t primary = cachedGeometry_.primary_screen_index;
    for (const Json::Value& screen : document["screens"]) {
      Json::Value entry(Json::objectValue);
      entry["index"] = screen["index"];
      entry["title"] = screen["title"]["short_title"];
      entry["width"] = screen["width"];
      entry["height"] = screen["height"];
      entry["primary"] = screen["index"].asInt64() == primary;
      screens.append(entry);
    }
  }
  Json::Value windows(Json::arrayValue);
  Json::Value list;
  if (!portal && BuildWindowsJson(kCliIconWidth, Audience::kLocal, &list)) {
    for (const Json::Value& window : list["windows"]) {
      Json::Value entry(Json::objectValue);
      entry["id"] = window["handle"];
      entry["title"] = window["title"]["short_title"];
      windows.append(entry);
    }
  }
  Json::Value sources(Json::objectValue);
  sources["screens"] = screens;
  sources["windows"] = windows;
  sources["picked_by_system"] = portal;
  return sources;
}

// Derived from BuildCurrentState, so a window share that ended while its list was made shows here
// as kind "none".
Json::Value SharingInfo::BuildCliShare(bool presenting) {
  const Json::Value state = BuildCurrentState(kCliIconWidth, Audience::kLocal);
  const std::string mode = state["grab_info"]["grab_mode"].asString();
  // A missing member reads as null.
  const auto member = [&](const char* key) { return state.get(key, Json::Value()); };
  // Tests for the member first, so that an absent title gives null instead of a lookup inside a
  // null value.
  const auto shortTitle = [&](const char* key) {
    return state.isMember(key) ? state[key].get("short_title", Json::Value()) : Json::Value();
  };
  Json::Value main(Json::objectValue);
  if (mode == "Desktop") {
    main["kind"] = "screen";
    main["source"] = member("shared_screen_index");
    main["title"] = shortTitle("shared_screen_title");
    main["follow_mouse"] = state["grab_info"].get("follow_mouse", false);
  } else if (mode == "ScreenArea") {
    main["kind"] = "area";
    main["source"] = member("shared_screen_area_index");
    main["title"] = shortTitle("shared_screen_area_title");
  } else if (mode == "Window") {
    MainShareGrabber* grabber = Grabber();
    main["kind"] = "window";
    // The window's handle, the same number BuildCliSources gives as "id". The state's
    // "shared_window_index" would not do, being a position in a list. It is -1 when the share has
    // ended since.
    main["source"] = static_cast<Json::Int64>(grabber ? grabber->GetSharedWindowIndex() : -1);
    main["title"] = shortTitle("shared_window_title");
  } else {
    main["kind"] = "none";
  }
  Json::Value share(Json::objectValue);
  share["main"] = main;
  share["presenting"] = presenting;
  return share;
}

// `sources` picks one of two reports: `portal` matters only to the list of sources and
// `presenting` only to the share. "ok" is true either way, and `id` goes back unchanged to match
// the reply to its request.
void SharingInfo::SendCliReport(const std::string& id, bool sources, bool presenting, bool portal) {
  Json::Value result(Json::objectValue);
  result["ok"] = true;
  if (sources) {
    result["sources"] = BuildCliSources(portal);
  } else {
    result["share"] = BuildCliShare(presenting);
  }
  Json::Value message(Json::objectValue);
  message["type"] = "cli_reply";
  message["id"] = id;
  message["result"] = result;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "SharedResourceManager: the share report did not reach the core";
  }
}
