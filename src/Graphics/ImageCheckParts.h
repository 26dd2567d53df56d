// ImageCheckParts.h
//
// What the checks of the picture kinds share (ImageFileCheck.cpp holds them,
// JpegFileCheck.cpp the JPEG check): the refusal with its one log line, the
// bounds on a picture's sides and on what decoding it costs.
// name is the file's name as the log shows it, or NULL for a quiet check.
// Every function that refuses returns false, so that a check can return it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Engine/Graphics/ImageFileCheck.h"

namespace ImageCheck
{
  // "Error loading texture NAME: REASON".
  bool Refuse(const char *name, const char *reason);

  // A refusal whose reason is the format filled in (the format is ours).
  bool RefuseFormatted(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));

  // The sides a decoded picture may have: the fixed bound.
  bool CheckSides(const char *name, const char *kind, uint32_t width, uint32_t height);

  // What decoding the picture takes, against the budget of one picture;
  // *info keeps it with the picture's sides.
  bool CheckCost(const char *name, const char *kind, uint32_t width, uint32_t height, uint64_t bytes,
                 TImageFileInfo *info);

  // A header that claims more than the file's size bytes can hold.
  bool RefuseShort(const char *name, const char *kind, uint32_t width, uint32_t height, size_t size);

  inline uint16_t ReadU16BigEndian(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }

  // The JPEG check (JpegFileCheck.cpp): the file is read to its end as the
  // decoder reads it.
  bool CheckJpeg(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info);
}
