#pragma once

#include <string_view>

// The model files of the two audio engines are small texts of ours: the first line names the
// engine and its version ("velnor-ns 1"); a later line "frame_size N" may declare another frame
// length than the default 480 (which the stages then refuse). Nothing else is read.
struct StandInModel {
  int frameSize = 480;
};

// True when `text` is a model for `firstLine`; fills `model`.
bool ParseStandInModel(std::string_view text, std::string_view firstLine, StandInModel* model);

// Opens a model file for reading: no symbolic link, a regular file only. -1 when it cannot.
int OpenModelFile(const char* path);
