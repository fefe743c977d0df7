#pragma once

// The session widgets' own pictures (":/webcam_backgrounds/...", the check marks, the caret,
// the muted microphone). Idempotent and thread-safe; every widget that shows one calls it.
void InitSessionPreviewResources();
