/*
 * Shows the participants' cameras as tiles, with an optional chat beside them and a control bar
 * below. The renderer delivers frames to OnFrames on its timer thread, which writes pictures into
 * the tiles and emits signals for other tile changes, so that those run on the window's thread.
 * participants_ and tiles_ are parallel lists, the same index meaning the same person, and change
 * under frame_mutex_. Changes of the tile count, the view or the featured person go through
 * UpdateCanvasRatio to Relayout, which places the tiles by LayoutTiles. Frames run from showEvent
 * until closeEvent, and a hide also ends in a close.
 */
#include "gui/session/session-window.h"

#include <algorithm>
#include <set>

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

#include "gui/app/capture-exclusion.h"
#include "gui/session/participant-tile.h"
#include "gui/session/session-layout.h"
#include "gui/session/video-conferencing-renderer.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// How long a new speaker must wait before the view follows. Each start() begins the wait again, so
// quick changes of speaker do not make the large tile jump about.
constexpr int kFollowDelayMs = 800;
constexpr int kChatMinimum = 260;
constexpr int kChatMaximum = 560;
constexpr int kTileAreaMinimum = 400;

}  // namespace

// ---- The splitter. ----

SessionHubSplitterHandle::SessionHubSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent) {}

void SessionHubSplitterHandle::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QSplitterHandle::enterEvent(event);
}

void SessionHubSplitterHandle::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QSplitterHandle::leaveEvent(event);
}

void SessionHubSplitterHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int line = hovered_ ? 3 : 1;
  const QColor color = hovered_ ? QColor(ColorManager::Instance()->Color(PaletteColor::Accent))
                                : QColor(80, 80, 80, 255);
  // Painted along the right edge of the handle: at 8 px wide, the hovered line covers x = 5 to 7
  // and the idle one x = 7. The rest of the handle can be grabbed but stays unpainted.
  painter.fillRect(QRect(width() - line, 0, line, height()), color);
}

// QSplitter asks for a handle through this method when a widget is added, which is how the hover
// line gets in.
QSplitterHandle* SessionHubSplitter::createHandle() {
  return new SessionHubSplitterHandle(orientation(), this);
}

// ---- The window. ----

SessionWindow::SessionWindow(bool viewer, const PresenceState* presence, QWidget* parent)
    : QWidget(parent), viewer_(viewer), presence_(presence) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setContentsMargins(0, 0, 0, 0);
  setMinimumSize(400, 300);
  resize(720, 540);
  setStyleSheet(".SessionWindow {background-color: #1e1f22;}");
  setWindowTitle(tr("Velnor session hub"));
  setWindowIcon(ResourceIcon(":/icons/logo"));

  // The tile area is made inside the splitter: a subtree joining a parent later is restyled.
  splitter_ = new SessionHubSplitter(Qt::Horizontal, this);
  area_ = new QWidget(splitter_);
  area_->setContentsMargins(0, 0, 0, 0);
  // The area's resize events, not the window's, drive Relayout, so dragging the splitter fits the
  // tiles anew as well.
  area_->installEventFilter(this);
  area_->setMinimumWidth(kTileAreaMinimum);
  canvas_ = new QWidget(area_);
  canvas_->setContentsMargins(0, 0, 0, 0);
  canvas_->setStyleSheet(".QWidget {background-color: #1e1f22;}");
  count_label_ = new QLabel(canvas_);
  count_label_->setStyleSheet(
      ".QLabel { color:#ffffff; background-color: rgba(46, 56, 61, 0.7); border-radius: 11px; "
      "padding: 2px 8px; }");
  count_label_->setFont(FontManager::BoldFont(12));
  count_label_->hide();
  // The tiles sit on a layer as large as their grid. A new row narrows the canvas and centres
  // the rows again, which moves every tile in the canvas but none in the layer: the layer is
  // moved with its pixels as one, instead of each tile, each move of which Qt pays with a look
  // at every tile above it. Painted in the canvas's colour, the layer shows as the canvas did.
  tile_layer_ = new QWidget(canvas_);
  tile_layer_->setAttribute(Qt::WA_StaticContents);
  tile_layer_->setAutoFillBackground(true);
  QPalette layer_palette = tile_layer_->palette();
  layer_palette.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
  tile_layer_->setPalette(layer_palette);
  auto* area_layout = new QVBoxLayout(area_);
  area_layout->setContentsMargins(0, 0, 0, 0);
  area_layout->setSpacing(0);
  area_layout->addWidget(canvas_, 0, Qt::AlignCenter);
  // The canvas follows the area's size, never the other way round: its fixed size must not
  // become the area's minimum, or the splitter and the window could no longer shrink the tiles.
  area_layout->setSizeConstraint(QLayout::SetNoConstraint);

  splitter_->setHandleWidth(8);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(area_);
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int) { OnChatSplitterMoved(); });

  bar_container_ = new QWidget(this);
  bar_layout_ = new QVBoxLayout(bar_container_);
  bar_layout_->setContentsMargins(0, 0, 0, 0);
  bar_layout_->setSpacing(0);
  // Takes no room until SetControlBar puts a bar into it.
  bar_container_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_, 1);
  layout->addWidget(bar_container_, 0);

  follow_timer_ = new QTimer(this);
  follow_timer_->setSingleShot(true);
  follow_timer_->setInterval(kFollowDelayMs);
  connect(follow_timer_, &QTimer::timeout, this, &SessionWindow::ApplyFollowedSpeaker);

  // Has no parent, so the destructor deletes it. The callback captures this window and is called
  // on the renderer's timer thread.
  renderer_ = new VideoConferencingRenderer(viewer_);
  renderer_->Init([this](const VideoFrameCollection& frames) { OnFrames(frames); });
  connect(renderer_, &VideoConferencingRenderer::AddWebcamSignal, this, &SessionWindow::AddWebcam);
  connect(renderer_, &VideoConferencingRenderer::RemoveWebcamSignal, this,
          &SessionWindow::RemoveWebcam);
  connect(renderer_, &VideoConferencingRenderer::VoiceScoreSignal, this,
          &SessionWindow::OnVoiceScore);
  connect(renderer_, &VideoConferencingRenderer::ActiveSpeakerSignal, this,
          &SessionWindow::OnActiveSpeaker);
  connect(renderer_, &VideoConferencingRenderer::HiddenCountSignal, this,
          &SessionWindow::OnHiddenCount);
  // The window listens to its own signals to change threads: emitted by OnFrames on the timer
  // thread, they are queued to the window's thread. A direct call would touch widgets from the
  // wrong thread and, where the slot locks frame_mutex_, block on the lock OnFrames already holds.
  connect(this, &SessionWindow::SetCamInfoSignal, this, &SessionWindow::OnSetCamInfoSignal);
  connect(this, &SessionWindow::HandleLoading, this, &SessionWindow::OnHandleLoading);
  connect(this, &SessionWindow::ShowAvatarSignal, this, &SessionWindow::OnShowAvatarSignal);
}

SessionWindow::~SessionWindow() {
  // The owner's widgets outlive the hub.
  SetControlBar(nullptr);
  SetChatWidget(nullptr);
  // The renderer's callback points into this window and must not run past this point, so it is
  // released and deleted before the members go.
  renderer_->Release();
  delete renderer_;
}

// ---- Participants. ----

int SessionWindow::IndexOfParticipant(const QString& session_token) const {
  // Returns -1 for an unknown token. The index is used for tiles_ too, which works as long as both
  // lists are changed together.
  for (int i = 0; i < participants_.size(); ++i) {
    if (participants_[i].session_token == session_token) return i;
  }
  return -1;
}

// Null when the participant has already left, which can happen while a queued signal is on its
// way; callers have to check.
ParticipantTile* SessionWindow::FirstTile(const QString& session_token) const {
  for (ParticipantTile* tile : tiles_) {
    if (tile->SessionToken() == session_token) return tile;
  }
  return nullptr;
}

void SessionWindow::SetParticipant(const QString& session_token, const QString& username,
                                   const QString& email) {
  // Held for the whole change, layout included, so the frame thread never meets the two lists at
  // different lengths.
  std::lock_guard<std::mutex> lock(frame_mutex_);
  const int index = IndexOfParticipant(session_token);
  if (index >= 0) {
    participants_[index].username = username;
    participants_[index].email = email;
    if (index < tiles_.size()) tiles_[index]->SetAvatarUser(email, username);
  } else {
    // The audio state may arrive before the participant does; SetAudioInputState keeps it in
    // muted_ for this moment.
    const bool muted = muted_.value(session_token, false);
    participants_.append({session_token, username, email, muted});
    auto* tile = new ParticipantTile(presence_, tile_layer_);
    tile->Initialize(tile_size_, QString(), username);
    tile->setCursor(Qt::PointingHandCursor);
    tile->SetSessionToken(session_token);
    tile->SetAvatarUser(email, username);
    tile->SetMuted(muted);
    connect(tile, &ParticipantTile::PinCameraSignal, this, &SessionWindow::OnTilePinClicked);
    // Must follow SetSessionToken: the handlers capture the tile's token by value.
    ApplyMenuHandlers(tile);
    tiles_.append(tile);
    // Emitted with frame_mutex_ held, and std::mutex is not recursive: a directly connected
    // receiver must not call back into a method that locks it, such as SetParticipant or
    // RemoveParticipant.
    EmitViewToggleState();
    UpdateCanvasRatio();
    // After the layout: the avatar is drawn once, at the tile's new size. The frame thread
    // sees the tile only under the lock held here.
    tile->ShowAvatar(true);
  }
  UpdateTitle();
}

void SessionWindow::RemoveParticipant(const QString& session_token) {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  // Forgotten even for an unknown participant, since a state can be stored before the participant
  // is added.
  muted_.remove(session_token);
  const int index = IndexOfParticipant(session_token);
  if (index < 0) return;
  participants_.removeAt(index);
  // The frame thread uses tiles under the same lock, so it cannot be drawing into this one while
  // it is deleted.
  delete tiles_.takeAt(index);
  EmitViewToggleState();
  UpdateCanvasRatio();
  UpdateTitle();
}

void SessionWindow::ClearParticipants() {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  muted_.clear();
  if (participants_.isEmpty()) return;
  qDeleteAll(tiles_);
  tiles_.clear();
  participants_.clear();
  EmitViewToggleState();
  UpdateCanvasRatio();
  UpdateTitle();
}

void SessionWindow::SetAudioInputState(const QString& session_token, const QString& state) {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  // Any state other than "muted" counts as not muted.
  const bool muted = state == "muted";
  muted_[session_token] = muted;
  const int index = IndexOfParticipant(session_token);
  if (index < 0) return;
  participants_[index].muted = muted;
  if (index < tiles_.size()) tiles_[index]->SetMuted(muted);
}

void SessionWindow::UpdateTitle() {
  const int n = participants_.size();
  if (n == 0) {
    setWindowTitle(tr("Velnor session hub"));
  } else if (n == 1) {
    setWindowTitle(tr("Velnor session hub (1 participant)"));
  } else {
    setWindowTitle(tr("Velnor session hub (%1 participants)").arg(n));
  }
}

// ---- Frames (the renderer's timer thread). ----

void SessionWindow::OnFrames(const VideoFrameCollection& frames) {
  // Keeps the tiles alive and the indexes valid during the delivery, because the window's thread
  // adds and deletes tiles under this lock.
  std::lock_guard<std::mutex> lock(frame_mutex_);
  std::set<QString> seen;
  for (const VideoFrame& frame : frames) {
    const int index = IndexOfParticipant(frame.session_token);
    if (index < 0 || index >= tiles_.size()) continue;
    ParticipantTile* tile = tiles_[index];
    seen.insert(frame.session_token);
    // Sent when the camera differs from the one the tile knows. Until the queued slot has run,
    // later deliveries may send it again, which merely repeats the same values.
    if (tile->CameraId() != frame.id) emit SetCamInfoSignal(frame.session_token, frame.id, frame.username);
    if (tile->IsAvatarMode()) emit ShowAvatarSignal(frame.session_token, false);
    if (frame.has_frame) {
      emit HandleLoading(frame.session_token, false);
      // The picture goes into the tile right here on the timer thread; mode, name and loading
      // changes travel as signals.
      tile->UpdateFrame(frame.frame);
    } else {
      emit HandleLoading(frame.session_token, true);
    }
  }
  // A participant without an entry in this delivery falls back to the avatar: if only A is in it
  // while B still shows a camera, B is sent ShowAvatarSignal with true. An entry without a picture
  // counts as seen and shows as loading instead.
  for (int i = 0; i < tiles_.size() && i < participants_.size(); ++i) {
    const QString& token = participants_[i].session_token;
    if (!seen.contains(token) && !tiles_[i]->IsAvatarMode()) emit ShowAvatarSignal(token, true);
  }
}

void SessionWindow::OnSetCamInfoSignal(QString session_token, QString id, QString username) {
  // The frame delivery reads the camera id and the avatar mode on the timer thread: they change
  // under the frame mutex only.
  std::lock_guard<std::mutex> lock(frame_mutex_);
  ParticipantTile* tile = FirstTile(session_token);
  if (!tile) return;
  tile->SetCameraId(id);
  tile->SetUsername(username);
  tile->SetActiveSpeaker(!active_speaker_token_.isEmpty() && active_speaker_token_ == session_token);
  tile->MarkUnpinned();
  if (!pinned_token_.isEmpty() && pinned_token_ == session_token) tile->MarkPinned();
  // UpdateCanvasRatio and Relayout take no lock themselves, so they can be called while it is
  // held.
  if (SpeakerLayout() && session_token == FeaturedToken()) UpdateCanvasRatio();
}

void SessionWindow::OnHandleLoading(QString session_token, bool start) {
  ParticipantTile* tile = FirstTile(session_token);
  if (!tile) return;
  // OnFrames sends a loading signal with each entry, so only a real change may start or stop the
  // animation.
  if (start && !tile->IsLoading()) tile->StartLoading();
  if (!start && tile->IsLoading()) tile->StopLoading();
}

void SessionWindow::OnShowAvatarSignal(QString session_token, bool show) {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  ParticipantTile* tile = FirstTile(session_token);
  if (!tile) return;
  if (!show) {
    tile->ShowAvatar(false);
    return;
  }
  // With the id cleared, the next frame no longer matches the tile's camera and OnFrames sends the
  // camera info again. HasVisibleCamera also stops counting this tile.
  tile->SetCameraId(QString());
  tile->SetActiveSpeaker(!active_speaker_token_.isEmpty() && active_speaker_token_ == session_token);
  tile->ShowAvatar(true);
}

// ---- Speakers, pin and view. ----

void SessionWindow::OnVoiceScore(QString session_token, double voice_score) {
  for (ParticipantTile* tile : tiles_) {
    if (tile->SessionToken() == session_token && tile->isVisible()) {
      tile->SetVoiceScore(voice_score);
      return;
    }
  }
}

bool SessionWindow::HasVisibleCamera(const QString& session_token) const {
  return std::any_of(tiles_.begin(), tiles_.end(), [&](ParticipantTile* tile) {
    return tile->SessionToken() == session_token && !tile->CameraId().isEmpty();
  });
}

bool SessionWindow::SpeakerLayout() const {
  // With fewer than two tiles the grid is used although speaker_view_ stays set, so the speaker
  // layout returns by itself when a second participant joins.
  return speaker_view_ && tiles_.size() >= 2;
}

QString SessionWindow::FeaturedToken() const {
  // A pin outranks the followed speaker. Both may be empty.
  return pinned_token_.isEmpty() ? followed_token_ : pinned_token_;
}

void SessionWindow::OnActiveSpeaker(QString session_token) {
  if (session_token == active_speaker_token_) return;
  active_speaker_token_ = session_token;
  // The speaker marks change at once; only the layout and the choice of cameras wait for the
  // timer.
  for (ParticipantTile* tile : tiles_) {
    tile->SetActiveSpeaker(!session_token.isEmpty() && tile->SessionToken() == session_token);
  }
  const bool follow =
      SpeakerLayout() && pinned_token_.isEmpty() && session_token != followed_token_;
  // True when some cameras are hidden and the speaker has none on screen, so the speaker may need
  // to be swapped in even in the grid view or beside a pin.
  const bool swap_in = hidden_count_ > 0 && !HasVisibleCamera(session_token);
  if (!session_token.isEmpty() && (follow || swap_in)) follow_timer_->start();
}

void SessionWindow::ApplyFollowedSpeaker() {
  // The conditions are checked again because speaker, pin, view or hidden count may have changed
  // during the 800 ms.
  if (active_speaker_token_.isEmpty()) return;
  if (hidden_count_ > 0 && !HasVisibleCamera(active_speaker_token_)) {
    // Asked for before followed_token_ changes, so the renderer is given the participant featured
    // up to now along with the new speaker.
    renderer_->SwapInSpeaker(active_speaker_token_.toStdString(), FeaturedToken().toStdString());
  }
  if (SpeakerLayout() && pinned_token_.isEmpty() && active_speaker_token_ != followed_token_) {
    followed_token_ = active_speaker_token_;
    UpdateCanvasRatio();
  }
}

void SessionWindow::OnHiddenCount(int hidden) {
  if (hidden == hidden_count_) return;
  hidden_count_ = hidden;
  Relayout();
}

void SessionWindow::OnTilePinClicked() {
  // sender() names the clicked tile, which works because the tile's signal is connected to this
  // slot directly and not through a lambda.
  auto* tile = qobject_cast<ParticipantTile*>(sender());
  if (!tile || tile->SessionToken().isEmpty()) return;
  const QString token = tile->SessionToken();
  // A follow still waiting must not change the layout right after the user's own choice.
  follow_timer_->stop();
  // In the grid a click pins and switches to the speaker view. There, a click on the pinned tile
  // releases it and follows the active speaker again, while a click on another tile moves the pin.
  if (!speaker_view_) {
    pinned_token_ = token;
    speaker_view_ = true;
  } else if (token == pinned_token_) {
    pinned_token_.clear();
    followed_token_ = active_speaker_token_;
  } else {
    pinned_token_ = token;
  }
  ApplyPinMarks();
  EmitViewToggleState();
  UpdateCanvasRatio();
}

void SessionWindow::ToggleView() {
  follow_timer_->stop();
  if (!speaker_view_) {
    speaker_view_ = true;
    // Starts with whoever speaks now; when nobody does, the token is empty and Relayout enlarges
    // the first tile.
    followed_token_ = active_speaker_token_;
  } else {
    speaker_view_ = false;
    // A pin has no meaning in the grid, so leaving the speaker view drops it.
    pinned_token_.clear();
  }
  ApplyPinMarks();
  EmitViewToggleState();
  UpdateCanvasRatio();
}

void SessionWindow::ApplyPinMarks() {
  for (ParticipantTile* tile : tiles_) {
    if (!pinned_token_.isEmpty() && tile->SessionToken() == pinned_token_) {
      tile->MarkPinned();
    } else {
      tile->MarkUnpinned();
    }
  }
}

void SessionWindow::EmitViewToggleState() {
  // Switching views is offered from two tiles up, the same limit SpeakerLayout uses.
  emit ViewToggleStateSignal(tiles_.size() >= 2, speaker_view_);
}

void SessionWindow::AddWebcam() {
  if (!isVisible()) showNormal();
}

void SessionWindow::RemoveWebcam() {}

// ---- Layout. ----

void SessionWindow::UpdateCanvasRatio() {
  canvas_ratio_ = CanvasRatio(static_cast<int>(tiles_.size()), SpeakerLayout());
  Relayout();
}

void SessionWindow::Relayout() {
  const int n = static_cast<int>(tiles_.size());
  // Stays 0, the first tile, when nobody is featured or the featured participant has left.
  int large = 0;
  if (SpeakerLayout()) {
    const QString featured = FeaturedToken();
    for (int i = 0; i < n && !featured.isEmpty(); ++i) {
      if (tiles_[i]->SessionToken() == featured) {
        large = i;
        break;
      }
    }
  }
  const TileLayout layout =
      LayoutTiles(area_->width(), area_->height(), canvas_ratio_, n, SpeakerLayout(), large);
  canvas_->setFixedSize(layout.canvas);
  count_label_->hide();
  // The speaker layout returns no valid size, so new tiles then start at the size of the last
  // grid.
  if (layout.grid_tile_size.isValid()) tile_size_ = layout.grid_tile_size;
  // The layer covers just the box around all tiles. With three tiles in a 720 x 540 area that box
  // is 697 x 523 at (11, 8).
  QRect bounds;
  for (const QRect& rect : layout.tiles) bounds |= rect;
  // Moved, then sized: the move copies the layer's pixels, and a size of static contents
  // paints only what it uncovers.
  tile_layer_->move(bounds.topLeft());
  tile_layer_->resize(bounds.size());
  for (int i = 0; i < n && i < static_cast<int>(layout.tiles.size()); ++i) {
    // LayoutTiles works in canvas coordinates and the tiles live in the layer, so the layer's
    // origin is taken off: in that example the third tile moves from (187, 273) to (176, 265).
    tiles_[i]->SetTileGeometry(layout.tiles[i].translated(-bounds.topLeft()));
    // A child added to a window that is already visible stays hidden until it is shown.
    tiles_[i]->show();
  }
}

void SessionWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
}

bool SessionWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_ && event->type() == QEvent::Resize) Relayout();
  // The bar posts a layout request when its contents change, which may change the width it needs.
  if (bar_ && watched == bar_ && event->type() == QEvent::LayoutRequest) UpdateMinimumWidth();
  // The events are only observed; area and bar still handle them themselves.
  return false;
}

// ---- Participant menu. ----

void SessionWindow::SetParticipantMenuHandlers(MenuPredicate predicate, MenuAction action) {
  menu_predicate_ = std::move(predicate);
  menu_action_ = std::move(action);
  // Brings the tiles already present up to date; later ones get the handlers in SetParticipant.
  for (ParticipantTile* tile : tiles_) ApplyMenuHandlers(tile);
}

void SessionWindow::ApplyMenuHandlers(ParticipantTile* tile) {
  // Removes the earlier connection first, or setting the handlers twice would ask for the menu
  // twice per click.
  disconnect(tile, &ParticipantTile::MenuRequestedSignal, this, nullptr);
  const QString token = tile->SessionToken();
  // The tile with the token "local" gets no menu, nor does any tile while one of the two handlers
  // is empty.
  if (menu_predicate_ && menu_action_ && token != "local") {
    tile->SetMenuAvailability([this, token] { return menu_predicate_ && menu_predicate_(token); });
    connect(tile, &ParticipantTile::MenuRequestedSignal, this, [this, token](QPoint top_right) {
      if (menu_action_) menu_action_(token, top_right);
    });
  } else {
    tile->SetMenuAvailability({});
  }
}

// ---- Chat and bar. ----

void SessionWindow::SetChatWidget(QWidget* chat) {
  if (chat == chat_) return;
  // The old chat goes back to its owner without a parent and is not deleted here.
  if (chat_) chat_->setParent(nullptr);
  chat_ = chat;
  if (chat_) {
    chat_->setMinimumWidth(kChatMinimum);
    chat_->setMaximumWidth(kChatMaximum);
    // Set before the chat joins the splitter, which would show an added widget that was not hidden
    // explicitly. A chat that replaces an open one stays open.
    chat_->setVisible(chat_open_);
    splitter_->addWidget(chat_);
  } else {
    chat_open_ = false;
  }
  UpdateMinimumWidth();
  Relayout();
}

void SessionWindow::SetChatOpen(bool open) {
  if (!chat_ || open == chat_open_) return;
  chat_open_ = open;
  if (open) {
    chat_->show();
    // The handle beside a chat that was hidden is placed only on the splitter's next pass.
    splitter_->refresh();
    const int chat = std::clamp(chat_width_, kChatMinimum, kChatMaximum);
    // The handle takes its 8 px out of the splitter's width too; left out, QSplitter would scale
    // the chat down from the width it is meant to get.
    const int tiles =
        std::max(splitter_->width() - splitter_->handleWidth() - chat, kTileAreaMinimum);
    // A splitter 1000 px wide with a 300 px chat leaves 692 px for the tiles, as 692 + 8 + 300 =
    // 1000.
    splitter_->setSizes({tiles, chat});
  } else {
    // Read before the hide, while the width is still the one on screen, so that the chat reopens
    // at the same size.
    if (chat_->isVisible()) chat_width_ = chat_->width();
    chat_->hide();
  }
  UpdateMinimumWidth();
  emit ChatToggledSignal(chat_open_);
  Relayout();
}

void SessionWindow::ToggleChat() {
  SetChatOpen(!chat_open_);
}

void SessionWindow::OnChatSplitterMoved() {
  // Remembers the width the user dragged to; the check leaves out moves made while the chat is
  // hidden.
  if (chat_ && chat_->isVisible()) chat_width_ = chat_->width();
}

void SessionWindow::UpdateMinimumWidth() {
  // 660 is the sum of the 400 px tile minimum and the 260 px chat minimum. A bar that needs more
  // raises it further.
  int minimum = chat_ && chat_open_ ? 660 : 400;
  if (bar_) minimum = std::max(minimum, bar_->minimumSizeHint().width());
  setMinimumWidth(minimum);
}

void SessionWindow::SetControlBar(QWidget* bar) {
  if (bar == bar_) return;
  if (bar_) {
    // The old bar lives on with its owner, so the window must stop watching it before letting it
    // go.
    bar_->removeEventFilter(this);
    bar_layout_->removeWidget(bar_);
    bar_->setParent(nullptr);
  }
  bar_ = bar;
  if (bar_) {
    bar_layout_->addWidget(bar_);
    bar_->installEventFilter(this);
  }
  bar_container_->setVisible(bar_ != nullptr);
  UpdateMinimumWidth();
}

// ---- Window events. ----

bool SessionWindow::event(QEvent* event) {
  // Qt makes the window anew when a child needs a native surface (an OpenGL view of a docked
  // widget): the new X window must carry the capture mark as well.
  if (event->type() == QEvent::WinIdChange && isVisible()) ExcludeWindowFromCapture(winId());
  return QWidget::event(event);
}

void SessionWindow::showEvent(QShowEvent* event) {
  // Arms hideEvent again, so the next hide runs the close path once more.
  closed_ = false;
  ExcludeWindowFromCapture(winId());
  QWidget::showEvent(event);
  renderer_->StartFrameTimer();
  emit OnShownSignal();
}

void SessionWindow::closeEvent(QCloseEvent* event) {
  // Set first, because closing also hides the window, and hideEvent would otherwise call close()
  // again.
  closed_ = true;
  // The chat closes with the hub, and the signal lets the owner's chat control follow. A hub shown
  // again therefore starts without it, but with its width remembered.
  if (chat_open_ && chat_) {
    if (chat_->isVisible()) chat_width_ = chat_->width();
    chat_open_ = false;
    chat_->hide();
    UpdateMinimumWidth();
    emit ChatToggledSignal(false);
  }
  QWidget::closeEvent(event);
  renderer_->StopFrameTimer();
  emit OnClosedSignal();
}

void SessionWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Every hide ends in the close path: a minimised hub stops its frames and tells its owner.
  if (!closed_) close();
}
