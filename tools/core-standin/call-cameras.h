#pragma once

// The cameras of the stand-in's call, for a machine without one: the media engine's moving
// pattern ("velnor-pattern" at the size asked, "velnor-pattern-720p" at 1280 x 720 whatever is
// asked) and a still picture from a file ("velnor-picture"), which tests compare with what the
// renderer shows. Installed as the capture module factory before any camera is acquired, unless
// V4L2 has a camera.

#include <string>

inline constexpr const char kPatternCamera[] = "velnor-pattern";
inline constexpr const char kWidePatternCamera[] = "velnor-pattern-720p";
inline constexpr const char kPictureCamera[] = "velnor-picture";

// Installs the cameras once; false when V4L2 has a camera of its own (which is used then).
bool InstallCallCameras();
// The picture the "velnor-picture" camera shows from its next start; false when unreadable.
bool SetCallCameraPicture(const std::string& path);
// The first V4L2 camera's guid, empty when there is none or the stand-in's are installed.
std::string FirstRealCamera();
