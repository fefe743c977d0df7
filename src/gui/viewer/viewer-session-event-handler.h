#pragma once

#include <functional>
#include <string>

#include <json/value.h>

#include "common/session/session-event.h"

class NativeClientRenderer;

// The viewer's receiver of the session events, run on the Application pipe's thread: message
// events become signals of NativeClientOutput's object, renderer events calls on the renderer
// the getter gives at that moment (ignored while there is none), the join result goes to its
// callback.
class ViewerSessionEventHandler : public SessionEventHandler {
 public:
  using RendererGetter = std::function<NativeClientRenderer*()>;
  using JoinResultCallback = std::function<void(int code, const Json::Value& data)>;

  ViewerSessionEventHandler(RendererGetter renderer, JoinResultCallback joinResult);

  void Message(const std::string& type, const Json::Value& msg) override;
  void ConferencePeerMessage(const std::string& type, const Json::Value& msg) override;
  void BinaryMessage(const std::string& bytes) override;
  void VertxMessage(const std::string& type, const Json::Value& msg) override;
  void Stats(const Json::Value& msg) override;
  void RendererClear() override;
  void RendererEnableModifierKeys(bool enabled) override;
  void RendererSetHostOs(const std::string& hostOs) override;
  void RendererShowShareAudioOnlyTexture(bool show) override;
  void RendererSetFrameUpdateEnabled(bool enabled) override;
  void JoinResult(int code, const Json::Value& data) override;

 private:
  NativeClientRenderer* Renderer() const { return renderer_ ? renderer_() : nullptr; }

  RendererGetter renderer_;
  JoinResultCallback joinResult_;
};
