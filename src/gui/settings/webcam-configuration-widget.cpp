/*
 * Runs the camera page: a device list with live preview, and a grid of background thumbnails the
 * user can extend with pictures. Choices go out as small JSON documents through the save signals,
 * and the stored state comes back one record at a time through ConfigurationUpdated, which is
 * where the configured camera and the selected mark are normally set. The preview consumer is
 * registered while the page is shown and removed when it hides or is destroyed. User pictures live
 * in two parallel places, names_ for the stored list and thumbnails_ for the grid, so adding or
 * removing one must update both and then call Relayout.
 */
#include "gui/settings/webcam-configuration-widget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "common/foundation/folders.h"
#include "common/foundation/json-settings-file.h"
#include "common/foundation/log-message.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "gui/app/config-manager.h"
#include "gui/app/webcam-device-module.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/opengl-renderer.h"
#include "gui/toolkit/session-preview-resources.h"
#include "gui/toolkit/webcam-background-thumbnail.h"
#include "gui/toolkit/webcam-backgrounds.h"

namespace {

// Data of the list's first entry only. It is not stored: SaveDevice turns it into an empty guid
// and name.
const QString kNoDevice = QStringLiteral("no_device");
const QSize kThumbnailSize(100, 75);
// The limits apply to each side of the picture as given, while kStoredSide caps the longer side of
// the copy written to the folder.
constexpr int kMinimumSide = 360;
constexpr int kMaximumSide = 4096;
constexpr int kStoredSide = 2048;

// A descriptor closed when it goes out of scope.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    // A failed open leaves -1 here, which must not reach close.
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time, perhaps after the number was reused for
  // another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

}  // namespace

AddBackgroundButton::AddBackgroundButton(const QString& text, QWidget* parent)
    : PushButton(text, Plain, parent) {}

// The event is still passed to PushButton after the signal, so the base button keeps its own
// handling of the pointer.
void AddBackgroundButton::enterEvent(QEnterEvent* event) {
  emit HoverEvent(true);
  PushButton::enterEvent(event);
}

void AddBackgroundButton::leaveEvent(QEvent* event) {
  emit HoverEvent(false);
  PushButton::leaveEvent(event);
}

// Names from the configuration become file names in PicturePath and DeletePictureFile, so this
// test also keeps slashes and dots out of them. The anchors are \A and \z because $ would also
// match before a trailing newline.
bool WebcamConfigurationWidget::IsPictureName(const QString& name) {
  static const QRegularExpression kHex(QStringLiteral("\\A[0-9a-fA-F]{32}\\z"));
  return kHex.match(name).hasMatch();
}

// The names become Qt resource paths, for example ":/webcam_backgrounds/beach_1_full". These paths
// are also what is saved as the chosen background, so renaming an entry orphans a stored choice.
QStringList WebcamConfigurationWidget::BuiltInBackgrounds() {
  static const char* const kNames[] = {
      "beach_1", "beach_2", "dev_desk", "duck_1", "duck_2", "duck_3",
      "futuristic_room_1", "futuristic_room_2", "futuristic_room_3", "lounge", "mountain",
      "office", "room_1", "room_2", "room_3", "room_4", "room_5", "room_6"};
  QStringList paths;
  for (const char* name : kNames) {
    paths << QStringLiteral(":/webcam_backgrounds/") + QLatin1String(name) +
                 QStringLiteral("_full");
  }
  return paths;
}

// Builds the page with the fixed backgrounds only. The user's own pictures are added when the
// first list record arrives, and the cameras are listed on show or when a guid record comes in.
WebcamConfigurationWidget::WebcamConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      folder_(GetWebcamBackgroundsFolder()),
      devices_(new QComboBox),
      preview_(new OpenGLRenderer(true)),
      separator_(new QLabel),
      right_(new QWidget),
      addButton_(new AddBackgroundButton(tr("Add a background image"))),
      scroll_(new QScrollArea),
      gridContent_(new QWidget),
      grid_(new QGridLayout(gridContent_)),
      requirements_(new QWidget(right_)),
      filler_(new QSpacerItem(kThumbnailSize.width(), kThumbnailSize.height(),
                              QSizePolicy::Expanding, QSizePolicy::Expanding)) {
  VLOG(kLogVerbose) << "WebcamConfigurationWidget: create";
  InitSessionPreviewResources();
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
  setFixedHeight(340);
  devices_->setObjectName(QStringLiteral("webcam_device"));
  addButton_->setObjectName(QStringLiteral("add_background"));

  auto* left = new QVBoxLayout;
  left->setContentsMargins(15, 0, 10, 0);
  left->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  left->addSpacing(10);
  auto* deviceRow = new QGridLayout;
  deviceRow->addWidget(new QLabel(tr("Device:")), 0, 0, Qt::AlignRight);
  deviceRow->addWidget(devices_, 0, 1);
  left->addLayout(deviceRow);
  left->addSpacing(10);
  preview_->setFixedSize(320, 240);
  left->addWidget(preview_);

  separator_->setFixedWidth(1);
  separator_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

  right_->setAttribute(Qt::WA_TranslucentBackground);
  auto* rightLayout = new QVBoxLayout(right_);
  rightLayout->setContentsMargins(5, 0, 10, 0);
  rightLayout->addWidget(new QLabel(tr("Backgrounds: ")));
  addButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  rightLayout->addWidget(addButton_, 0, Qt::AlignLeft);
  grid_->setContentsMargins(10, 10, 10, 10);
  grid_->setSpacing(10);
  gridContent_->setObjectName(QStringLiteral("backgrounds"));
  scroll_->setWidget(gridContent_);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rightLayout->addWidget(scroll_, 1);

  // The panel is a child of right_ but in no layout, so it can float over the grid.
  // SetAddBackgroundToolTipVisible places and sizes it each time.
  auto* panel = new QVBoxLayout(requirements_);
  panel->setContentsMargins(10, 10, 10, 10);
  panel->setSpacing(0);
  auto* title = new QLabel(tr("Image requirements"));
  QFont bold = title->font();
  bold.setWeight(QFont::Bold);
  bold.setPixelSize(14);
  title->setFont(bold);
  panel->addWidget(title);
  panel->addSpacing(3);
  panel->addWidget(new QLabel(tr("- Minimum size : 360 x 360 px")));
  panel->addWidget(new QLabel(tr("- Maximum size : 4096 x 4096 px")));
  panel->addWidget(new QLabel(tr("- File format : jpeg, jpg, png, bmp, diff")));
  panel->addStretch();
  requirements_->hide();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(left);
  layout->addWidget(separator_);
  layout->addWidget(right_, 1);

  // "None" must stay first: LoadBackgroundList falls back to thumbnails_.first(). These entries
  // are not in names_, so OnBackgroundRemoveSignal refuses them and thumbnails_ is never empty
  // after this loop.
  for (const QString& path : QStringList{kNoneBackground, kBlurBackground} + BuiltInBackgrounds()) {
    AddThumbnail(path);
  }
  Relayout();

  // activated fires for a choice by the user, not for setCurrentIndex, so rebuilding the list in
  // RefreshDevices does not come back as a device change.
  connect(devices_, &QComboBox::activated, this, &WebcamConfigurationWidget::OnDeviceChanged);
  connect(addButton_, &QPushButton::clicked, this,
          &WebcamConfigurationWidget::OnAddBackgroundClicked);
  connect(addButton_, &AddBackgroundButton::HoverEvent, this,
          &WebcamConfigurationWidget::SetAddBackgroundToolTipVisible);
  // Last, because it styles widgets that have to exist by now.
  ApplyTheme();
}

WebcamConfigurationWidget::~WebcamConfigurationWidget() {
  VLOG(kLogVerbose) << "WebcamConfigurationWidget: destroy";
  // Before the preview goes: no frame reaches it once this returns.
  WebcamDeviceModule::Instance()->RemovePreviewConsumer(this);
  // While placed, the filler belongs to the grid, which would delete it too. Taking it out first
  // leaves this destructor as its one owner, placed or not.
  if (fillerPlaced_) grid_->removeItem(filler_);
  delete filler_;
}

void WebcamConfigurationWidget::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "WebcamConfigurationWidget: show event";
  ConfigurationDialogTab::showEvent(event);
  // The list comes first, since UpdatePreview takes the camera from its current entry.
  RefreshDevices();
  UpdatePreview();
}

void WebcamConfigurationWidget::hideEvent(QHideEvent* event) {
  ConfigurationDialogTab::hideEvent(event);
  // The consumer is removed before the picture is cleared, so that a late frame does not fill the
  // preview again.
  WebcamDeviceModule::Instance()->RemovePreviewConsumer(this);
  preview_->Clear();
}

void WebcamConfigurationWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(PageStyleSheet(QStringLiteral("WebcamConfigurationWidget")));
  scroll_->setStyleSheet(colors->ResolveTokens(QStringLiteral(
      ".QScrollArea { background-color:@surface; border-radius: 0px; border: 2px solid @border; }")));
  requirements_->setStyleSheet(colors->ResolveTokens(QStringLiteral(
      ".QWidget { background-color:@panel; border-radius: 5px; border: 2px solid @border; }")));
  gridContent_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral("QWidget#backgrounds { background-color:@surface; }")));
  separator_->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QLabel { background-color:@border; }")));
  preview_->SetBackgroundColor(QColor(colors->Color(Surface)));
  ApplyComboBoxStyle(this);
}

// Takes one change record and ignores other sections and values that are not strings where a
// string is expected. The path and list records may come in either order: a path without a
// thumbnail yet is kept in currentBackground_, and LoadBackgroundList marks it later.
void WebcamConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.section_ != "webcam") return;
  std::string text;
  if (record.key_ == "webcam_device_guid") {
    if (!RecordString(record.value_, &text)) return;
    configuredGuid_ = QString::fromStdString(text);
    RefreshDevices();
    // A hidden page only remembers the guid; showEvent starts the preview.
    if (isVisible()) UpdatePreview();
  } else if (record.key_ == "webcam_device_name") {
    if (RecordString(record.value_, &text)) configuredName_ = QString::fromStdString(text);
  } else if (record.key_ == "webcam_background_path") {
    if (RecordString(record.value_, &text)) SelectBackgroundByPath(QString::fromStdString(text));
  } else if (record.key_ == "webcam_background_list") {
    LoadBackgroundList(record.value_);
  }
}

// Not a plain query: the refresh rebuilds the list and, when the configured camera is missing,
// saves "no device" and may emit the fallback signal.
bool WebcamConfigurationWidget::HasSelectedDevice() {
  RefreshDevices();
  return devices_->currentData().toString() != kNoDevice;
}

// Rebuilds the list and selects the entry matching configuredGuid_, which changes only through a
// record, not through a choice in the box. A configured camera that is missing is replaced by "no
// device" and that is saved.
void WebcamConfigurationWidget::RefreshDevices() {
  VLOG(kLogVerbose) << "WebcamConfigurationWidget: RefreshDevices";
  devices_->clear();
  devices_->addItem(tr("No device selected"), kNoDevice);
  int found = -1;
  const Json::Value cameras = WebcamCapturerSingleton::ListDevices();
  if (cameras.isArray()) {
    for (const Json::Value& camera : cameras) {
      // A camera without a guid could not be saved or found again, so it is left out. One without
      // a name is listed under its guid.
      if (!camera.isObject() || !camera["device_guid"].isString()) continue;
      const QString guid = QString::fromStdString(camera["device_guid"].asString());
      const QString name = camera["device_name"].isString()
                               ? QString::fromStdString(camera["device_name"].asString())
                               : guid;
      devices_->addItem(name, guid);
      // The first match wins if a guid is listed twice. Index 0 is "No device selected", so the
      // first camera gets index 1.
      if (guid == configuredGuid_ && found < 0) found = devices_->count() - 1;
    }
  }
  devices_->setCurrentIndex(found >= 0 ? found : 0);
  if (found >= 0) {
    devicePresent_ = true;
  } else if (!configuredGuid_.isEmpty()) {
    // The signal tells of a loss, so it needs a camera seen earlier. If it was present and is then
    // unplugged, the next refresh signals and saves; another refresh before the record returns
    // saves again but stays silent. A camera already missing at the first refresh is also only
    // saved as none.
    if (devicePresent_) emit OutWebcamDeviceFallbackedToNone();
    devicePresent_ = false;
    SaveDevice(true);
  } else {
    devicePresent_ = false;
  }
}

void WebcamConfigurationWidget::OnDeviceChanged() {
  UpdatePreview();
  SaveDevice(false);
}

// Unless forced, it saves only when running in a slot called by the device box, as OnDeviceChanged
// is. RefreshDevices forces it because its caller may be anything. With no device selected, both
// strings are saved empty.
void WebcamConfigurationWidget::SaveDevice(bool forced) {
  if (!forced && sender() != devices_) return;
  QString guid;
  QString name;
  if (devices_->currentData().toString() != kNoDevice) {
    guid = devices_->currentData().toString();
    name = devices_->currentText();
  }
  Json::Value document;
  document["webcam"]["webcam_device_guid"] = guid.toStdString();
  document["webcam"]["webcam_device_name"] = name.toStdString();
  emit OutSaveConfigurationSignal(document);
  emit OutSaveWebcamConfigurationSignal(guid, name);
}

void WebcamConfigurationWidget::UpdatePreview() {
  // Drops the last frame of the former camera, which would otherwise stay visible until a new one
  // arrives, or for good with no device.
  preview_->Clear();
  const QString guid = devices_->currentData().toString();
  if (guid != kNoDevice && !guid.isEmpty()) {
    // The callback captures the renderer alone and does not own it, so the consumer has to be
    // removed before preview_ is destroyed. Frames are handed on as 640 by 480, whatever the
    // camera.
    OpenGLRenderer* preview = preview_;
    WebcamDeviceModule::Instance()->AddPreviewConsumer(
        this, guid, [preview](const uint8_t* frame) { preview->UpdateFrame(640, 480, frame); });
  } else {
    WebcamDeviceModule::Instance()->RemovePreviewConsumer(this);
  }
}

// Only announces the choice. The selected mark and currentBackground_ follow when the path record
// comes back to SelectBackgroundByPath.
void WebcamConfigurationWidget::OnBackgroundSelected(const QString& full_path) {
  Json::Value document;
  document["webcam"]["webcam_background_path"] = full_path.toStdString();
  // The image path keeps the last real picture: after choosing "beach_1" and then blur, the
  // background path is blur while the image path still names "beach_1".
  if (full_path != kNoneBackground && full_path != kBlurBackground) {
    document["webcam"]["webcam_background_image_path"] = full_path.toStdString();
  }
  emit OutSaveConfigurationSignal(document);
  emit OutSaveWebcamBackgroundConfigurationSignal(full_path);
}

void WebcamConfigurationWidget::SetAddBackgroundToolTipVisible(bool visible) {
  if (!visible) {
    requirements_->hide();
    return;
  }
  // The button and the panel share right_ as parent, so the geometry needs no mapping. QRect's
  // bottom is the last row inside: a button at y 20 with height 30 ends at 49, and the added 1
  // puts the panel at 50.
  requirements_->move(addButton_->geometry().bottomLeft() + QPoint(0, 1));
  requirements_->adjustSize();
  requirements_->raise();
  requirements_->show();
}

void WebcamConfigurationWidget::OnAddBackgroundClicked() {
  // The pointer leaves the button while the file dialog is open; with its signals blocked,
  // HoverEvent(false) cannot hide the requirements during the choice.
  addButton_->blockSignals(true);
  SetAddBackgroundToolTipVisible(true);
  const QString file = QFileDialog::getOpenFileName(
      this, tr("Browse an image"), QString(), tr("Image Files (*.png *.jpg *.jpeg *.bmp *.diff)"));
  SetAddBackgroundToolTipVisible(false);
  addButton_->blockSignals(false);
  if (!file.isEmpty()) AddBackgroundFile(file);
}

// Checks, decodes, shrinks and stores the picture before touching names_ or the grid, so a failure
// at any step leaves the page and the saved list as they were.
bool WebcamConfigurationWidget::AddBackgroundFile(const QString& path) {
  if (folder_.isEmpty()) {
    VLOG(kLogError) << "WebcamConfigurationWidget: no backgrounds folder, the picture "
                    << path.toStdString() << " is not added";
    return false;
  }
  QImageReader reader(path);
  reader.setAutoDetectImageFormat(true);
  // The header tells the size: a picture too large is refused before it is decoded.
  QSize size = reader.size();
  // An invalid size means the format does not tell it in advance; such a picture goes on to
  // decoding and is checked by its real size below. A 5000x400 picture is refused here for its
  // width.
  if (size.isValid() && (size.width() < kMinimumSide || size.height() < kMinimumSide ||
                         size.width() > kMaximumSide || size.height() > kMaximumSide)) {
    VLOG(kLogError) << "WebcamConfigurationWidget : invalid background image size ("
                    << size.width() << ";" << size.height() << ")";
    return false;
  }
  QImage image = reader.read();
  if (image.isNull()) {
    VLOG(kLogError) << "WebcamConfigurationWidget : error at loading given image "
                    << path.toStdString();
    return false;
  }
  size = image.size();
  if (size.width() < kMinimumSide || size.height() < kMinimumSide ||
      size.width() > kMaximumSide || size.height() > kMaximumSide) {
    VLOG(kLogError) << "WebcamConfigurationWidget : invalid background image size ("
                    << size.width() << ";" << size.height() << ")";
    return false;
  }
  // The minimum is not checked again after shrinking: 4096x360 is accepted and stored as 2048x180.
  if (size.width() > kStoredSide || size.height() > kStoredSide) {
    // The short side rounded, not truncated: 3000x1000 becomes 2048x683.
    const double ratio = static_cast<double>(kStoredSide) / std::max(size.width(), size.height());
    const QSize fitted(qRound(size.width() * ratio), qRound(size.height() * ratio));
    image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Id128 gives 32 hexadecimal digits without braces or dashes, the form IsPictureName demands
  // when the list is loaded again.
  const QString name = QUuid::createUuid().toString(QUuid::Id128);
  const QString target = PicturePath(name);
  // Written whole beside its place and renamed: a crash or a full disk never leaves half a
  // picture under a name the list may hold.
  QByteArray encoded;
  QBuffer buffer(&encoded);
  // Encoding goes to memory first, so a picture that cannot be encoded never reaches the folder.
  // The copy is PNG whatever the source format, to match the suffix PicturePath adds.
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") ||
      !ReplaceFileContents(target.toStdString(), encoded.toStdString())) {
    VLOG(kLogError) << "WebcamConfigurationWidget : error at saving given image "
                    << path.toStdString();
    return false;
  }
  VLOG(kLogInfo) << "WebcamConfigurationWidget: background image saved at "
                 << target.toStdString();
  names_ << name;
  // The page keeps the list from now on: the echo of this save is not read as a first list.
  listLoaded_ = true;
  SaveBackgroundList();
  // The picture just stored is in memory already: the thumbnail is made from it, not read back.
  AddThumbnail(target, image);
  Relayout();
  // The scroll range grows only once the new row has been laid out, so the jump to the end waits
  // for the event loop. With scroll_ as context, the call is dropped if the page is destroyed
  // first.
  QTimer::singleShot(0, scroll_, [bar = scroll_->verticalScrollBar()] {
    bar->setValue(bar->maximum());
  });
  return true;
}

// The file goes first, then the thumbnail, then the list entry, and last any setting that still
// names the picture. If the file cannot be deleted, nothing else changes and the user can try
// again.
void WebcamConfigurationWidget::OnBackgroundRemoveSignal(const QString& full_path) {
  // Only a picture of the user's own list, by its exact path in the folder.
  QString name;
  for (const QString& candidate : names_) {
    if (PicturePath(candidate) == full_path) {
      name = candidate;
      break;
    }
  }
  int index = -1;
  for (int i = 0; i < thumbnails_.size(); ++i) {
    if (thumbnails_[i]->Path() == full_path) index = i;
  }
  if (name.isEmpty() || index < 0 || folder_.isEmpty()) {
    VLOG(kLogError) << "WebcamConfigurationWidget: " << full_path.toStdString()
                    << " is none of the user's pictures, nothing removed";
    return;
  }
  if (!DeletePictureFile(name)) return;
  WebcamBackgroundThumbnail* thumbnail = thumbnails_.takeAt(index);
  grid_->removeWidget(thumbnail);
  thumbnail->hide();
  // The request normally comes from this thumbnail's own signal, so it must outlive the call and
  // is deleted from the event loop.
  thumbnail->deleteLater();
  Relayout();
  names_.removeOne(name);
  SaveBackgroundList();

  // Read without adding members: the mirror's document is copied, never changed.
  const Json::Value document = ConfigManager::Instance()->Configuration();
  // A missing level yields null and a level that is no object is passed on as it is, so member
  // access happens only on objects; isString below then sorts out the rest.
  const Json::Value& webcam = document.isObject() ? document["webcam"] : document;
  const Json::Value& image = webcam.isObject() ? webcam["webcam_background_image_path"] : webcam;
  if (image.isString() && QString::fromStdString(image.asString()) == full_path) {
    Json::Value change;
    change["webcam"]["webcam_background_image_path"] = "";
    emit OutSaveConfigurationSignal(change);
  }
  // Falls back to "none" only if the removed picture was in use. The image path above is handled
  // apart, since it can name this picture while blur is active.
  if (full_path == currentBackground_) OnBackgroundSelected(kNoneBackground);
}

// Works relative to an open folder descriptor, so the checks and the unlink concern the same
// directory even if its path is renamed meanwhile.
bool WebcamConfigurationWidget::DeletePictureFile(const QString& name) const {
  const std::string folder = QFile::encodeName(folder_).toStdString();
  const std::string file = QFile::encodeName(name + QStringLiteral(".png")).toStdString();
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) {
    VLOG(kLogError) << "WebcamConfigurationWidget: the backgrounds folder cannot be opened ("
                    << std::strerror(errno) << "), nothing removed";
    return false;
  }
  // O_NOFOLLOW makes a symbolic link fail instead of opening its target, and O_NONBLOCK keeps the
  // open from waiting if the name is a FIFO.
  const Descriptor picture(
      ::openat(dir.fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (picture.fd < 0) {
    if (errno == ENOENT) return true;  // already gone: only the list entry remains
    VLOG(kLogError) << "WebcamConfigurationWidget: " << file << " is not removed ("
                    << std::strerror(errno) << ")";
    return false;
  }
  struct stat opened {};
  struct stat entry {};
  // What was opened is a plain file, and the name still refers to it when it is unlinked.
  if (::fstat(picture.fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      ::fstatat(dir.fd, file.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      entry.st_dev != opened.st_dev || entry.st_ino != opened.st_ino) {
    VLOG(kLogError) << "WebcamConfigurationWidget: " << file
                    << " is not a plain file of the backgrounds folder, not removed";
    return false;
  }
  // With flags 0 this removes a file entry, not a directory.
  if (::unlinkat(dir.fd, file.c_str(), 0) != 0) {
    VLOG(kLogError) << "WebcamConfigurationWidget: " << file << " is not removed ("
                    << std::strerror(errno) << ")";
    return false;
  }
  return true;
}

// Returns an empty string on failure. AddBackgroundFile and OnBackgroundRemoveSignal test for that
// and refuse, while the fixed backgrounds remain usable.
QString WebcamConfigurationWidget::GetWebcamBackgroundsFolder() {
  std::string root;
  if (!GetFolderFilePath(kFolderLocalData, "Velnor", "", root)) {
    VLOG(kLogError) << "WebcamConfigurationWidget: Could not retrieve data path";
    return {};
  }
  const QString folder = QString::fromStdString(root) + QStringLiteral("WebcamBackgrounds");
  if (!QDir().mkpath(folder)) {
    VLOG(kLogError)
        << "WebcamConfigurationWidget: Error while accessing webcam backgrounds directory";
    return {};
  }
  return folder;
}

QString WebcamConfigurationWidget::PicturePath(const QString& name) const {
  return folder_ + QStringLiteral("/") + name + QStringLiteral(".png");
}

// Reads only the first list record. After that names_ is the authority, and the echoes of
// SaveBackgroundList are ignored, so they cannot add thumbnails twice. A null value, as saved for
// an empty list, simply adds nothing.
void WebcamConfigurationWidget::LoadBackgroundList(const Json::Value& value) {
  if (listLoaded_) return;
  listLoaded_ = true;
  bool marked = false;
  if (value.isArray()) {
    for (const Json::Value& entry : value) {
      if (!entry.isString() || entry.asString().empty()) continue;
      const QString name = QString::fromStdString(entry.asString());
      if (!IsPictureName(name) || names_.contains(name)) {
        VLOG(kLogError) << "WebcamConfigurationWidget: background name " << entry.asString()
                        << " ignored, not 32 hexadecimal digits once";
        continue;
      }
      names_ << name;
      AddThumbnail(PicturePath(name));
      // Matches by name anywhere in the stored path, so a picture saved under a different folder
      // path is still marked.
      if (!currentBackground_.isEmpty() && currentBackground_.contains(name)) {
        thumbnails_.last()->SetSelected(true);
        marked = true;
      }
    }
  }
  Relayout();
  if (marked) return;
  // No user picture matched, so the path may be "none", blur or a built-in one, compared whole.
  for (WebcamBackgroundThumbnail* thumbnail : thumbnails_) {
    if (thumbnail->Path() == currentBackground_) {
      thumbnail->SetSelected(true);
      return;
    }
  }
  // An unknown or still empty path shows as "none". This is not saved, and a path record arriving
  // later moves the mark.
  thumbnails_.first()->SetSelected(true);
  currentBackground_ = kNoneBackground;
}

void WebcamConfigurationWidget::SaveBackgroundList() {
  Json::Value list;  // null when empty
  for (const QString& name : names_) list.append(name.toStdString());
  Json::Value document;
  document["webcam"]["webcam_background_list"] = list;
  emit OutSaveConfigurationSignal(document);
}

// A path with no thumbnail clears every mark but is still remembered for LoadBackgroundList.
void WebcamConfigurationWidget::SelectBackgroundByPath(const QString& path) {
  currentBackground_ = path;
  for (WebcamBackgroundThumbnail* thumbnail : thumbnails_) {
    thumbnail->SetSelected(thumbnail->Path() == path);
  }
}

// The thumbnail becomes a child of gridContent_ but has no cell and is not shown until the caller
// runs Relayout. A null picture, the default, means that only the path is given.
void WebcamConfigurationWidget::AddThumbnail(const QString& path, const QImage& picture) {
  auto* thumbnail =
      picture.isNull() ? new WebcamBackgroundThumbnail(path, kThumbnailSize, gridContent_)
                       : new WebcamBackgroundThumbnail(path, picture, kThumbnailSize, gridContent_);
  connect(thumbnail, &WebcamBackgroundThumbnail::BackgroundSelected, this,
          &WebcamConfigurationWidget::OnBackgroundSelected);
  connect(thumbnail, &WebcamBackgroundThumbnail::BackgroundRemoveSignal, this,
          &WebcamConfigurationWidget::OnBackgroundRemoveSignal);
  thumbnails_ << thumbnail;
}

bool WebcamConfigurationWidget::FillerPlaced() const {
  return fillerPlaced_;
}

// Index i goes to row i / 2, column i % 2. The 20 fixed entries fill 10 rows without a filler; one
// user picture makes 21, so it stands at row 10, column 0, and the filler at row 21 / 2 = 10,
// column 1.
void WebcamConfigurationWidget::Relayout() {
  if (fillerPlaced_) {
    // Taken out first, since its cell may now be needed by a thumbnail and the same item must not
    // be added twice.
    grid_->removeItem(filler_);
    fillerPlaced_ = false;
  }
  for (int i = 0; i < thumbnails_.size(); ++i) {
    // Without this, the widget's old layout item would have to be dropped by addWidget itself;
    // after a removal every later thumbnail moves up one cell.
    grid_->removeWidget(thumbnails_[i]);
    grid_->addWidget(thumbnails_[i], i / 2, i % 2, Qt::AlignCenter);
    // A child added to a parent already on screen stays hidden until shown.
    thumbnails_[i]->show();
  }
  if (thumbnails_.size() % 2 == 1) {
    grid_->addItem(filler_, thumbnails_.size() / 2, 1);
    fillerPlaced_ = true;
  }
  gridContent_->updateGeometry();
}
