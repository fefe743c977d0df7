/*
 * Builds interface fonts from the system's general font, changing only size and weight, so the
 * family follows the system. The three weight methods share one helper, which also creates the
 * singleton at first use.
 */
#include "gui/toolkit/font-manager.h"

#include <QFontDatabase>

#include "common/foundation/log-message.h"

namespace {

FontManager* instance = nullptr;

QFont InterfaceFont(int pixelSize, int weight) {
  FontManager::Instance();
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(static_cast<int>(static_cast<float>(pixelSize) * 0.75f));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

FontManager* FontManager::Instance() {
  // Takes no lock, so the first call must not run on two threads at once.
  if (!instance) instance = new FontManager();
  return instance;
}

FontManager::FontManager() { VLOG(kLogVerbose) << "FontManager: create"; }

FontManager::~FontManager() { VLOG(kLogVerbose) << "FontManager: destroy"; }

QFont FontManager::BoldFont(int pixelSize) { return InterfaceFont(pixelSize, 700); }

QFont FontManager::SemiBoldFont(int pixelSize) { return InterfaceFont(pixelSize, 600); }

QFont FontManager::RegularFont(int pixelSize) { return InterfaceFont(pixelSize, 400); }

QString FontManager::FontFamily() {
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}
