#include "gui/toolkit/shared-gl-context.h"

#include <QCoreApplication>
#include <QEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWidget>

// Qt's own setter of the global share context (exported by QtGui; what it calls itself when
// Qt::AA_ShareOpenGLContexts is set before the application object).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

bool g_share = false;
QOpenGLContext* g_madeHere = nullptr;

// Runs while the application object is being destroyed, before the platform goes.
void DeleteSharedContext() {
  if (QOpenGLContext::globalShareContext() == g_madeHere) qt_gl_set_global_share_context(nullptr);
  delete g_madeHere;
  g_madeHere = nullptr;
}

void EnsureSharedContext() {
  if (!g_share || !QCoreApplication::instance() || QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext;
  context->setFormat(QSurfaceFormat::defaultFormat());
  context->create();
  qt_gl_set_global_share_context(context);
  g_madeHere = context;
  qAddPostRoutine(DeleteSharedContext);
}

// Sees the view's events before the view does: a resize comes before the view makes its
// context. (Not a polish: a scroll area polishes the view it is given, at start-up.)
class FirstUse : public QObject {
 public:
  explicit FirstUse(QWidget* view) : QObject(view) { view->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::WinIdChange:
        EnsureSharedContext();
        deleteLater();
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void ShareOpenGLContexts() { g_share = true; }

void ShareOpenGLContextFromFirstUse(QWidget* view) {
  if (!g_share || QOpenGLContext::globalShareContext()) return;
  new FirstUse(view);
}
