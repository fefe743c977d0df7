#include <QString>

#include <string>
#include <vector>

#include "gui/app/shell/app-launcher-linux.h"

// velnor-gui in both of its roles: the launcher picks the mode from the words of the command
// line, and in the interface role runs the event loop until the application quits.
int main(int argc, char** argv) {
  // The words are the arguments after the program's name, read as UTF-8; an empty command line
  // is one empty word.
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(QString::fromUtf8(argv[i]).toStdString());
  if (words.empty()) words.emplace_back();

  AppLauncherLinux launcher;
  bool runInterface = false;
  if (!launcher.Launch(words, &runInterface)) return 1;
  if (runInterface) launcher.Exec();
  launcher.Stop();
  return 0;
}
