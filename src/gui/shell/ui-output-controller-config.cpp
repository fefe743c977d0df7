// Changes of velnor-core's configuration document and the two access passwords.

#include <cstdint>
#include <ctime>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "common/foundation/json-checked.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/overlays/annotation-overlay.h"

namespace {

// The rating dialog is offered with this chance (percent) after a session; asking for it less
// often lowers it to the first value, and once low already switches the dialog off.
constexpr int64_t kShowLessLowered = 10;
constexpr int64_t kShowLessDefault = 20;

}  // namespace

void UiOutputController::SendConfiguration(const Json::Value& changes, bool need_confirmation,
                                           bool keep_on_failure) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save configuration, need_confirmation is "
                 << Flag(need_confirmation);
  if (!changes.isObject()) {
    VLOG(kLogWarning) << "UiOutputController: a configuration document must be a JSON object";
    VLOG(kLogError) << "Save configuration: failed.";
    return;
  }
  // The mirror sends its own document with the changes merged in, logs the result without its
  // secrets ("Config: ...") or "Save configuration: failed.", and goes back on failure unless
  // told to keep them.
  ConfigManager::Instance()->SendChanges(changes, need_confirmation, keep_on_failure);
}

void UiOutputController::SaveConfig(Json::Value config, bool need_confirmation) {
  SendConfiguration(config, need_confirmation, /*keep_on_failure=*/false);
}

void UiOutputController::SaveConfig(Json::Value config) {
  SaveConfig(std::move(config), true);
}

void UiOutputController::SaveConfiguration(const Json::Value& configuration) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save configuration";
  SendConfiguration(configuration, /*need_confirmation=*/true, /*keep_on_failure=*/false);
}

void UiOutputController::SaveRatingConfiguration(const Json::Value& configuration) {
  // The rating state must be current at once, whatever the core says.
  SendConfiguration(configuration, /*need_confirmation=*/false, /*keep_on_failure=*/true);
}

void UiOutputController::SaveSetting(const char* section, const char* key,
                                     const Json::Value& value, bool need_confirmation) {
  Json::Value change(Json::objectValue);
  change[section][key] = value;
  SendConfiguration(change, need_confirmation, /*keep_on_failure=*/false);
}

void UiOutputController::EnableModifierKeys(bool enable) {
  VLOG(kLogInfo) << "UiOutputController: enable modifier keys " << Flag(enable);
  SaveSetting("native_client", "enable_modifier_keys", enable);
}

void UiOutputController::SessionQuality(const QString& quality) {
  VLOG(kLogInfo) << "UiOutputController: sending to core session quality "
                 << quality.toStdString();
  SaveSetting("native_client", "session_quality", Utf8(quality));
}

void UiOutputController::FadeAwayDrawings(bool fade) {
  VLOG(kLogInfo) << "UiOutputController: fade away drawings " << Flag(fade);
  SaveSetting("drawing", "automatically_fade_away", fade);
  if (annotationOverlay_) annotationOverlay_->FadeAwayDrawings(fade);
}

void UiOutputController::SaveContactSorting(const QString& sorting) {
  VLOG(kLogInfo) << "UiOutputController: contact sorting " << sorting.toStdString();
  SaveSetting("contacts", "sorting", Utf8(sorting));
}

void UiOutputController::SaveInputMode(const QString& input_mode) {
  VLOG(kLogInfo) << "UiOutputController: sending to core input mode " << input_mode.toStdString();
  SaveSetting("input", "mode", Utf8(input_mode));
}

void UiOutputController::SaveScreenAreaRects(const Json::Value& saved_rects) {
  VLOG(kLogInfo) << "UiOutputController: saving screen area rects " << saved_rects.toStyledString();
  SaveSetting("screen_portion", "saved_rects", saved_rects);
}

void UiOutputController::SaveSignalingUserEmail(const QString& email) {
  SaveSetting("server", "user_email", Utf8(email), /*need_confirmation=*/true);
}

void UiOutputController::RatingDisplayed() {
  VLOG(kLogInfo) << "UiOutputController: rating displayed";
  Json::Value change(Json::objectValue);
  change["rating"]["last_displayed"] = static_cast<Json::Int64>(std::time(nullptr));
  SaveRatingConfiguration(change);
}

void UiOutputController::ShowLessRatingOftenDialog() {
  VLOG(kLogInfo) << "UiOutputController: show less rating dialog";
  // A missing chance is the default one, as the rating page reads it: the first press lowers it.
  // An unreadable one counts as 0: the dialog is then switched off.
  const Json::Value rating = [] {
    const Json::Value document = ConfigManager::Instance()->Configuration();
    return document.isObject() ? document.get("rating", Json::Value()) : Json::Value();
  }();
  JsonFields fields(rating);
  int64_t showLess = fields.Int64("show_less", JsonPresence::kOptional, kShowLessDefault);
  if (!fields.Ok()) showLess = 0;

  Json::Value change(Json::objectValue);
  if (showLess > kShowLessLowered) {
    change["rating"]["show_less"] = static_cast<Json::Int64>(kShowLessLowered);
  } else {
    change["rating"]["enabled"] = false;
    change["rating"]["show_less"] = static_cast<Json::Int64>(kShowLessDefault);
  }
  SaveRatingConfiguration(change);
}

// The passwords travel only in these messages and never reach a log line; both entries go as
// they are, the core compares them.
void UiOutputController::ChangePassword(const QString& password,
                                        const QString& password_verification,
                                        bool need_confirmation) {
  VLOG(kLogInfo) << "UiOutputController: sending to core change password";
  Json::Value command(Json::objectValue);
  command["type"] = "update_config_password";
  command["password"] = Utf8(password);
  command["password_verification"] = Utf8(password_verification);
  command["need_confirmation"] = need_confirmation;
  SendToCore(command, CoreReply::kNone, "Change password: failed.");
}

void UiOutputController::ChangePassword(const QString& password,
                                        const QString& password_verification) {
  ChangePassword(password, password_verification, true);
}

void UiOutputController::ChangePasswordAdmin(const QString& password_admin,
                                             const QString& password_admin_verification,
                                             bool need_confirmation) {
  VLOG(kLogInfo) << "UiOutputController: sending to core change admin password";
  Json::Value command(Json::objectValue);
  command["type"] = "update_config_admin_password";
  command["admin_password"] = Utf8(password_admin);
  command["admin_password_verification"] = Utf8(password_admin_verification);
  command["need_confirmation"] = need_confirmation;
  SendToCore(command, CoreReply::kNone, "Change password admin: failed.");
}

void UiOutputController::ChangePasswordAdmin(const QString& password_admin,
                                             const QString& password_admin_verification) {
  ChangePasswordAdmin(password_admin, password_admin_verification, true);
}

void UiOutputController::UnsetPassword() {
  VLOG(kLogInfo) << "UiOutputController: sending to core unset password";
  Json::Value command(Json::objectValue);
  command["type"] = "unset_password";
  SendToCore(command, CoreReply::kNone, "Unset password: failed.");
}

void UiOutputController::UnsetAdminPassword() {
  VLOG(kLogInfo) << "UiOutputController: sending to core unset admin password";
  Json::Value command(Json::objectValue);
  command["type"] = "unset_admin_password";
  SendToCore(command, CoreReply::kNone, "Unset admin password: failed.");
}

void UiOutputController::RestoreDefaultsShortcuts() {
  Json::Value command(Json::objectValue);
  command["type"] = "restore_defaults_shortcuts";
  SendToCore(command, CoreReply::kNone, "Restore defaults shortcuts: failed.");
}
