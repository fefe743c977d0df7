#pragma once

#include "gui/capture/local-mouse-shape-observer.h"

// The observer on X11: the cursor picture, its serial (the handle) and the pointer position
// come together from XFixes in one request per pass.
class LocalMouseShapeObserverLinux final : public LocalMouseShapeObserver {
  Q_OBJECT

 public:
  LocalMouseShapeObserverLinux();
  ~LocalMouseShapeObserverLinux() override;

  // False without an X server that has XFixes.
  bool Init() override;

 protected:
  void Run() override;
};
