#pragma once

#include <cstddef>

// The speech-enhancement engine behind the neural noise suppressor, as a small C-style
// interface: one state per channel, mono 48 kHz, one 480-sample frame per call, samples -1..1.
// It runs WebRTC's noise suppressor; the model file is a text of ours whose first line is
// "velnor-ns 1" (stand-in-model.h).
struct VelnorNsState;

// None when the file cannot be read or is not a model of this engine. The attenuation limit
// picks the nearest suppression level WebRTC offers (6, 12, 18 or 21 dB).
VelnorNsState* velnor_ns_create(const char* model_path, float atten_lim_db);
void velnor_ns_free(VelnorNsState* state);
std::size_t velnor_ns_get_frame_length(const VelnorNsState* state);
// One frame of the state's frame length (only 480 is enhanced; any other length is copied).
// Answers the frame's local signal-to-noise estimate in dB.
float velnor_ns_process_frame(VelnorNsState* state, const float* input, float* output);
// Kept in the state: WebRTC's suppressor has nothing they could tune.
void velnor_ns_set_post_filter_beta(VelnorNsState* state, float beta);
void velnor_ns_set_thresholds(VelnorNsState* state, float min_db_thresh, float max_db_erb_thresh,
                              float max_db_df_thresh);
