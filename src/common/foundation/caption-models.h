#pragma once

#include <cstdint>
#include <span>
#include <string>

// One speech model that live captions can download; constant data that lives as long as the
// program, so pointers to rows stay valid.
struct CaptionModelDefinition {
  const char* quality;   // the quality name used by the configuration and the messages
  const char* fileName;  // the model file's name in the models folder
  const char* digest;    // SHA-256 of the file, 64 lower-case hex digits
  std::uint64_t size;    // file size in bytes
  bool flag;             // set on the "high" row only; its meaning belongs to the captions
};

// The rows in search order: "standard", then "high".
std::span<const CaptionModelDefinition> GetCaptionModelDefinitions();

// The row whose quality equals the text exactly (case-sensitive), or null.
const CaptionModelDefinition* FindCaptionModelDefinition(const std::string& quality);

// The models folder (GetModelsFolder) followed by the row's file name; empty when the models
// folder cannot be made.
std::string GetCaptionModelPath(const CaptionModelDefinition& model);
