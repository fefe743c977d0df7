// The combo-box style reaches every box below the root, at any depth, in the active scheme.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/combo-box-style.h"
#include "support/color-schemes.h"
#include "support/widget-app.h"

namespace {

// The colour just inside the box's left edge, half-way down: its background.
QColor Background(QComboBox* box) {
  const QImage picture = box->grab().toImage();
  return picture.pixelColor(4, picture.height() / 2);
}

TEST(ComboBoxStyle, EveryBoxBelowTheRootTakesTheScheme) {
  ASSERT_NE(testsupport::App(), nullptr);
  QWidget root;
  auto* layout = new QVBoxLayout(&root);
  auto* direct = new QComboBox;
  direct->addItem("direct");
  auto* frame = new QFrame;
  auto* nested = new QComboBox(frame);
  nested->addItem("nested");
  (new QVBoxLayout(frame))->addWidget(nested);
  layout->addWidget(direct);
  layout->addWidget(frame);
  QComboBox outside;  // not below the root: left alone
  outside.addItem("outside");

  for (const auto& [scheme, name] : testsupport::kSchemes) {
    testsupport::SetScheme(scheme);
    ApplyComboBoxStyle(&root);
    const QColor panel(ColorManager::Instance()->Color(PaletteColor::Panel));
    EXPECT_EQ(Background(direct), panel) << name;
    EXPECT_EQ(Background(nested), panel) << name;
    EXPECT_TRUE(outside.styleSheet().isEmpty());
    EXPECT_TRUE(nested->styleSheet().contains(
        ColorManager::Instance()->Color(PaletteColor::Accent), Qt::CaseInsensitive))
        << "the selected item of the list is on the accent colour";
    EXPECT_TRUE(testsupport::SaveScreenshot(root.grab().toImage(),
                                            std::string("toolkit-combo-box-style-") + name));
  }
  testsupport::SetScheme(ColorManager::kLight);
}

}  // namespace
