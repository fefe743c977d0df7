/*
 * Decides which windows lie over the shared screen and carries pen events between them and the
 * cursor stream. ShowOrHide and GrabberModeChanged compare the grabber's mode with
 * controlSharingOff_ and build or release the overlays, while Stop takes them down and pauses the
 * pointers. Extra shares have overlays only while the main overlay exists, so both kinds come and
 * go together. Pen events from the input server are routed by peer or by point to an overlay,
 * whose drawing signals then feed stream_. Geometry and border state are stored as they arrive, so
 * a window made later starts from the current values.
 */
#include "gui/overlays/overlay-director.h"

#include "common/foundation/log-message.h"
#include "gui/app/participants-roster.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/grab-manager.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/overlays/annotation-overlay-linux.h"
#include "gui/overlays/global-overlay-linux.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/shared-area-border-linux.h"
#include "gui/overlays/spotlight-widget-manager.h"

// The direct connection runs SetExcludedFromCapture inside the stream's emit, so the exclusion is
// in place before the emitter continues. That slot uses mice and spotlights unchecked, so SetParts
// must come before the first such signal.
OverlayDirector::OverlayDirector(QObject* parent) : QObject(parent) {
  connect(&stream_, &CursorStream::ComposedChangedSignal, this,
          &OverlayDirector::SetExcludedFromCapture, Qt::DirectConnection);
}

OverlayDirector::~OverlayDirector() = default;

// One source is enough: with no users and a single pending invitation the session already counts
// as active.
bool OverlayDirector::SessionActive() {
  const PresenceState* presence = PresenceState::Instance();
  return presence->UsersCount() > 0 || presence->InvitationsCount() > 0 ||
         presence->SlackCallActive() || presence->MSTeamsCallActive();
}

// An unknown mode counts as not sharing, and so does a missing grab manager.
bool OverlayDirector::GrabberShares() const {
  if (!parts_.grabManager) return false;
  const GrabMode mode = parts_.grabManager->GetGrabMode();
  return mode != GrabMode::kNone && mode != kGrabModeUnknown;
}

// The two sides move in opposition: when the overlay windows are kept out of the capture, the
// grabber and the extra grabs also stop drawing their cursors. Overlays made later take the state
// from the stream in CreateAnnotationOverlay.
void OverlayDirector::SetExcludedFromCapture(bool excluded) {
  parts_.mice->SetExcludedFromCapture(excluded);
  parts_.spotlights->SetExcludedFromCapture(excluded);
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->SetExcludedFromCapture(excluded);
  if (parts_.grabManager) parts_.grabManager->SetDrawCursor(!excluded);
  ExtraScreenGrabs::Instance()->SetShowMice(!excluded);
}

// The border and the pause state are left alone. Extra overlays go with the main one, but their
// geometry stays in extraShares_, so a later show can rebuild them.
void OverlayDirector::HideForGrabberMode() {
  parts_.mice->SetHiddenByGrabberMode(true);
  parts_.spotlights->SetHiddenByGrabberMode(true);
  ReleaseWindowsOverlay();
  if (mainOverlay_) ReleaseAnnotationOverlay();
}

void OverlayDirector::ShowOrHide() {
  if (GrabberShares() && !controlSharingOff_) {
    parts_.mice->SetHiddenByGrabberMode(false);
    parts_.spotlights->SetHiddenByGrabberMode(false);
    InitWindowsOverlay();
    if (!mainOverlay_) InitAnnotationOverlay();
    ShowOnCurrentResource();
  } else {
    HideForGrabberMode();
  }
  // The pause is lifted in both branches, since it is a separate reason for hiding: pointers
  // hidden for the grabber's mode stay hidden by that flag alone.
  parts_.mice->SetPaused(false);
  parts_.spotlights->SetPaused(false);
  if (!border_) InitSharedAreaBorder();
  ExtraScreenGrabs::Instance()->SetShowSharedAreaBorder(true);
  // The main overlay may have been made or released above, so the stream is told its size last.
  CheckOverlaySize();
}

// Entries in extraShares_ survive with their geometry and lose only their overlays. ShowOrHide can
// therefore bring everything back without new geometry events.
void OverlayDirector::Stop() {
  parts_.mice->ReapplyMiceHiddenFromOS();
  parts_.spotlights->SetHiddenByGrabberMode(true);
  ReleaseWindowsOverlay();
  if (mainOverlay_) ReleaseAnnotationOverlay();
  parts_.mice->SetPaused(true);
  parts_.spotlights->SetPaused(true);
  if (border_) ReleaseSharedAreaBorder();
  ExtraScreenGrabs::Instance()->StopAll();
  ExtraScreenGrabs::Instance()->SetShowSharedAreaBorder(false);
}

// Hiding takes effect with or without a session, but showing needs one. The pause flags and the
// border are not touched here; ShowOrHide handles them.
void OverlayDirector::GrabberModeChanged(bool shares) {
  VLOG(kLogInfo) << "UiInputController: grabber mode is " << (shares ? 1 : 0);
  if (!shares || controlSharingOff_) {
    HideForGrabberMode();
    return;
  }
  // Nothing is lost by returning: ShowOrHide asks the grab manager for its mode again.
  if (!SessionActive()) return;
  parts_.mice->SetHiddenByGrabberMode(false);
  parts_.spotlights->SetHiddenByGrabberMode(false);
  InitWindowsOverlay();
  if (!mainOverlay_) InitAnnotationOverlay();
  ShowOnCurrentResource();
}

// A default QSize is invalid, -1 by -1, and stands for having no main overlay.
void OverlayDirector::CheckOverlaySize() {
  stream_.MainOverlaySizeChanged(mainOverlay_ ? mainOverlay_->size() : QSize());
}

// Repeated calls are harmless, which lets ShowOrHide and GrabberModeChanged both call it without
// checking first.
void OverlayDirector::InitWindowsOverlay() {
  if (!parts_.overlayEnabled) {
    VLOG(kLogVerbose) << "UiInputController: global overlay won't be shown";
    return;
  }
  if (globalOverlay_) {
    VLOG(kLogVerbose) << "UiInputController: won't initialize windows overlay, already intialized";
    return;
  }
  globalOverlay_ = std::make_unique<GlobalOverlayLinux>();
  globalOverlay_->Init(parts_.inputHandler);
}

void OverlayDirector::ReleaseWindowsOverlay() {
  if (!globalOverlay_) {
    VLOG(kLogVerbose) << "UiInputController: won't release windows overlay, already released";
    return;
  }
  globalOverlay_.reset();
}

// Returns a parentless window that the caller must store and later hand to RemoveOverlay, which
// deletes it.
AnnotationOverlay* OverlayDirector::CreateAnnotationOverlay() {
  auto* overlay = new AnnotationOverlayLinux();
  overlay->ReadFadeAwaySetting();
  connect(overlay, &AnnotationOverlay::DrawStartedSignal, this,
          &OverlayDirector::DrawStartedSignal);
  connect(overlay, &AnnotationOverlay::DrawStoppedSignal, this,
          &OverlayDirector::DrawStoppedSignal);
  // An overlay made while the stream is already composed has missed the change signal, so it takes
  // the current state here.
  if (stream_.Composed()) overlay->SetExcludedFromCapture(true);
  // The handle is registered for as long as the window lives; RemoveOverlay takes the same winId
  // off the list.
  parts_.inputHandler->AddIgnoredHandle(overlay->winId());
  // Participants already in the roster get their pens here; AddPointer gives later ones theirs on
  // the overlays that exist by then.
  if (parts_.participants) {
    for (const Participant& participant : parts_.participants->Participants()) {
      overlay->AddWidget(participant.token, QColor(participant.colour));
    }
  }
  return overlay;
}

void OverlayDirector::InitAnnotationOverlay() {
  if (mainOverlay_) return;
  mainOverlay_ = CreateAnnotationOverlay();
  InputMessageIPCServer* input = parts_.inputServer;
  using I = InputMessageIPCServer;
  using D = OverlayDirector;
  // The handles are kept so that ReleaseAnnotationOverlay can cut exactly these connections.
  // Without that, each release and new start would add another set, and one pen event would be
  // drawn several times.
  drawingConnections_ = {
      connect(input, &I::DrawSignal, this, &D::Draw),
      connect(input, &I::EraseDrawingSignal, this, &D::Erase),
      connect(input, &I::EraseWholeDrawingSignal, this, &D::EraseWholeDrawing),
      connect(input, &I::EraseAllDrawingsSignal, this, &D::EraseAllDrawings),
      connect(input, &I::StopDrawingSignal, this, &D::StopDrawing),
      connect(input, &I::DrawGrabInputSignal, this, &D::GrabDrawingInput),
  };
  CursorStream* stream = &stream_;
  // With `this` as the context object, the disconnect in RemoveOverlay drops this lambda too.
  connect(mainOverlay_, &AnnotationOverlay::DrawingOperationSignal, this,
          [stream](const QString& token, const QString& op, const QPointF& position, double width,
                   const QColor& colour) {
            stream->DrawingOperated(token, op, position, width, colour);
          });
  // Listeners receive the overlay before its geometry is set, so they should not read its position
  // or size in this signal.
  emit MainOverlaySignal(mainOverlay_);
  mainOverlay_->UpdateGeometry(screens_, mainShare_);
  // Extra shares may have been announced while there was no main overlay. Their keys already
  // exist, so the lookup in CreateExtraOverlay inserts nothing during this loop.
  for (auto& [id, share] : extraShares_) CreateExtraOverlay(id);
  // Said once the pen events are connected: a stroke sent after this line is drawn.
  VLOG(kLogInfo) << "UiInputController: the participants' drawings are shown over the share";
}

void OverlayDirector::CreateExtraOverlay(const QString& share_id) {
  ExtraShare& share = extraShares_[share_id];
  // Without a main overlay the entry just waits with its geometry; InitAnnotationOverlay comes
  // back for it.
  if (!mainOverlay_ || share.overlay) return;
  share.overlay = CreateAnnotationOverlay();
  AnnotationOverlay* overlay = share.overlay;
  CursorStream* stream = &stream_;
  // The id is captured by value because the lambda outlives this call. The width is read at each
  // stroke, so a resized overlay reports its current one. RemoveOverlay disconnects before
  // deleting, so the captured overlay is still alive whenever this runs.
  connect(overlay, &AnnotationOverlay::DrawingOperationSignal, this,
          [stream, overlay, id = share_id.toStdString()](
              const QString& token, const QString& op, const QPointF& position, double width,
              const QColor& colour) {
            stream->ExtraDrawingOperated(id, overlay->width(), token, op, position, width, colour);
          });
  share.overlay->UpdateGeometry(share.geometry, share.resource);
  share.overlay->ShowOnCurrentResource();
}

// The order matters: the handle is unregistered while winId is still valid, and signals are cut
// before Shutdown so that nothing emitted during teardown reaches the director or the stream. The
// caller must clear its own pointer afterwards.
void OverlayDirector::RemoveOverlay(AnnotationOverlay* overlay) {
  parts_.inputHandler->RemoveIgnoredHandle(overlay->winId());
  disconnect(overlay, nullptr, this, nullptr);
  overlay->Shutdown();
  delete overlay;
}

void OverlayDirector::ReleaseAnnotationOverlay() {
  if (!mainOverlay_) return;
  VLOG(kLogInfo) << "UiInputController: the participants' drawings are no longer shown";
  // Listeners are told while the overlay still exists, so they can let go of it before it is
  // deleted.
  emit MainOverlaySignal(nullptr);
  for (const QMetaObject::Connection& connection : drawingConnections_) disconnect(connection);
  drawingConnections_.clear();
  RemoveOverlay(mainOverlay_);
  mainOverlay_ = nullptr;
  for (auto& [id, share] : extraShares_) {
    if (!share.overlay) continue;
    RemoveOverlay(share.overlay);
    share.overlay = nullptr;
    // The overlay's signals are already cut, so the stream has to be told directly to forget this
    // share's strokes.
    stream_.ClearExtraDrawing(id.toStdString());
  }
  // The main share's strokes are cleared in the same direct way, through the call that ordinary
  // drawing operations use.
  stream_.DrawingOperated(QString(), QStringLiteral("clear_all"), QPointF(0, 0), 0, QColor());
}

void OverlayDirector::ShowOnCurrentResource() {
  if (mainOverlay_) mainOverlay_->ShowOnCurrentResource();
  for (auto& [id, share] : extraShares_) {
    if (share.overlay) share.overlay->ShowOnCurrentResource();
  }
}

// Geometry, grab mode and source state may have arrived before the border existed, so the stored
// values are applied at once.
void OverlayDirector::InitSharedAreaBorder() {
  if (border_) return;
  border_ = new SharedAreaBorderLinux();
  parts_.inputHandler->AddIgnoredHandle(border_->winId());
  border_->UpdateGeometry(screens_, mainShare_);
  border_->SetGrabMode(grabMode_);
  border_->SetSourceUnavailable(videoSourceNotAvailable_);
}

void OverlayDirector::ReleaseSharedAreaBorder() {
  if (!border_) return;
  parts_.inputHandler->RemoveIgnoredHandle(border_->winId());
  border_->hide();
  delete border_;
  border_ = nullptr;
}

// The defaulted destructor frees only globalOverlay_; the annotation overlays and the border are
// raw pointers without a parent, so they must be released here.
void OverlayDirector::ReleaseOverlays() {
  ReleaseWindowsOverlay();
  if (mainOverlay_) ReleaseAnnotationOverlay();
  if (border_) ReleaseSharedAreaBorder();
}

// The list is a snapshot of borrowed pointers, valid only until an overlay is next released. Extra
// overlays follow in order of share id.
std::vector<AnnotationOverlay*> OverlayDirector::AllOverlays() const {
  std::vector<AnnotationOverlay*> overlays;
  if (mainOverlay_) overlays.push_back(mainOverlay_);
  for (const auto& [id, share] : extraShares_) {
    if (share.overlay) overlays.push_back(share.overlay);
  }
  return overlays;
}

// Null means either an unknown share or one whose overlay is not made yet. Using find keeps a mere
// question from adding an entry.
AnnotationOverlay* OverlayDirector::ExtraOverlay(const QString& share_id) const {
  const auto found = extraShares_.find(share_id);
  return found == extraShares_.end() ? nullptr : found->second.overlay;
}

// A peer with no entry is routed by the point, one with an empty id goes to the main overlay, and
// one with a share id goes to that share alone. In that last case null is possible, and Draw and
// Erase then drop the event rather than draw it on another screen.
AnnotationOverlay* OverlayDirector::OverlayForPeer(const QString& session_token, int x,
                                                   int y) const {
  const auto peer = peerShares_.find(session_token);
  if (peer == peerShares_.end()) return OverlayAt(x, y);
  if (peer->second.isEmpty()) return mainOverlay_;
  return ExtraOverlay(peer->second);
}

// The main share wins where areas overlap, then the first extra in id order. A point outside them
// all falls back to the main overlay, which can be null.
AnnotationOverlay* OverlayDirector::OverlayAt(int x, int y) const {
  if (mainShare_.Contains(x, y)) return mainOverlay_;
  for (const auto& [id, share] : extraShares_) {
    if (share.overlay && share.resource.Contains(x, y)) return share.overlay;
  }
  return mainOverlay_;
}

// Shares without an overlay are listed too, with their size, overlay and fades fields left at the
// defaults.
std::vector<CursorShare> OverlayDirector::ExtraCursorShares() const {
  std::vector<CursorShare> shares;
  for (const auto& [id, share] : extraShares_) {
    CursorShare cursors;
    cursors.id = id.toStdString();
    cursors.resource = share.resource;
    if (share.overlay) {
      cursors.size = share.overlay->size();
      cursors.overlay = true;
      cursors.fades = share.overlay->FadeAway();
    }
    shares.push_back(cursors);
  }
  return shares;
}

// The resource is filled only while the grabber shares. The size is not set here because
// CheckOverlaySize sends it to the stream separately.
CursorShare OverlayDirector::MainCursorShare() const {
  CursorShare cursors;
  if (GrabberShares()) cursors.resource = mainShare_;
  if (mainOverlay_) {
    cursors.overlay = true;
    cursors.fades = mainOverlay_->FadeAway();
  }
  return cursors;
}

void OverlayDirector::Draw(QString session_token, int x, int y) {
  if (AnnotationOverlay* overlay = OverlayForPeer(session_token, x, y)) {
    overlay->Draw(session_token, x, y);
  }
}

void OverlayDirector::Erase(QString session_token, int x, int y) {
  if (AnnotationOverlay* overlay = OverlayForPeer(session_token, x, y)) {
    overlay->Erase(session_token, x, y);
  }
}

// This goes to all overlays, not just the peer's current one, since a participant who switched
// shares may have left strokes on several.
void OverlayDirector::EraseWholeDrawing(QString session_token) {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->EraseWholeDrawing(session_token);
}

void OverlayDirector::EraseAllDrawings() {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->EraseAllDrawings();
}

void OverlayDirector::StopDrawing(QString session_token) {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->StopDrawing(session_token);
}

void OverlayDirector::GrabDrawingInput(bool grab) {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->GrabInput(grab);
}

// An empty id is stored too, and differs from having no entry: it pins the peer to the main
// overlay instead of routing by point.
void OverlayDirector::PeerShareChanged(QString session_token, QString share_id) {
  VLOG(kLogInfo) << "UiInputController: " << session_token.toStdString() << " acts on "
                 << (share_id.isEmpty() ? std::string("the main screen") : share_id.toStdString());
  peerShares_[session_token] = share_id;
}

// The first geometry for an id also creates its entry. The values are stored before
// CreateExtraOverlay runs because it places the new window from them.
void OverlayDirector::ExtraGeometryChanged(QString share_id, DesktopGeometry desktop_geometry,
                                           SharableResourceDescription resource) {
  ExtraShare& share = extraShares_[share_id];
  share.geometry = desktop_geometry;
  share.resource = resource;
  if (share.overlay) {
    share.overlay->UpdateGeometry(desktop_geometry, resource);
  } else {
    CreateExtraOverlay(share_id);
  }
  stream_.Schedule();
}

// The entry holds a plain pointer, so the overlay must be removed before the erase or it would
// leak.
void OverlayDirector::ExtraRemoved(QString share_id) {
  const auto found = extraShares_.find(share_id);
  if (found == extraShares_.end()) return;
  if (found->second.overlay) RemoveOverlay(found->second.overlay);
  extraShares_.erase(found);
  stream_.ForgetShare(share_id.toStdString());
}

// The values are kept even when no window exists, for those made later. An existing overlay may
// change size here, so the stream is told afterwards.
void OverlayDirector::UpdateMetrics(DesktopGeometry geometry,
                                    SharableResourceDescription resource) {
  screens_ = geometry;
  mainShare_ = resource;
  if (mainOverlay_) mainOverlay_->UpdateGeometry(geometry, resource);
  if (border_) border_->UpdateGeometry(geometry, resource);
  CheckOverlaySize();
}

void OverlayDirector::SetGrabMode(const QString& grab_mode) {
  grabMode_ = grab_mode;
  if (border_) border_->SetGrabMode(grab_mode);
}

void OverlayDirector::SetSourceUnavailable(bool not_available) {
  videoSourceNotAvailable_ = not_available;
  if (border_) border_->SetSourceUnavailable(not_available);
}

// `hidden` affects only the mouse widget; the pen is added to the overlays either way.
void OverlayDirector::AddPointer(const QString& token, const QString& name, const QColor& colour,
                                 bool hidden) {
  parts_.mice->AddMouseWidget(token, name, colour, hidden);
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->AddWidget(token, colour);
}

void OverlayDirector::RemovePointer(const QString& token) {
  parts_.mice->RemoveMouseWidget(token);
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->RemoveWidget(token);
}

// The pointer is added back with hidden set to false, so one that was hidden before shows after
// the replacement.
void OverlayDirector::ReplacePointer(const QString& token, const QString& name,
                                     const QColor& colour) {
  parts_.mice->RemoveMouseWidget(token);
  parts_.mice->AddMouseWidget(token, name, colour, false);
  for (AnnotationOverlay* overlay : AllOverlays()) {
    overlay->RemoveWidget(token);
    overlay->AddWidget(token, colour);
  }
}

void OverlayDirector::AddGuestSteerer(const QString& token, const QString& name,
                                      const QColor& colour) {
  guestSteerers_.insert(token);
  AddPointer(token, name, colour, false);
}

// The set decides: a second call for the same token returns false and leaves pointers and pens
// alone.
bool OverlayDirector::RemoveGuestSteerer(const QString& token) {
  if (guestSteerers_.erase(token) == 0) return false;
  RemovePointer(token);
  return true;
}

// RemovePointer does not touch guestSteerers_, so the loop's iterator stays valid.
// RemoveGuestSteerer would erase from the set being walked.
void OverlayDirector::ForgetGuestSteerers() {
  for (const QString& token : guestSteerers_) {
    stream_.ForgetPointer(token);
    RemovePointer(token);
  }
  guestSteerers_.clear();
}

Json::Value OverlayDirector::DescribeCursor(const QString& token) const {
  return parts_.mice->DescribeCursor(token);
}

QString OverlayDirector::ShowNamesCursors() const {
  return parts_.mice->ShowNamesCursors();
}

// Both output pointers are dereferenced at once, so neither may be null.
bool OverlayDirector::PointerTool(const QString& token, QString* tool, QColor* colour) const {
  return parts_.mice->GetUserTool(token, *tool, *colour);
}

// A participant who also steers appears once, because the set merges the two sources.
std::set<QString> OverlayDirector::LookTokens() const {
  std::set<QString> tokens(guestSteerers_.begin(), guestSteerers_.end());
  if (parts_.participants) {
    for (const Participant& participant : parts_.participants->Participants()) {
      tokens.insert(participant.token);
    }
  }
  return tokens;
}
