#pragma once

// Runs a loaded graph with plain loops, independent of XNNPACK: what the runtime's subgraphs
// must agree with.

#include <vector>

#include "common/media/background-remover/segmentation/model-runtime.h"

// The graph's first output for `input` (the first input's values), or empty when the graph
// holds an operator the reference does not know.
std::vector<float> RunReference(tflite::Interpreter& interpreter, const std::vector<float>& input);
