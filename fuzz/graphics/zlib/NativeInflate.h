// NativeInflate.h: the system's zlib for the inflate-count target, kept
// apart from the Windows headers: a stream deflated at a level and
// strategy, and what zlib inflates a stream to.
#pragma once

#include <stdint.h>

#include <string>

// The bytes deflated as a zlib stream (level 0 to 9; strategy 0: default,
// 1: filtered, 2: Huffman codes only, 3: runs, 4: fixed codes); empty when
// zlib fails.
std::string NativeDeflated(const std::string &bytes, int level, int strategy);

// How many bytes zlib inflates the stream to before it ends or fails,
// stopping once it has made more than limit.
uint64_t NativeInflatedSize(const std::string &stream, uint64_t limit);
