#include "gui/session/participant-tile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kAvatarDelayMs = 120;
constexpr int kAvatarRebuildStep = 4;
constexpr int kBadgeSize = 24;
constexpr int kMargin = 5;
constexpr int kAvatarRadius = 10;

// The tile's own colour, drawn by the tile: the picture's area, the avatar's corners and the
// camera view's background all show this colour, so none of them paints a background of its own.
const QColor kTileColour(0x1e, 0x1f, 0x22);
// One sheet for every child: parsed once per tile, not once per child.
const char kTileSheet[] =
    "QLabel#ring_overlay { border:3px solid @accent; border-radius:10px; "
    "background-color:transparent; } "
    "ElidedLabel#tile_name { color: #ffffff; border-radius: 4px; padding: 6px 9px; "
    "background-color: rgba(46, 56, 61, 0.5); } "
    "QPushButton#tile_more { border: none; border-radius: 12px; padding: 0px; "
    "background-color: rgba(46, 56, 61, 0.55); } "
    "QPushButton#tile_more:hover { background-color: rgba(46, 56, 61, 0.8); }";

const char kBadgeSheet[] =
    "QLabel#tile_badge { border-radius: 12px; background-color: rgba(46, 56, 61, 0.55); }";

QPixmap BadgePixmap(const QString& path) {
  return TintableIcon(path, QSize(16, 16)).ToIcon(Qt::white).pixmap(QSize(16, 16));
}

// A badge as the 24 px label with the badge sheet draws it, on a transparent picture: made once
// per kind and pixel ratio and painted by every tile. In the application's pixmap cache, which
// goes with the application.
QPixmap BadgePicture(const QString& path, qreal ratio) {
  const QString key = QStringLiteral("velnor_tile_badge:%1@%2").arg(path).arg(ratio);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  QLabel badge;
  badge.setObjectName("tile_badge");
  badge.setStyleSheet(kBadgeSheet);
  badge.setFixedSize(kBadgeSize, kBadgeSize);
  badge.setContentsMargins(0, 0, 0, 0);
  badge.setPixmap(BadgePixmap(path));
  badge.setAlignment(Qt::AlignCenter);
  badge.ensurePolished();
  QPixmap picture(QSize(kBadgeSize, kBadgeSize) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  badge.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  QPixmapCache::insert(key, picture);
  return picture;
}

// Tiles whose avatar waits to be drawn at its settled size. Every tile's timer starts at the
// same grid change, so they all end in the same pass: a few are drawn per pass instead.
constexpr int kAvatarUpdatesPerPass = 4;

std::deque<QPointer<ParticipantTile>>& PendingAvatarUpdates() {
  static std::deque<QPointer<ParticipantTile>> pending;
  return pending;
}

// A single-shot timer owned by the application, so that a later application gets its own.
QTimer* ApplicationTimer(QPointer<QTimer>& timer, void (*slot)()) {
  if (!timer) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, slot);
  }
  return timer;
}

QTimer* AvatarUpdateTimer() {
  static QPointer<QTimer> timer;
  return ApplicationTimer(timer, &ParticipantTile::UpdatePendingAvatars);
}

// Tiles waiting for their size to settle. A grid change resizes every tile at once: one timer
// for all of them, started once, instead of a timer restarted per tile.
std::vector<QPointer<ParticipantTile>>& SettlingTiles() {
  static std::vector<QPointer<ParticipantTile>> settling;
  return settling;
}

QTimer* AvatarSettleTimer() {
  static QPointer<QTimer> timer;
  return ApplicationTimer(timer, &ParticipantTile::SettleAvatars);
}

qint64 NowMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

}  // namespace

TileBadges::TileBadges(ParticipantTile* tile, QWidget* parent) : QWidget(parent), tile_(tile) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TileBadges::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  tile_->PaintBadges(painter);
}

void ParticipantTile::QueueAvatarUpdate(ParticipantTile* tile) {
  auto& pending = PendingAvatarUpdates();
  if (std::find(pending.begin(), pending.end(), tile) == pending.end()) pending.emplace_back(tile);
  QTimer* timer = AvatarUpdateTimer();
  if (!timer->isActive()) timer->start();
}

void ParticipantTile::UpdatePendingAvatars() {
  auto& pending = PendingAvatarUpdates();
  for (int done = 0; done < kAvatarUpdatesPerPass && !pending.empty();) {
    const QPointer<ParticipantTile> tile = pending.front();
    pending.pop_front();
    if (!tile) continue;
    tile->UpdateAvatar();
    ++done;
  }
  if (!pending.empty()) AvatarUpdateTimer()->start();
}

void ParticipantTile::SettleAvatars() {
  auto& settling = SettlingTiles();
  const qint64 now = NowMs();
  qint64 next = -1;
  std::vector<QPointer<ParticipantTile>> waiting;
  for (const QPointer<ParticipantTile>& tile : settling) {
    if (!tile) continue;
    if (tile->avatar_settle_due_ms_ >= 0 && tile->avatar_settle_due_ms_ > now) {
      if (next < 0 || tile->avatar_settle_due_ms_ < next) next = tile->avatar_settle_due_ms_;
      waiting.push_back(tile);
      continue;
    }
    tile->avatar_settle_listed_ = false;
    if (tile->avatar_settle_due_ms_ < 0) continue;
    tile->avatar_settle_due_ms_ = -1;
    QueueAvatarUpdate(tile);
  }
  settling = std::move(waiting);
  if (next >= 0) AvatarSettleTimer()->start(static_cast<int>(next - now));
}

void ParticipantTile::StartAvatarSettle() {
  avatar_settle_due_ms_ = NowMs() + kAvatarDelayMs;
  if (!avatar_settle_listed_) {
    avatar_settle_listed_ = true;
    SettlingTiles().emplace_back(this);
  }
  QTimer* timer = AvatarSettleTimer();
  if (!timer->isActive()) timer->start(kAvatarDelayMs);
}

// Outside the anonymous namespace: the resource's initialiser is a global function.
static void InitSessionResources() {
  Q_INIT_RESOURCE(session_calls);
}

ParticipantTile::ParticipantTile(const PresenceState* presence, QWidget* parent)
    : QLabel(parent), presence_(presence) {
  static const bool resources = (InitSessionResources(), true);
  (void)resources;
  // Covers its whole rectangle: what lies under it is never drawn.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAlignment(Qt::AlignCenter);
  // The picture's area is a rectangle of the tile, not a widget: a grid change resizes and
  // moves every tile, and each widget more per tile is resized, moved and walked again. The
  // hover follows the pointer in and out of that rectangle.
  setMouseTracking(true);

  ColorManager::Subscribe(
      this,
      [this] {
        if (styled_) setStyleSheet(ColorManager::Instance()->ResolveTokens(kTileSheet));
        if (avatar_made_) DrawAvatarPicture();
      },
      false);

  // A hub shows a new tile's avatar before the event loop runs again: the spinner, and the
  // watch it puts on the window, which then sees every event of that window, are made only
  // for a tile still loading by then.
  loading_ = true;
  QMetaObject::invokeMethod(
      this, [this] { if (loading_ && !spinner_) StartLoading(); }, Qt::QueuedConnection);
}

ParticipantTile::~ParticipantTile() {
  StopLoading();
  view_attached_ = false;
  delete view_;
}

QSize ParticipantTile::ContentSize() const {
  return content_rect_.size();
}

void ParticipantTile::Initialize(QSize tile_size, const QString& camera_id,
                                 const QString& username) {
  camera_id_ = camera_id;
  username_ = username;
  UpdateNameLabel();
  SetTileSize(tile_size);
}

void ParticipantTile::EnsureSheet() {
  if (styled_) return;
  styled_ = true;
  setStyleSheet(ColorManager::Instance()->ResolveTokens(kTileSheet));
}

void ParticipantTile::EnsureName() {
  if (name_) return;
  EnsureSheet();
  name_ = new ElidedLabel(this);
  name_->setObjectName("tile_name");
  name_->setFont(FontManager::BoldFont(14));
  name_->setTextFormat(Qt::PlainText);
  name_->setMinimumWidth(10);
  name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  name_->setAlignment(Qt::AlignCenter);
  name_->hide();
  name_->SetText(display_name_);
  WatchHover(name_);
  RaiseOverlays();
}

void ParticipantTile::EnsureRing() {
  if (ring_) return;
  EnsureSheet();
  ring_ = new QLabel(this);
  ring_->setObjectName("ring_overlay");
  ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ring_->hide();
  RaiseOverlays();
}

void ParticipantTile::EnsureMore() {
  if (more_) return;
  EnsureSheet();
  more_ = new QPushButton(this);
  more_->setObjectName("tile_more");
  more_->setFixedSize(kBadgeSize, kBadgeSize);
  more_->setCursor(Qt::PointingHandCursor);
  more_->setToolTip(tr("More"));
  // One icon for every tile: building it looks the file's type up each time.
  static const QIcon more_icon(QStringLiteral(":/calls/more"));
  more_->setIcon(more_icon);
  more_->setIconSize(QSize(16, 16));
  more_->hide();
  connect(more_, &QPushButton::clicked, this, [this] {
    emit MenuRequestedSignal(more_->mapToGlobal(QPoint(more_->width(), more_->height() + 4)));
  });
  WatchHover(more_);
  RaiseOverlays();
}

void ParticipantTile::SetBadge(Badge badge, bool shown) {
  bool* flag = badge == kSpeaking ? &speaking_shown_
               : badge == kMicOff ? &mic_off_shown_
                                  : &pin_shown_;
  if (*flag == shown) return;
  *flag = shown;
  UpdateBadgeLayer();
}

void ParticipantTile::UpdateBadgeLayer() {
  const bool any = pin_shown_ || speaking_shown_ || mic_off_shown_;
  // Above the camera view, the ring or the name the badges need a widget of their own; over
  // the tile's own paint (the avatar or the tile's colour) the tile paints them: a grid change
  // then resizes, moves and paints one widget less for every muted tile.
  const bool covered = (view_ && view_->parentWidget() == this && !view_->isHidden()) ||
                       (ring_ && !ring_->isHidden()) || (name_ && !name_->isHidden());
  const bool overlay = any && covered;
  if (overlay) {
    if (!badges_) {
      badges_ = new TileBadges(this, this);
      badges_->setGeometry(content_rect_);
    }
    if (badges_->isHidden()) {
      badges_->show();
      RaiseOverlays();
    }
    badges_->update();
  } else if (badges_ && !badges_->isHidden()) {
    badges_->hide();
  }
  const bool in_tile = any && !overlay;
  if (in_tile || in_tile != badges_in_tile_) update(content_rect_);
  badges_in_tile_ = in_tile;
}

void ParticipantTile::RepaintBadges() {
  if (badges_ && !badges_->isHidden()) badges_->update();
  if (badges_in_tile_) update(content_rect_);
}

void ParticipantTile::PaintBadges(QPainter& painter) const {
  const QSize content = ContentSize();
  const qreal ratio = devicePixelRatioF();
  if (pin_shown_) {
    painter.drawPixmap(content.width() - kBadgeSize - kMargin, kMargin,
                       BadgePicture(pinned_ ? ":/calls/pin_solid" : ":/calls/pin_outline", ratio));
  }
  if (speaking_shown_) {
    painter.drawPixmap(kMargin, kMargin, BadgePicture(":/calls/speaker_wave", ratio));
  }
  if (mic_off_shown_) {
    // "More", while shown, pushes the muted badge left.
    const int right = more_shown_ ? content.width() - kBadgeSize - 9 : content.width() - kMargin;
    painter.drawPixmap(right - kBadgeSize, content.height() - kBadgeSize - kMargin,
                       BadgePicture(":/calls/mic_off_outline", ratio));
  }
}

void ParticipantTile::SetSessionToken(const QString& session_token) {
  session_token_ = session_token;
  UpdateNameLabel();
  if (view_) view_->SetMirrored(session_token_ == "local");
}

void ParticipantTile::SetCameraId(const QString& camera_id) {
  camera_id_ = camera_id;
}

void ParticipantTile::SetUsername(const QString& username) {
  username_ = username;
  UpdateNameLabel();
}

void ParticipantTile::SetAvatarUser(const QString& email, const QString& name) {
  avatar_email_ = email;
  avatar_name_ = name;
  if (avatar_mode_) ApplyAvatarUser();
}

void ParticipantTile::SetTileSize(QSize size) {
  SetTileGeometry(QRect(pos(), size));
}

void ParticipantTile::SetTileGeometry(const QRect& rect) {
  const QSize size = rect.size();
  if (size == tile_size_) {
    move(rect.topLeft());
    return;
  }
  tile_size_ = size;
  // One geometry change per widget: a grid change resizes and moves every tile.
  setGeometry(rect);
  const QSize content(static_cast<int>(std::lround(size.width() * 0.95)),
                      static_cast<int>(std::lround(size.height() * 0.95)));
  content_rect_ = QRect(QPoint((size.width() - content.width()) / 2,
                               (size.height() - content.height()) / 2),
                        content);
  if (view_attached_) view_->setGeometry(content_rect_);
  if (badges_) badges_->setGeometry(content_rect_);
  // The ring, the name and the spinner are placed as they show: most tiles hide them.
  if (ring_ && ring_->isVisibleTo(this)) PlaceRing();
  PlaceNameLabel();
  PlaceBottomBadges();
  if (spinner_ && spinner_->isVisibleTo(this)) PlaceSpinner();
  if (avatar_mode_) {
    if (avatar_made_) {
      // Far from the size it was drawn at, the avatar gets a picture of its own once the size
      // settles: until then the one shown is only stretched, which costs no crop or shape.
      if (NeedsNewAvatar(content)) {
        StretchAvatar(content);
      } else {
        ResizeAvatar(content);
      }
      StartAvatarSettle();
    } else {
      UpdateAvatar();
    }
  }
}

void ParticipantTile::SetMuted(bool muted) {
  muted_ = muted;
  SetBadge(kMicOff, muted);
  if (muted) SetBadge(kSpeaking, false);
}

void ParticipantTile::SetVoiceScore(double score) {
  SetBadge(kSpeaking, !muted_ && score > 0);
}

void ParticipantTile::SetActiveSpeaker(bool active) {
  if (active == active_speaker_) return;
  active_speaker_ = active;
  if (active) {
    EnsureRing();
    PlaceRing();
  }
  if (ring_) ring_->setVisible(active);
  UpdateBadgeLayer();
}

void ParticipantTile::MarkPinned() {
  if (pin_shown_ && !pinned_) RepaintBadges();
  pinned_ = true;
  SetBadge(kPin, true);
}

void ParticipantTile::MarkUnpinned() {
  pinned_ = false;
  SetBadge(kPin, false);
}

void ParticipantTile::ShowAvatar(bool show) {
  if (show) {
    loading_ = false;
    avatar_mode_ = true;
    DetachView();
    if (spinner_) {
      spinner_->Stop();
      spinner_->hide();
    }
    UpdateAvatar();
  } else {
    avatar_mode_ = false;
    AttachView();
    avatar_settle_due_ms_ = -1;
    if (avatar_shown_) {
      avatar_shown_ = false;
      update(AvatarRect());
    }
  }
}

void ParticipantTile::StartLoading() {
  loading_ = true;
  if (!spinner_) {
    spinner_ = new SpinnerWidget(this);
    spinner_->setFixedSize(40, 40);
    WatchHover(spinner_);
  }
  PlaceSpinner();
  spinner_->show();
  spinner_->raise();
  spinner_->Start();
}

void ParticipantTile::StopLoading() {
  loading_ = false;
  if (spinner_) {
    spinner_->Stop();
    spinner_->hide();
  }
}

void ParticipantTile::UpdateFrame(const uchar* rgba) {
  if (view_attached_.load(std::memory_order_acquire)) {
    view_->UpdateFrame(kFrameWidth, kFrameHeight, rgba);
    return;
  }
  if (!awaiting_view_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(pending_mutex_);
  // The view may have come meanwhile: it is attached under this lock.
  if (view_attached_.load(std::memory_order_acquire)) {
    view_->UpdateFrame(kFrameWidth, kFrameHeight, rgba);
    return;
  }
  if (!awaiting_view_.load(std::memory_order_acquire)) return;
  pending_frame_.assign(rgba, rgba + size_t{kFrameWidth} * kFrameHeight * 4);
  if (!view_asked_) {
    view_asked_ = true;
    QMetaObject::invokeMethod(this, &ParticipantTile::OnFirstFrame, Qt::QueuedConnection);
  }
}

void ParticipantTile::OnFirstFrame() {
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    view_asked_ = false;
    if (!awaiting_view_.load(std::memory_order_acquire)) return;
  }
  AttachView();
}

void ParticipantTile::SetMenuAvailability(std::function<bool()> available) {
  menu_available_ = std::move(available);
}

void ParticipantTile::AttachView() {
  if (view_ && view_->parentWidget() == this) {
    view_->show();
  } else {
    if (!view_) {
      view_ = new CameraFrameView(this);
      view_->SetBackgroundColor(QColor(30, 31, 34));
      view_->SetRadius(10);
      view_->SetMirrored(session_token_ == "local");
      WatchHover(view_);
    } else {
      view_->setParent(this);
    }
    view_->setGeometry(content_rect_);
    view_->lower();
    view_->show();
    RaiseOverlays();
    if (QWidget* top = window()) top->update();
  }
  std::lock_guard<std::mutex> lock(pending_mutex_);
  if (!pending_frame_.empty()) {
    view_->UpdateFrame(kFrameWidth, kFrameHeight, pending_frame_.data());
    pending_frame_.clear();
    pending_frame_.shrink_to_fit();
  }
  awaiting_view_.store(false, std::memory_order_release);
  view_attached_.store(true, std::memory_order_release);
  UpdateBadgeLayer();
}

void ParticipantTile::DetachView() {
  view_attached_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    awaiting_view_.store(false, std::memory_order_release);
    pending_frame_.clear();
    pending_frame_.shrink_to_fit();
  }
  if (!view_) return;
  // The camera has gone: the view attached again must not show its last picture while the
  // next camera's first frame is awaited.
  view_->Clear();
  if (!view_->parentWidget()) return;
  view_->hide();
  view_->setParent(nullptr);
  UpdateBadgeLayer();
  if (QWidget* top = window()) top->update();
}

void ParticipantTile::UpdateNameLabel() {
  QString base = username_;
  if (username_ == "local") base = presence_->Username();
  const QString text = session_token_ == "local" ? tr("%1 (you)").arg(base) : base;
  if (text == display_name_) return;
  display_name_ = text;
  setAccessibleName(text);
  if (!name_) return;
  name_->SetText(text);
  PlaceNameLabel();
}

void ParticipantTile::PlaceRing() {
  ring_->setFixedSize(ContentSize());
  ring_->move(content_rect_.topLeft());
}

void ParticipantTile::PlaceSpinner() {
  if (!spinner_) return;
  const QSize content = ContentSize();
  spinner_->move(content_rect_.topLeft() + QPoint((content.width() - spinner_->width()) / 2,
                                                  (content.height() - spinner_->height()) / 2));
}

void ParticipantTile::PlaceNameLabel() {
  // Hidden until hovered: placed when it shows.
  if (!name_ || name_->isHidden()) return;
  name_->setMaximumWidth(std::max(0, ContentSize().width() - 66));
  name_->adjustSize();
  name_->move(content_rect_.topLeft() +
              QPoint(kMargin, ContentSize().height() - name_->height() - kMargin));
}

void ParticipantTile::PlaceBottomBadges() {
  const QSize content = ContentSize();
  const bool more = more_ && more_->isVisibleTo(this);
  if (more) {
    more_->move(content_rect_.topLeft() + QPoint(content.width() - kMargin - more_->width(),
                                                 content.height() - more_->height() - kMargin));
  }
  if (more != more_shown_) {
    more_shown_ = more;
    if (mic_off_shown_) RepaintBadges();
  }
}

bool ParticipantTile::NeedsNewAvatar(QSize content) const {
  return std::abs(content.width() - avatar_size_.width()) >= kAvatarRebuildStep ||
         std::abs(content.height() - avatar_size_.height()) >= kAvatarRebuildStep;
}

void ParticipantTile::UpdateAvatar() {
  const QSize content = ContentSize();
  if (content.width() <= 0 || content.height() <= 0) return;
  if (!avatar_made_ || NeedsNewAvatar(content)) {
    avatar_size_ = content;
    if (!avatar_made_) {
      avatar_made_ = true;
      connect(AvatarManager::Instance(), &AvatarManager::OutImageProfileSignal, this,
              [this](const QString& email, int size, const QPixmap&) {
                if (email == avatar_drawn_email_ &&
                    size == AvatarManager::SizeBucket(AvatarPixels())) {
                  FetchAvatar();
                }
              });
    }
    // Drawn from a picture fetched at the new size, not scaled to it.
    avatar_shown_size_ = content;
    avatar_stretched_ = false;
    ApplyAvatarUser();
  }
  if (avatar_mode_) {
    if (!avatar_shown_) {
      avatar_shown_ = true;
      update(AvatarRect());
    }
    RaiseOverlays();
  }
}

void ParticipantTile::ApplyAvatarUser() {
  if (!avatar_made_) return;
  avatar_drawn_email_ = avatar_email_;
  avatar_drawn_name_ = avatar_name_;
  FetchAvatar();
}

int ParticipantTile::AvatarPixels() const {
  return static_cast<int>(std::lround(avatar_shown_size_.width() * devicePixelRatioF()));
}

QRect ParticipantTile::AvatarRect() const {
  return QRect(content_rect_.topLeft(), avatar_shown_size_);
}

void ParticipantTile::FetchAvatar() {
  avatar_asked_pixels_ = AvatarPixels();
  avatar_picture_ = AvatarManager::Instance()->GetAvatar(
      avatar_drawn_email_, avatar_asked_pixels_, Qt::transparent, true, avatar_drawn_name_);
  DrawAvatarPicture();
}

void ParticipantTile::DrawAvatarPicture() {
  AvatarLook look;
  look.cornerRadius = kAvatarRadius;
  avatar_pixmap_ =
      DrawAvatar(avatar_picture_, look, avatar_shown_size_, devicePixelRatioF(), avatar_stretched_);
  avatar_scaled_ = QPixmap();
  if (avatar_shown_) update(AvatarRect());
}

void ParticipantTile::ResizeAvatar(QSize size) {
  if (!size.isValid() || size == avatar_shown_size_) return;
  avatar_shown_size_ = size;
  avatar_stretched_ = true;
  // Shrunk to under half the picture in hand: it is scaled down once, so that every later size
  // works from a picture near the one shown instead of the large one.
  const int shown_width = AvatarPixels();
  if (!avatar_picture_.isNull() && shown_width > 0 && 2 * shown_width < avatar_picture_.width()) {
    avatar_picture_ = avatar_picture_.scaledToWidth(shown_width, Qt::SmoothTransformation);
  }
  DrawAvatarPicture();
}

void ParticipantTile::StretchAvatar(QSize size) {
  if (!size.isValid() || size == avatar_shown_size_) return;
  avatar_shown_size_ = size;
  avatar_stretched_ = true;
  if (avatar_pixmap_.isNull()) return;
  // Stretched once at the pixels shown, so that the paint has nothing to scale.
  const QSize pixels = size * devicePixelRatioF();
  if (pixels.width() <= 0 || pixels.height() <= 0) return;
  avatar_pixmap_ = avatar_pixmap_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  avatar_pixmap_.setDevicePixelRatio(devicePixelRatioF());
  avatar_scaled_ = QPixmap();
  if (avatar_shown_) update(AvatarRect());
}

void ParticipantTile::RaiseOverlays() {
  if (ring_) ring_->raise();
  if (name_) name_->raise();
  if (badges_) badges_->raise();
  if (more_) more_->raise();
}

void ParticipantTile::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), kTileColour);
  if (avatar_shown_) {
    // Under the children, as the avatar widget was, and inside the picture's area.
    const QRect avatar = AvatarRect();
    painter.save();
    painter.setClipRect(avatar.intersected(content_rect_));
    PaintAvatar(painter, this, avatar, avatar_pixmap_, avatar_stretched_, &avatar_scaled_);
    painter.restore();
  }
  if (badges_in_tile_) {
    // As the badges' widget over the picture's area would draw them.
    painter.setClipRect(content_rect_);
    painter.translate(content_rect_.topLeft());
    PaintBadges(painter);
  }
}

bool ParticipantTile::event(QEvent* event) {
  // As AvatarWidget: Qt 6.6 names the ratio change (222); before it, a move to another screen
  // is the only notice, and the new pixel size tells whether the ratio changed.
  if (avatar_made_ &&
      (event->type() == static_cast<QEvent::Type>(222) ||
       (event->type() == QEvent::ScreenChangeInternal && AvatarPixels() != avatar_asked_pixels_))) {
    FetchAvatar();
  }
  return QLabel::event(event);
}

void ParticipantTile::WatchHover(QWidget* child) {
  child->installEventFilter(this);
}

void ParticipantTile::SetHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  if (hovered) {
    EnsureName();
    name_->show();
    PlaceNameLabel();
    if (!pinned_ && !loading_) SetBadge(kPin, true);
    const bool more = menu_available_ && menu_available_();
    if (more) EnsureMore();
    if (more_) more_->setVisible(more);
  } else {
    if (name_) name_->hide();
    if (!pinned_) SetBadge(kPin, false);
    if (more_) more_->hide();
  }
  UpdateBadgeLayer();
  PlaceBottomBadges();
}

void ParticipantTile::enterEvent(QEnterEvent* event) {
  SetHovered(content_rect_.contains(event->position().toPoint()));
  QLabel::enterEvent(event);
}

void ParticipantTile::leaveEvent(QEvent* event) {
  SetHovered(false);
  QLabel::leaveEvent(event);
}

void ParticipantTile::mouseMoveEvent(QMouseEvent* event) {
  SetHovered(content_rect_.contains(event->position().toPoint()));
  QLabel::mouseMoveEvent(event);
}

void ParticipantTile::mousePressEvent(QMouseEvent* event) {
  // Also a press on the picture's children that they leave to the tile.
  if (event->button() == Qt::LeftButton && !loading_ &&
      content_rect_.contains(event->position().toPoint())) {
    emit PinCameraSignal();
  }
  QLabel::mousePressEvent(event);
}

bool ParticipantTile::eventFilter(QObject* watched, QEvent* event) {
  // The children lie over the picture's area: the pointer entering one has entered it (the
  // tile hears no move while the pointer is over a child).
  if (event->type() == QEvent::Enter && watched->parent() == this) SetHovered(true);
  return QLabel::eventFilter(watched, event);
}
