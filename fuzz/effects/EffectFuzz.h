// EffectFuzz.h
//
// What the targets of the effect family share: the engine's own effect
// files and tuning text as seeds (linked into the program as the engine
// links them), a meta effect compiled the way a material compiles it, the
// techniques of an effect validated and applied on the recording fake
// device, and the structure-aware edits of XML and Lua texts.
#pragma once

#include "core/Fuzz.h"

#include <string>
#include <vector>

class Effect;

// The bytes of a file of the main storage (the program's resources first);
// empty when there is none.
std::string ReadMainStorageText(const std::string &name);
// Names of the main storage's files that match the pattern (ECMAScript,
// whole name, any case), sorted.
std::vector<std::string> FindMainStorageFiles(const std::string &pattern);

// The effect manager of the family on the main storage, its Lua state with
// the limits the targets run under: short enough that an endless loop costs
// a fraction of a second, far above what the engine's own effects use.
void InitEffectFuzzing();

// Runs the Lua blocks of a meta effect as a material does (every static
// name the blocks read gets a value, up to 32 runs) and reads the
// generated text. Values are taken from the names, so every run of an
// input gives the same.
void CompileLikeMaterial(Effect &effect);

// A copy of the effect as a material takes it: every technique's DWORD
// variables written, the valid technique found on the fake device and
// each of its passes applied (states pushed and popped around each).
void ExerciseTechniques(const Effect &effect);

// The meta effect the Lua targets feed: named effectName, one technique
// whose pass runs the block of code. The block lies between the two marks.
extern const char kLuaPassOpen[];
extern const char kLuaPassClose[];
std::string LuaMetaEffect(const char *effectName, const std::string &code);

// One input of a Lua target: the meta effect read as the file inputName,
// compiled as a material compiles it and its techniques exercised. A run
// stopped at a limit must be a refusal: no techniques, and one log line
// that names the effect (read for the first thousand stops, counted in
// stops, and every sixteenth after them: a copy of the log costs more than
// the rest of the input). Throws when it is not; true when the effect got
// techniques.
bool RunLuaMetaEffect(const std::string &input, const char *inputName, uint64_t &stops);

// A line written to the main log before each input; LogSinceMark gives
// what the log got after the last one.
void MarkLog();
std::string LogSinceMark();

// Texts taken apart for the dictionaries of the edits: element names,
// attribute names and values, and the Lua code of <lua> blocks.
struct TXmlDictionary
{
  std::vector<std::string> elements;
  std::vector<std::string> attributes;
  std::vector<std::string> values;
  void Learn(const std::string &text);
};

// One structure-aware edit of an XML text: deep nesting, huge attributes,
// unknown or misplaced elements, cut text, copied, dropped or renamed
// elements, XML specials. False when the text offered no place for it.
bool MutateXmlText(std::string &text, const TXmlDictionary &dictionary, CFuzzRandom &random);

// One edit of the code of a <lua> block: loops and allocation bombs,
// library calls with hostile arguments, requires, numbers. False when the
// text has no block.
bool MutateLuaBlock(std::string &text, CFuzzRandom &random);
