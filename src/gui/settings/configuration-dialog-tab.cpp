/*
 * Turns JSON change records into values a settings page can use, and builds the style sheets the
 * pages share. A ChangeRecord takes section, key and value out of one record; a page matches the
 * names with Is() and hands value_ to a Record function, which checks the JSON type before it
 * converts. The two style functions hold no state and take their colours from ColorManager at the
 * call.
 */
#include "gui/settings/configuration-dialog-tab.h"

#include "common/foundation/json-checked.h"
#include "gui/toolkit/color-manager.h"

ConfigurationDialogTab::ConfigurationDialogTab(QWidget* parent) : ThemedWidget(parent) {}

namespace {

// One reader per member: a reader stops at its first failure, and a name of the wrong type must
// not hide the others. It reads as empty, which no page matches.
std::string NameOf(const Json::Value& record, const char* member) {
  JsonFields fields(record);
  return fields.String(member, JsonPresence::kOptional);
}

const Json::Value& ValueOf(const Json::Value& record) {
  // The result ends up bound to value_, so it must refer to something that outlives this local
  // reader; a copy made here would dangle.
  JsonFields fields(record);
  return fields.Value("configuration_value", JsonPresence::kOptional);
}

}  // namespace

ChangeRecord::ChangeRecord(const Json::Value& record)
    : section_(NameOf(record, "configuration_type")),
      key_(NameOf(record, "configuration_key")),
      value_(ValueOf(record)) {}

bool RecordBool(const Json::Value& value, bool* out) {
  // The type check comes first, so a string such as "true" is refused with *out untouched.
  if (!value.isNull() && !value.isBool() && !value.isNumeric()) return false;
  return JsonToBool(value, out);
}

bool RecordString(const Json::Value& value, std::string* out) {
  // Without this check asString() would also convert numbers and booleans, and 5 would arrive as
  // "5".
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

bool RecordUnsigned(const Json::Value& value, Json::UInt64* out) {
  // JsonCpp counts a real without a fraction as integral: 3.0 passes as 3, while 3.5 is refused.
  if (value.isBool() || !value.isIntegral()) return false;
  if (value.isInt64() && value.asInt64() < 0) return false;
  // Values above the signed range skip the test before and are accepted here up to the unsigned
  // 64-bit limit; asUInt64() must not be called beyond it.
  if (!value.isUInt64()) return false;
  *out = value.asUInt64();
  return true;
}

QString PageStyleSheet(const QString& className) {
  const QString sheet = className + QStringLiteral(
      " { background:@surface; } "
      "QCheckBox, QLabel { color:@textPrimary; background:transparent; } "
      "QCheckBox::indicator { width:15px; height:15px; border:1px solid @textSecondary; "
      "border-radius:3px; background:@surface; } "
      "QCheckBox::indicator:checked { background:@accent; border-color:@accent; "
      "image:url(:/icons/check_white); } "
      "QPushButton { background:@panel; color:@textPrimary; border:1px solid @border; "
      "border-radius:4px; padding:4px 10px; } "
      "QPushButton:hover { background:@neutralHoverBg; } "
      "QPushButton:disabled { color:@textSecondary; } "
      "QLineEdit { background:@surface; color:@textPrimary; border:1px solid @border; "
      "border-radius:4px; padding:2px 4px; } "
      "QLineEdit:disabled { background:@panel; color:@textSecondary; } "
      "QSlider::groove:horizontal { height:4px; background:@border; border-radius:2px; } "
      "QSlider::sub-page:horizontal { background:@accent; border-radius:2px; } "
      "QSlider::handle:horizontal { background:@accent; width:14px; height:14px; "
      "margin:-5px 0; border-radius:7px; } "
      "QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled "
      "{ background:@textSecondary; } "
      "QScrollBar:vertical { width:12px; background:@surface; border:none; } "
      "QScrollBar::handle:vertical { background:@border; border-radius:6px; min-height:24px; } "
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; } "
      "QScrollBar:horizontal { height:12px; background:@surface; border:none; } "
      "QScrollBar::handle:horizontal { background:@border; border-radius:6px; min-width:24px; } "
      "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width:0px; }");
  return ColorManager::Instance()->ResolveTokens(sheet);
}

QString DescriptionLabelStyleSheet() {
  // The leading dot is Qt's exact-class selector; plain "QLabel" would match subclasses too.
  return ColorManager::Instance()->ResolveTokens(QStringLiteral(
      ".QLabel { background:transparent; color:@textSecondary; font-size:7.5pt; }"));
}
