/*
 * Passes session events on without queueing or changing them: messages go to the
 * NativeClientOutput instance, renderer events to whatever renderer exists at the call, and the
 * join result to a callback. Each method calls its target on the calling thread and stores nothing
 * of the event.
 */
#include "gui/viewer/viewer-session-event-handler.h"

#include "gui/viewer/native-client-output.h"
#include "gui/viewer/native-client-renderer.h"

// Takes a getter, not a pointer, so the renderer may appear, change or go after this object is
// built. An empty getter counts as no renderer.
ViewerSessionEventHandler::ViewerSessionEventHandler(RendererGetter renderer,
                                                     JoinResultCallback joinResult)
    : renderer_(std::move(renderer)), joinResult_(std::move(joinResult)) {}

void ViewerSessionEventHandler::Message(const std::string& type, const Json::Value& msg) {
  NativeClientOutput::Instance()->OnMessage(type, msg);
}

void ViewerSessionEventHandler::ConferencePeerMessage(const std::string& type,
                                                      const Json::Value& msg) {
  NativeClientOutput::Instance()->OnConferencePeerMessage(type, msg);
}

void ViewerSessionEventHandler::BinaryMessage(const std::string& bytes) {
  NativeClientOutput::Instance()->OnBinaryMessage(bytes);
}

void ViewerSessionEventHandler::VertxMessage(const std::string& type, const Json::Value& msg) {
  NativeClientOutput::Instance()->OnVertxMessage(type, msg);
}

void ViewerSessionEventHandler::Stats(const Json::Value& msg) {
  NativeClientOutput::Instance()->OnStats(msg);
}

void ViewerSessionEventHandler::RendererClear() {
  if (NativeClientRenderer* renderer = Renderer()) renderer->Clear();
}

void ViewerSessionEventHandler::RendererEnableModifierKeys(bool enabled) {
  if (NativeClientRenderer* renderer = Renderer()) renderer->EnableModifierKeys(enabled);
}

// A host OS that arrives while there is no renderer is dropped; a renderer created later is not
// told of it from here.
void ViewerSessionEventHandler::RendererSetHostOs(const std::string& hostOs) {
  if (NativeClientRenderer* renderer = Renderer()) renderer->SetHostOs(hostOs);
}

void ViewerSessionEventHandler::RendererShowShareAudioOnlyTexture(bool show) {
  if (NativeClientRenderer* renderer = Renderer()) renderer->ShowShareAudioOnlyTexture(show);
}

void ViewerSessionEventHandler::RendererSetFrameUpdateEnabled(bool enabled) {
  if (NativeClientRenderer* renderer = Renderer()) renderer->SetFrameUpdateEnabled(enabled);
}

// An empty callback is allowed; the result is then ignored.
void ViewerSessionEventHandler::JoinResult(int code, const Json::Value& data) {
  if (joinResult_) joinResult_(code, data);
}
