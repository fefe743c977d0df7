/*
 * Builds two model files into the program and returns each as a pointer and a length. This needs
 * both path macros; if either is undefined, both functions return a null pointer and size 0.
 */
#include "common/media/background-remover/segmentation/embedded-models.h"

#if defined(VELNOR_SQUARE_MODEL_FILE) && defined(VELNOR_LANDSCAPE_MODEL_FILE)

// The files go into read-only data as they are, aligned as the model format's buffers expect.
asm(".pushsection .rodata.velnor_segmentation_models, \"a\"\n"
    ".balign 16\n"
    "velnor_square_model_begin:\n"
    ".incbin \"" VELNOR_SQUARE_MODEL_FILE "\"\n"
    "velnor_square_model_end:\n"
    ".balign 16\n"
    "velnor_landscape_model_begin:\n"
    ".incbin \"" VELNOR_LANDSCAPE_MODEL_FILE "\"\n"
    "velnor_landscape_model_end:\n"
    ".popsection\n");

// C linkage keeps the names unmangled, so they match the assembler labels above. Those labels are
// not made global, so only this translation unit can refer to them.
extern "C" const char velnor_square_model_begin[];
extern "C" const char velnor_square_model_end[];
extern "C" const char velnor_landscape_model_begin[];
extern "C" const char velnor_landscape_model_end[];

EmbeddedModel SquareSegmentationModel() {
  // The end label directly follows the file's last byte, so the difference is the exact file size
  // without alignment padding.
  return {velnor_square_model_begin, static_cast<std::size_t>(velnor_square_model_end - velnor_square_model_begin)};
}

EmbeddedModel LandscapeSegmentationModel() {
  return {velnor_landscape_model_begin,
          static_cast<std::size_t>(velnor_landscape_model_end - velnor_landscape_model_begin)};
}

#else

EmbeddedModel SquareSegmentationModel() { return {}; }
EmbeddedModel LandscapeSegmentationModel() { return {}; }

#endif
