// InflatedSize.h
//
// How many bytes a zlib stream inflates to, found by walking its deflate
// blocks without writing a byte: a literal counts one, a copy its length
// (up to 258 bytes for one code), a stored block the length in its header.
// The walk takes a few steps for each code of the stream, whatever the
// stream inflates to, so that the image check can hold a PNG's streams to
// what their decoder may make of them before the decoder runs.
//
// Where an inflater would stop (a block type or code that deflate does not
// have, code lengths that describe no code, the end of the data) the walk
// stops too and gives what came before. Where the walk is laxer than an
// inflater (a copy from before the start, a code set that is incomplete),
// it counts on: it may count more than an inflater makes, never less.
// Thread rule: none; it reads only the bytes it is given.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Bytes of a stream that lies in pieces (the data of successive chunks).
struct TByteSpan
{
  const uint8_t *data;
  size_t size;
};

// The pieces of a stream, in order, handed out one at a time (so that a
// stream of millions of pieces is never listed).
class IByteSpans
{
public:
  virtual ~IByteSpans() {}
  // The next piece; false after the last.
  virtual bool Next(TByteSpan *span) = 0;
};

// The bytes the zlib stream in the pieces (read one after another)
// inflates to. Counting stops once it passes limit: a result over limit
// says only that the stream makes more than limit.
uint64_t InflatedSize(IByteSpans &spans, uint64_t limit);

// The same for a stream in one piece.
uint64_t InflatedSize(const TByteSpan &span, uint64_t limit);
