#pragma once

#include <cstddef>

// The voice analysis engine behind the voice analyzer, as a small C-style interface in the shape
// of RNNoise's: a model built on caller-owned bytes, one state per channel, one 480-sample
// frame of 48 kHz audio (floats in the 16-bit range) per call, answering a voice probability.
// It runs WebRTC's RNN voice detector (features at 24 kHz, then the RNN). Where WebRTC is built
// without the RNN's weights (WEBRTC_USE_RNNOISE=0, as Debian's tg_owt), the RNN only tells
// silence apart, and WebRTC's pitch and GMM voice detector gives the probability, except for a
// pure tone (steady-tone-check.h), which it would take for voice. The model is a text of ours
// whose first line is "velnor-rnn-vad 1" (stand-in-model.h).
struct VelnorRnnVadModel;
struct VelnorRnnVadState;

// None when the bytes are not a model of this engine. The bytes must outlive the model.
VelnorRnnVadModel* velnor_rnn_vad_model_from_buffer(const void* data, std::size_t size);
void velnor_rnn_vad_model_free(VelnorRnnVadModel* model);
int velnor_rnn_vad_get_frame_size(const VelnorRnnVadModel* model);
VelnorRnnVadState* velnor_rnn_vad_create(const VelnorRnnVadModel* model);
void velnor_rnn_vad_destroy(VelnorRnnVadState* state);
// `out` receives the frame unchanged: the engine does not denoise.
float velnor_rnn_vad_process_frame(VelnorRnnVadState* state, float* out, const float* in);
