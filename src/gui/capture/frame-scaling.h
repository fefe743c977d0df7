#pragma once

#include <cstdint>
#include <string>

// Pure helpers of the frame path, shared by the grabber and the capture engine.

// The desktop's scale from the text of the root's RESOURCE_MANAGER property (Xft.dpi / 96);
// 1.0 when full resolution is asked or the resource is missing.
double ScaleFactorFromResources(const std::string& resources, bool fullResolution);
// The frame size for a scale factor: unchanged below 1.01; otherwise each side divided by the
// factor, rounded, made even, and at least 2.
void ComputeScaledFrameSize(int width, int height, int* outWidth, int* outHeight, double factor);
// Smooth (area-averaging) scaling of 32-bit pixels; destination stride = width * 4.
void ScaleArgbFrame(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                    uint8_t* destination, int destinationWidth, int destinationHeight);
// Draws a cursor picture (premultiplied ARGB, `cursorWidth` x `cursorHeight`) over a frame of
// 32-bit pixels (rows frameWidth * 4 bytes) with its top-left corner at (left, top) of the
// frame; what falls outside is clipped.
void BlendCursor(const uint32_t* cursor, int32_t cursorWidth, int32_t cursorHeight, int32_t left,
                 int32_t top, uint8_t* frame, int32_t frameWidth, int32_t frameHeight);
