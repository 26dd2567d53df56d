// LuaCallCost.cpp: the most work one call of a sandbox library function
// may do, read from its arguments as LuaJIT 2.1 reads them.
#include "LuaCallCost.h"

#include <lua.hpp>

#include <stdio.h>
#include <string.h>

namespace LuaCallCost
{
  namespace
  {
    // The slots a C function may fill with results (LuaJIT refuses more).
    const uint32_t kMaxResults = LUAI_MAXCSTACK;
    // Steps of one string.format conversion: a field of up to 99 bytes, a
    // floating-point number of an ordinary magnitude, and one of the
    // largest or smallest (up to 2.4 microseconds each, "%.99e" of the
    // smallest denormal).
    const double kFormatFieldSteps = 16.0;
    const double kOrdinaryFloatSteps = 128.0;
    const double kExtremeFloatSteps = 1500.0;
    const double kOrdinaryLow = 1e-20, kOrdinaryHigh = 1e20;
    // The bytes of a number written as text (tostring's "%.14g").
    const double kNumberTextBytes = 24.0;
    // The times both C runtimes convert: msvcrt's gmtime and localtime
    // take 1970 to the end of 3000 (and hand anything else to the
    // invalid-parameter handler, which may end the process); local time
    // keeps a day clear of either end for the time zone.
    const double kLatestTime = 32535215999.0;
    const double kDay = 86400.0;
    // The conversions of strftime that msvcrt and glibc both accept, each
    // also with msvcrt's "#" flag.
    const char kDateConversions[] = "aAbBcdHIjmMpSUwWxXyYzZ%";
    // What collectgarbage("setstepmul") may set: beyond it one step of the
    // collector does unbounded work (0 means no limit), and with a short
    // pause every allocation would collect the whole heap.
    const int32_t kMaxStepMultiplier = 1000;
    // The bytes of one slot of a table's array part (a TValue).
    const double kSlotBytes = 8.0;

    // The head of LuaJIT 2.1's GCtab on a 64-bit target (GC64: 64-bit
    // references) as far as the sizes of its two parts.
    struct TTableHead
    {
      uint64_t nextgc;
      uint8_t marked, gct, nomm;
      int8_t colo;
      uint64_t array, gclist, metatable, node;
      uint32_t asize, hmask;
    };
    // The object type LuaJIT writes into every table's header (~LJ_TTAB).
    const uint8_t kTableObjectType = 11;

    const TTableHead *TableHead(lua_State *L, int index)
    {
      return static_cast<const TTableHead *>(lua_topointer(L, index));
    }

    // Whether tables of known sizes read back as made: lua_createtable(L,
    // a, h) gives a + 1 array slots (slot 0 unused) and a hash part of the
    // power of two that holds h. Checked once: the layout is the
    // library's, the same for every state.
    bool TableLayoutKnown(lua_State *L)
    {
      static int s_known = -1;
      if (s_known >= 0 || sizeof(void *) != 8)
        return s_known > 0;
      const struct
      {
        int arraySize, hashSize;
        uint32_t asize, hmask;
      } shapes[] = {{5, 0, 6, 0}, {0, 8, 0, 7}, {13, 100, 14, 127}};
      // Decided only once every shape is read (a table the run cannot
      // allocate raises its error before).
      int known = 1;
      for (const auto &shape : shapes)
      {
        lua_createtable(L, shape.arraySize, shape.hashSize);
        const TTableHead *head = TableHead(L, -1);
        if (!head || head->gct != kTableObjectType || head->asize != shape.asize || head->hmask != shape.hmask)
          known = 0;
        lua_pop(L, 1);
      }
      s_known = known;
      return s_known > 0;
    }

    bool IsStringOrNumber(lua_State *L, int index)
    {
      int type = lua_type(L, index);
      return type == LUA_TSTRING || type == LUA_TNUMBER;
    }

    // The length of a string argument, or of a number's text, without
    // turning the argument itself into a string.
    size_t TextLength(lua_State *L, int index)
    {
      if (lua_type(L, index) == LUA_TSTRING)
        return lua_objlen(L, index);
      lua_pushvalue(L, index);
      size_t length = 0;
      lua_tolstring(L, -1, &length);
      lua_pop(L, 1);
      return length;
    }

    // lj_lib_checkint: a number, or a string that reads as one (false:
    // the library raises its own error).
    bool ReadInt(lua_State *L, int index, int32_t &value)
    {
      if (!lua_isnumber(L, index))
        return false;
      value = LibraryInt(lua_tonumber(L, index));
      return true;
    }

    // lj_lib_optint: absent or nil gives the default.
    bool ReadOptionalInt(lua_State *L, int index, int32_t fallback, int32_t &value)
    {
      if (lua_isnoneornil(L, index))
      {
        value = fallback;
        return true;
      }
      return ReadInt(L, index, value);
    }

    // The table's length as the library reads it (lj_tab_len as int32).
    int32_t TableLength(lua_State *L, int index) { return (int32_t)(uint32_t)lua_objlen(L, index); }

    // The frames a level walks: the level itself, or the whole stack when
    // it is past it or negative (the walk never meets a negative level).
    double LevelSteps(int32_t level) { return level >= 0 && level < kMaxFrames ? (double)level : (double)kMaxFrames; }

    // A level the block counts from its own frame, counted from inside
    // the guard: one frame further.
    void ShiftLevel(lua_State *L, int index, int32_t level)
    {
      if (level <= 0 || level == INT32_MAX)
        return;
      if (lua_gettop(L) < index)
        lua_settop(L, index);
      lua_pushinteger(L, level + 1);
      lua_replace(L, index);
    }

    // "position 7", "a string of 9 bytes": the argument in the message.
    void DescribeNumber(TCallCost &cost, const char *what, double value, const char *unit = "")
    {
      snprintf(cost.what, sizeof(cost.what), "%s %.15g%s", what, value, unit);
    }

    void DescribeRange(TCallCost &cost, const char *what, int64_t first, int64_t last)
    {
      snprintf(cost.what, sizeof(cost.what), "%s %lld..%lld", what, (long long)first, (long long)last);
    }

    // The steps of one string.format conversion of the argument at index.
    double ConversionSteps(lua_State *L, char conversion, int index)
    {
      if (strchr("eEfFgG", conversion))
      {
        double value = lua_tonumber(L, index);
        double magnitude = value < 0 ? -value : value;
        bool ordinary = magnitude == 0 || (magnitude >= kOrdinaryLow && magnitude <= kOrdinaryHigh);
        return ordinary ? kOrdinaryFloatSteps : kExtremeFloatSteps;
      }
      if (conversion == 's' || conversion == 'q')
      {
        double bytes = IsStringOrNumber(L, index) ? (double)TextLength(L, index) : 0.0;
        return (conversion == 'q' ? 4.0 : 1.0) * bytes / kBytesPerStep + kFormatFieldSteps;
      }
      return kFormatFieldSteps;
    }

    // Checks an os.date format (up to its first zero byte, where strftime
    // stops) against the conversions both runtimes accept; counts them.
    bool CheckDateFormat(const char *format, double &conversions, TCallCost &cost)
    {
      conversions = 0;
      for (const char *p = format; *p; ++p)
      {
        if (*p != '%')
          continue;
        const char *spec = p++;
        if (*p == '#')
          ++p;
        if (*p == '\0' || !strchr(kDateConversions, *p))
        {
          size_t length = (size_t)(p - spec) + (*p ? 1 : 0);
          snprintf(cost.what, sizeof(cost.what), "unknown conversion '%.*s' in the format", (int)length, spec);
          return false;
        }
        conversions += 1.0;
      }
      return true;
    }
  }

  double TableSlots(lua_State *L, int index, size_t heapBytes)
  {
    if (!lua_istable(L, index))
      return 0.0;
    if (!TableLayoutKnown(L))
      return (double)heapBytes / kSlotBytes;
    const TTableHead *head = TableHead(L, index);
    return (double)head->asize + (double)head->hmask + 1.0;
  }

  int32_t LibraryInt(double value)
  {
    return value >= -2147483648.0 && value < 2147483648.0 ? (int32_t)value : INT32_MIN;
  }

  // unpack(t, i, j) pushes j - i + 1 values (LuaJIT refuses more than a C
  // function's slots).
  bool Unpack(lua_State *L, TCallCost &cost)
  {
    int32_t first = 1, last = 0;
    if (!lua_istable(L, 1) || !ReadOptionalInt(L, 2, 1, first))
      return true;
    if (lua_isnoneornil(L, 3))
      last = TableLength(L, 1);
    else if (!ReadInt(L, 3, last))
      return true;
    if (first > last)
      return true;
    uint32_t extra = (uint32_t)last - (uint32_t)first;
    if (extra >= kMaxResults)
      return true;
    cost.steps = extra + 1.0;
    DescribeRange(cost, "range", first, last);
    return true;
  }

  // select(n, ...) hands back every argument from the n-th.
  bool Select(lua_State *L, TCallCost &cost)
  {
    int32_t count = lua_gettop(L);
    if (count >= 1 && lua_type(L, 1) == LUA_TSTRING && lua_tostring(L, 1)[0] == '#')
      return true;
    int32_t first = 0;
    if (!ReadInt(L, 1, first))
      return true;
    if (first < 0)
      first = count + first;
    else if (first > count)
      first = count;
    if (first < 1)
      return true;
    cost.steps = (double)(count - first);
    DescribeNumber(cost, "start", first);
    return true;
  }

  // tonumber scans the whole of a string (strtoul with a base).
  bool ToNumber(lua_State *L, TCallCost &cost)
  {
    if (lua_type(L, 1) != LUA_TSTRING)
      return true;
    cost.steps = (double)lua_objlen(L, 1) / kBytesPerStep;
    DescribeNumber(cost, "a string of", (double)lua_objlen(L, 1), " bytes");
    return true;
  }

  // getfenv(level) walks the stack to the level.
  bool GetFenv(lua_State *L, TCallCost &cost)
  {
    int32_t level = 0;
    if (lua_isfunction(L, 1) || !ReadOptionalInt(L, 1, 1, level))
      return true;
    cost.steps = LevelSteps(level);
    DescribeNumber(cost, "level", level);
    ShiftLevel(L, 1, level);
    return true;
  }

  // setfenv(level, t) likewise (level 0 is the thread's, at once).
  bool SetFenv(lua_State *L, TCallCost &cost)
  {
    int32_t level = 0;
    if (lua_isfunction(L, 1) || !lua_istable(L, 2) || !ReadInt(L, 1, level))
      return true;
    cost.steps = LevelSteps(level);
    DescribeNumber(cost, "level", level);
    ShiftLevel(L, 1, level);
    return true;
  }

  // error(message, level) walks to the level for the place it names.
  bool Error(lua_State *L, TCallCost &cost)
  {
    int32_t level = 0;
    if (!ReadOptionalInt(L, 2, 1, level) || !lua_isstring(L, 1) || level <= 0)
      return true;
    cost.steps = LevelSteps(level);
    DescribeNumber(cost, "level", level);
    ShiftLevel(L, 2, level);
    return true;
  }

  // A full collection, or a step (which may finish a whole cycle), visits
  // the heap.
  bool CollectGarbage(lua_State *L, TCallCost &cost)
  {
    const char *option = "collect";
    if (!lua_isnoneornil(L, 1))
    {
      if (lua_type(L, 1) != LUA_TSTRING)
        return true;
      option = lua_tostring(L, 1);
    }
    if (strcmp(option, "collect") == 0 || strcmp(option, "step") == 0)
    {
      cost.steps = (double)cost.heapBytes / kBytesPerStep;
      DescribeNumber(cost, "a heap of", (double)cost.heapBytes, " bytes");
      return true;
    }
    int32_t multiplier = 0;
    if (strcmp(option, "setstepmul") == 0 && ReadOptionalInt(L, 2, 0, multiplier) &&
        (multiplier < 1 || multiplier > kMaxStepMultiplier))
    {
      snprintf(cost.what, sizeof(cost.what), "a step multiplier of %d, outside 1 to %d", (int)multiplier,
               (int)kMaxStepMultiplier);
      return false;
    }
    return true;
  }

  // string.rep(s, n, sep) writes n copies and n - 1 separators.
  bool Rep(lua_State *L, TCallCost &cost)
  {
    int32_t count = 0;
    if (!IsStringOrNumber(L, 1) || !ReadInt(L, 2, count))
      return true;
    double separator = 0;
    if (IsStringOrNumber(L, 3))
      separator = (double)TextLength(L, 3);
    else if (!lua_isnoneornil(L, 3))
      return true;
    if (count <= 0)
      return true;
    double bytes = (double)count * (double)TextLength(L, 1) + (count - 1.0) * separator;
    cost.steps = bytes / kBytesPerStep;
    DescribeNumber(cost, "count", count);
    return true;
  }

  // string.sub(s, i, j) copies the part of s the range covers.
  bool Sub(lua_State *L, TCallCost &cost)
  {
    int32_t start = 0, end = -1;
    if (!IsStringOrNumber(L, 1) || !ReadInt(L, 2, start) || !ReadOptionalInt(L, 3, -1, end))
      return true;
    int64_t length = (int64_t)TextLength(L, 1);
    int64_t first = start, last = end;
    if (last < 0)
      last += length + 1;
    else if (last > length)
      last = length;
    if (first < 0)
      first += length + 1;
    if (first < 1)
      first = 1;
    if (last >= first)
      cost.steps = (double)(last - first + 1) / kBytesPerStep;
    DescribeRange(cost, "range", start, end);
    return true;
  }

  // string.byte(s, i, j) pushes one value for each byte of the range
  // (LuaJIT refuses more than a C function's slots).
  bool Byte(lua_State *L, TCallCost &cost)
  {
    int32_t start = 1, stop = 1;
    if (!IsStringOrNumber(L, 1) || !ReadOptionalInt(L, 2, 1, start) || !ReadOptionalInt(L, 3, start, stop))
      return true;
    int64_t length = (int64_t)TextLength(L, 1);
    int64_t first = start, last = stop;
    if (last < 0)
      last += length + 1;
    if (first < 0)
      first += length + 1;
    if (first <= 0)
      first = 1;
    if (last > length)
      last = length;
    if (first > last || last - first + 1 > (int64_t)kMaxResults)
      return true;
    cost.steps = (double)(last - first + 1);
    DescribeRange(cost, "range", start, stop);
    return true;
  }

  // string.char(...) reads each argument; math.min and math.max compare
  // each.
  bool EveryArgument(lua_State *L, TCallCost &cost)
  {
    cost.steps = (double)lua_gettop(L);
    DescribeNumber(cost, "a call of", cost.steps, " arguments");
    return true;
  }

  // upper, lower and reverse write a string as long as their argument.
  bool WholeString(lua_State *L, TCallCost &cost)
  {
    if (!IsStringOrNumber(L, 1))
      return true;
    double length = (double)TextLength(L, 1);
    cost.steps = length / kBytesPerStep;
    DescribeNumber(cost, "a string of", length, " bytes");
    return true;
  }

  // string.format writes the format's text and each conversion: an integer
  // or a character at most its width (99), a string as long as it is (up
  // to four times that for "%q"), and a floating-point number by LuaJIT's
  // own digit generation, which takes the time of about a thousand
  // instructions for the largest and smallest magnitudes. What a __tostring
  // gives is charged after the call, as its result.
  bool Format(lua_State *L, TCallCost &cost)
  {
    if (!IsStringOrNumber(L, 1))
      return true;
    lua_pushvalue(L, 1);
    size_t length = 0;
    const char *format = lua_tolstring(L, -1, &length);
    double steps = (double)length / kBytesPerStep, conversions = 0;
    int argument = 1;
    for (size_t i = 0; i + 1 < length; ++i)
    {
      if (format[i] != '%')
        continue;
      if (format[++i] == '%')
        continue;
      while (i < length && strchr("-+ #0123456789.", format[i]))
        ++i;
      if (i >= length)
        break;
      char conversion = format[i];
      ++argument;
      conversions += 1.0;
      steps += ConversionSteps(L, conversion, argument);
    }
    lua_pop(L, 1);
    cost.steps = steps;
    DescribeNumber(cost, "a format of", conversions, " conversions");
    return true;
  }

  // table.insert(t, pos, v) moves every element from pos to the end one
  // place up, one table store each (elements that are not there are
  // stored as nil: a position far below 1 walks the whole int32 range).
  bool Insert(lua_State *L, TCallCost &cost)
  {
    int32_t position = 0;
    if (lua_gettop(L) != 3 || !lua_istable(L, 1) || !ReadInt(L, 2, position))
      return true;
    int64_t end = (int64_t)TableLength(L, 1) + 1;
    if (end > position)
      cost.steps = (double)(end - position);
    DescribeNumber(cost, "position", lua_tonumber(L, 2));
    return true;
  }

  // table.concat(t, sep, i, j) writes the elements from i to j and the
  // separators between them, until an element that is not a string or a
  // number (where the library stops with its error). The elements are
  // counted here as far as the run can afford them.
  bool Concat(lua_State *L, TCallCost &cost)
  {
    double separator = 0;
    int32_t first = 1, last = 0;
    if (!lua_istable(L, 1))
      return true;
    if (IsStringOrNumber(L, 2))
      separator = (double)TextLength(L, 2);
    else if (!lua_isnoneornil(L, 2))
      return true;
    if (!ReadOptionalInt(L, 3, 1, first))
      return true;
    if (lua_isnoneornil(L, 4))
      last = TableLength(L, 1);
    else if (!ReadInt(L, 4, last))
      return true;
    DescribeRange(cost, "range", first, last);
    for (int64_t i = first; i <= last && cost.steps <= cost.stepsLeft; ++i)
    {
      lua_rawgeti(L, 1, (int)i);
      int type = lua_type(L, -1);
      double bytes = type == LUA_TSTRING ? (double)lua_objlen(L, -1) : kNumberTextBytes;
      lua_pop(L, 1);
      if (type != LUA_TSTRING && type != LUA_TNUMBER)
        break;
      cost.steps += 1.0 + (bytes + separator) / kBytesPerStep;
    }
    return true;
  }

  // table.maxn visits every slot of both parts; table.foreach walks them
  // all as next does.
  bool WholeTable(lua_State *L, TCallCost &cost)
  {
    if (!lua_istable(L, 1))
      return true;
    cost.steps = TableSlots(L, 1, cost.heapBytes);
    DescribeNumber(cost, "a table of", cost.steps, " slots");
    return true;
  }

  // os.date(format, t): one strftime per conversion; the format and the
  // time must be ones both C runtimes take.
  bool Date(lua_State *L, TCallCost &cost)
  {
    // A number's text has no conversion, "!" or "*t".
    const char *format = "%c";
    if (lua_type(L, 1) == LUA_TSTRING)
      format = lua_tostring(L, 1);
    else if (lua_type(L, 1) == LUA_TNUMBER)
      format = "";
    else if (!lua_isnoneornil(L, 1))
      return true;
    bool universal = format[0] == '!';
    if (universal)
      ++format;
    if (!lua_isnoneornil(L, 2))
    {
      if (!lua_isnumber(L, 2))
        return true;
      double time = lua_tonumber(L, 2);
      double earliest = universal ? 0.0 : kDay, latest = universal ? kLatestTime : kLatestTime - kDay;
      if (!(time >= earliest && time <= latest))
      {
        snprintf(cost.what, sizeof(cost.what), "the time %.15g is outside %.0f to %.0f (the years 1970 to 3000)",
                 time, earliest, latest);
        return false;
      }
    }
    if (strcmp(format, "*t") == 0)
      return true;
    double conversions = 0;
    if (!CheckDateFormat(format, conversions, cost))
      return false;
    cost.steps = conversions * kDateConversionSteps;
    DescribeNumber(cost, "a format of", conversions, " conversions");
    return true;
  }
}
