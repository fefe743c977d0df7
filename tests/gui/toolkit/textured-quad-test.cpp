#include "gui/toolkit/textured-quad.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QString>

#include "toolkit-test-support.h"

namespace {

// Mesa's desktop OpenGL links a program with either stage missing (no "program link failed"):
// a shader file that is not there would go unnoticed but for the quad's own refusal.
TEST(TexturedQuadTest, AShaderFileThatIsNotThereIsRefusedWithALogLine) {
  toolkittest::App();
  if (!toolkittest::OnX11()) GTEST_SKIP() << "the quad draws with GLX on an X display";
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  ASSERT_TRUE(context.create());
  ASSERT_TRUE(context.makeCurrent(&surface));

  const struct {
    const char* name;
    const char* vertex;
    const char* fragment;
    const char* refused;  // the path named in the refusal, or null: accepted
  } kCases[] = {
      {"both files", ":/shaders/main.vert", ":/shaders/webcam_renderer.frag", nullptr},
      {"no fragment file", ":/shaders/main.vert", ":/shaders/absent.frag", ":/shaders/absent.frag"},
      {"no vertex file", ":/shaders/absent.vert", ":/shaders/webcam_renderer.frag",
       ":/shaders/absent.vert"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    toolkittest::LogLines log;
    TexturedQuad quad("Quad: ");
    const bool ok = quad.Begin(context.functions(), c.vertex, c.fragment);
    EXPECT_EQ(ok, c.refused == nullptr);
    const auto refusals = log.With("Quad: shader ");
    if (c.refused) {
      ASSERT_EQ(refusals.size(), 1u);
      EXPECT_EQ(refusals[0].rfind(std::string("Quad: shader ") + c.refused + " refused", 0), 0u)
          << refusals[0];
    } else {
      EXPECT_TRUE(refusals.empty());
      EXPECT_EQ(log.With("Quad: program link failed").size(), 0u);
    }
    // The GL strings are logged after the owner's prefix either way.
    EXPECT_EQ(log.With("Quad: OpenGL Vendor: ").size(), 1u);
    quad.Release();
  }
  context.doneCurrent();
}

}  // namespace
