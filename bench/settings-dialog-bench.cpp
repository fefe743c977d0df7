// The settings dialog against Qt's own non-native file dialog, in the same process:
//   BM_BuildDialog: constructing the dialog with its pages;
//   BM_ReplayDocument: a ~50 KB configuration document handed to a built dialog as change
//     records, one per key, as the main window does;
//   BM_ShowDialog: Init and Show of a built dialog, the event loop run until it is drawn, then
//     closed;
//   BM_FileDialog: constructing, showing (drawn) and destroying a non-native QFileDialog.
// And a scheme switch with the dialog built:
//   BM_SetScheme: ColorManager::SetScheme dark then light (every page's ApplyTheme);
//   BM_SetSheetsDirectly: the same resolved sheets set on the same widgets.
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileDialog>

#include <json/value.h>

#include "common/foundation/log-message.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/toolkit/color-manager.h"

namespace {

// Sections as the core keeps them, and a list of private applications long enough to bring the
// document to about 50 KB, as a machine with many applications has.
Json::Value Document() {
  Json::Value document;
  document["misc"]["color_scheme"] = "system";
  document["misc"]["language"] = "system";
  document["logging"]["severity"] = "info";
  document["users_options"]["default_interaction_mode"] = "control";
  document["users_options"]["show_shared_area_border"]["window"] = true;
  document["screen_sharing"]["constant_framerate"] = 20;
  document["screen_sharing"]["video_codec"] = "VP9";
  document["proxy"]["hostname"] = "proxy.example";
  document["proxy"]["port"] = 3128;
  document["captions"]["quality"] = "high";
  for (const char* key : {"chat", "user_list", "session_bar", "statistics", "fullscreen"}) {
    document["shortcuts"][key]["portable_text"] = "Ctrl+Alt+K";
    document["shortcuts"][key]["enabled"] = true;
  }
  Json::Value& apps = document["screen_sharing"]["private_apps"];
  for (int i = 0; i < 700; ++i) {
    Json::Value app;
    app["id"] = "application-number-" + std::to_string(i) + ".exe";
    app["name"] = "Application number " + std::to_string(i);
    app["enabled"] = i % 2 == 0;
    apps.append(app);
  }
  return document;
}

void Replay(ConfigurationDialog* dialog, const Json::Value& document) {
  for (const std::string& section : document.getMemberNames()) {
    for (const std::string& key : document[section].getMemberNames()) {
      Json::Value record;
      record["configuration_type"] = section;
      record["configuration_key"] = key;
      record["configuration_value"] = document[section][key];
      dialog->ConfigurationUpdated(record);
    }
  }
}

void Drawn(QWidget* window) {
  while (!window->isVisible() || !window->testAttribute(Qt::WA_Mapped)) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QApplication::processEvents();
}

void BM_BuildDialog(benchmark::State& state) {
  for (auto _ : state) {
    ConfigurationDialog dialog;
    benchmark::DoNotOptimize(&dialog);
  }
}

void BM_ReplayDocument(benchmark::State& state) {
  const Json::Value document = Document();
  ConfigurationDialog dialog;
  for (auto _ : state) Replay(&dialog, document);
}

void BM_ShowDialog(benchmark::State& state) {
  ConfigurationDialog dialog;
  Replay(&dialog, Document());
  for (auto _ : state) {
    dialog.Init();
    dialog.Show();
    Drawn(&dialog);
    state.PauseTiming();
    dialog.close();
    while (dialog.testAttribute(Qt::WA_Mapped)) QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_FileDialog(benchmark::State& state) {
  for (auto _ : state) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    Drawn(&dialog);
  }
}

ConfigurationDialog* schemeDialog = nullptr;
std::map<QWidget*, QString> lightSheets, darkSheets;

void TakeSheets(std::map<QWidget*, QString>* sheets) {
  sheets->clear();
  (*sheets)[schemeDialog] = schemeDialog->styleSheet();
  for (QWidget* widget : schemeDialog->findChildren<QWidget*>()) {
    if (!widget->styleSheet().isEmpty()) (*sheets)[widget] = widget->styleSheet();
  }
}

void BM_SetScheme(benchmark::State& state) {
  ColorManager* colors = ColorManager::Instance();
  for (auto _ : state) {
    colors->SetScheme(ColorManager::kDark);
    colors->SetScheme(ColorManager::kLight);
  }
}

void BM_SetSheetsDirectly(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& [widget, sheet] : darkSheets) widget->setStyleSheet(sheet);
    for (const auto& [widget, sheet] : lightSheets) widget->setStyleSheet(sheet);
  }
}

}  // namespace

BENCHMARK(BM_BuildDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetScheme)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetSheetsDirectly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});
  QApplication app(argc, argv);
  ConfigurationDialog dialog;
  schemeDialog = &dialog;
  Replay(&dialog, Document());
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  TakeSheets(&darkSheets);
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
  TakeSheets(&lightSheets);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
