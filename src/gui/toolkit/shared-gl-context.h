#pragma once

class QWidget;

// The interface shares OpenGL contexts between its views, as Qt::AA_ShareOpenGLContexts does,
// but Qt makes the global share context (and loads the GL driver) in the application object's
// constructor when the attribute is set: here it is made when the first OpenGL view is about
// to be sized or shown (before it makes its own context), and given back when the application
// ends. Main thread.
//
// Called before the application object exists, instead of setting the attribute.
void ShareOpenGLContexts();
// Each OpenGL view calls this from its constructor; nothing happens unless ShareOpenGLContexts
// was called.
void ShareOpenGLContextFromFirstUse(QWidget* view);
