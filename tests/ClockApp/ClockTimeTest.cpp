// Tests of what the clock derives from a time of day alone: hand angles,
// label opacities and picture names, the sign of a date and the fade at the
// midnight that changes the sign.
#include "support/GTest.h"

#include "ClockHands.h"
#include "Engine/Scene/GeomObject.h"
#include "ClockLabels.h"
#include "OrvaneControl.h"

namespace
{
  // Returns a SYSTEMTIME with every field it does not set zeroed, so wDayOfWeek stays 0; the year
  // defaults to 2023, and only the year-end fade case passes another.
  SYSTEMTIME ClockTime(int month, int day, int h, int m, int s, int ms, int year = 2023)
  {
    SYSTEMTIME t = {};
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    t.wHour = (WORD)h;
    t.wMinute = (WORD)m;
    t.wSecond = (WORD)s;
    t.wMilliseconds = (WORD)ms;
    return t;
  }
}

TEST(ClockHands, AnglesOfTimesOfDay)
{
  // 12 × hourFactor and 60 × minuteFactor both come to 6.28, the value checked at the end of this
  // test; the second angle is scaled by minuteFactor as well.
  const float hourFactor = 0.5233334f, minuteFactor = 0.10466667f;
  // The hour angle uses hours + minutes/60 + seconds/3600 and ignores milliseconds. The minute
  // angle adds seconds/60 and ms/60000, and the second angle is seconds + ms/1000. For
  // 03:30:15.500 the minute angle is 30.2583 × 0.10466667 ≈ 3.1670 and the second angle is 15.5 ×
  // 0.10466667 ≈ 1.6223.
  struct
  {
    SYSTEMTIME time;
    float hour, minute, second;
  } cases[] = {
      {ClockTime(1, 1, 12, 0, 0, 0), 12 * hourFactor, 0.0f, 0.0f},
      {ClockTime(1, 1, 11, 59, 59, 999), (59 / 60.0f + 11 + 59 / 3600.0f) * hourFactor,
       (59 / 60.0f + 59 + 999 / 60000.0f) * minuteFactor, 59.999f * minuteFactor},
      {ClockTime(1, 1, 0, 0, 0, 0), 0.0f, 0.0f, 0.0f},
      {ClockTime(1, 1, 3, 30, 15, 500), (30 / 60.0f + 3 + 15 / 3600.0f) * hourFactor,
       (15 / 60.0f + 30 + 500 / 60000.0f) * minuteFactor, 15.5f * minuteFactor},
  };
  for (const auto &c : cases)
  {
    float hour, minute, second;
    ClockHands::ComputeAngles(c.time, &hour, &minute, &second);
    EXPECT_FLOAT_EQ(hour, c.hour) << c.time.wHour << ":" << c.time.wMinute;
    EXPECT_FLOAT_EQ(minute, c.minute) << c.time.wHour << ":" << c.time.wMinute;
    EXPECT_FLOAT_EQ(second, c.second) << c.time.wHour << ":" << c.time.wMinute;
  }
  float hour, minute, second;
  // Noon is not wrapped to zero: its hour angle is 12 × 0.5233334 = 6.2800008, within 1e-5 of
  // 6.28, while the midnight case gives 0.
  ClockHands::ComputeAngles(ClockTime(1, 1, 12, 0, 0, 0), &hour, &minute, &second);
  EXPECT_NEAR(hour, 6.28f, 1e-5f);
}

TEST(ClockHands, UpdateTurnsEachHandAboutItsOwnAxisFromItsBindMatrix)
{
  // Each hand keeps the place it was bound at and turns by its own angle.
  GeomObject hour("Arrow_hour01"), minute("Arrow_min01"), second("Arrow_sec01");
  D3DXMATRIX bind;
  D3DXMatrixTranslation(&bind, 0, -5, 0);
  hour.SetLocalMatrix(bind);
  D3DXMatrixTranslation(&bind, 0, -8, 0);
  minute.SetLocalMatrix(bind);
  D3DXMatrixTranslation(&bind, 0, -11, 0);
  second.SetLocalMatrix(bind);
  ClockHands hands;
  hands.AddHand(HAND_HOUR, &hour);
  hands.AddHand(HAND_MINUTE, &minute);
  hands.AddHand(HAND_SECOND, nullptr);  // a missing hand is skipped
  hands.AddHand(HAND_SECOND, &second);

  // Two rounds at different times check that Update rebuilds each matrix from the bind matrix
  // rather than turning the previous round's result further.
  for (int round = 0; round < 2; ++round)
  {
    SYSTEMTIME time = round == 0 ? ClockTime(1, 1, 3, 30, 15, 500) : ClockTime(1, 1, 9, 45, 0, 0);
    hands.Update(time);
    float angles[3];
    ClockHands::ComputeAngles(time, &angles[0], &angles[1], &angles[2]);
    // GetSecondAngle must report the same angle that ComputeAngles derives for the time just given
    // to Update.
    EXPECT_FLOAT_EQ(angles[2], hands.GetSecondAngle());
    GeomObject *objects[3] = {&hour, &minute, &second};
    const float heights[3] = {-5, -8, -11};
    for (int i = 0; i < 3; ++i)
    {
      SCOPED_TRACE(testing::Message() << "round " << round << " hand " << i);
      D3DXMATRIX rotation, bind, expected;
      D3DXMatrixRotationY(&rotation, angles[i]);
      D3DXMatrixTranslation(&bind, 0, heights[i], 0);
      // In D3DX's row-vector order, rotation × translation turns the hand about its own Y axis
      // first and then moves it to its bound height, so the bind position stays the pivot.
      D3DXMatrixMultiply(&expected, &rotation, &bind);
      // All sixteen entries are compared, with 1e-5 of slack for float rounding.
      for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(((const float *)expected)[k], ((const float *)objects[i]->GetLocalMatrix())[k], 1e-5f) << k;
    }
  }
}

TEST(ClockLabels, OpacityAroundMidnightAndPictureNames)
{
  // The cases pin the ends and the middle of the change on both sides of midnight. The value is
  // 255 up to 23:59:50 and again from 00:00:10, and 127 five seconds either side. It is 0 at
  // 23:59:59.999 and at 00:00:00. 00:01:05 shows that 5 seconds past a later minute keeps full
  // opacity.
  struct
  {
    SYSTEMTIME time;
    int opacity;
  } cases[] = {
      {ClockTime(1, 1, 23, 59, 55, 0), 127}, {ClockTime(1, 2, 0, 0, 5, 0), 127},   {ClockTime(1, 2, 0, 0, 11, 0), 255},
      {ClockTime(1, 1, 23, 59, 49, 999), 255}, {ClockTime(1, 1, 23, 59, 50, 0), 255}, {ClockTime(1, 2, 0, 0, 0, 0), 0},
      {ClockTime(1, 2, 0, 0, 10, 0), 255},   {ClockTime(1, 1, 23, 59, 59, 999), 0}, {ClockTime(1, 1, 12, 0, 0, 0), 255},
      {ClockTime(1, 1, 0, 1, 5, 0), 255},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LabelOpacity(c.time), c.opacity)
        << c.time.wHour << ":" << c.time.wMinute << ":" << c.time.wSecond << "." << c.time.wMilliseconds;

  // Day labels take the bare index 0 to 6, while date labels pad the day to two digits, so 8 gives
  // Date08.jpg.
  EXPECT_EQ(DayLabelFileName(0), "Day_0.jpg");
  EXPECT_EQ(DayLabelFileName(6), "Day_6.jpg");
  EXPECT_EQ(DateLabelFileName(8), "Date08.jpg");
  EXPECT_EQ(DateLabelFileName(31), "Date31.jpg");
}

TEST(SignWheel, SignOfADate)
{
  COrvaneControl wheel;
  // Each pair fixes one change of sign: 19/20 January, 23/24 July and 21/22 December. 29 February
  // must resolve to a sign, and the out-of-range dates 40.13 and 0.0 are expected to give vodoley.
  struct
  {
    int day, month;
    const char *sign;
  } cases[] = {
      {20, 1, "vodoley"}, {19, 1, "kozerog"}, {23, 7, "rak"},     {24, 7, "lev"},   {31, 12, "kozerog"},
      {1, 1, "kozerog"},  {29, 2, "ryby"},    {20, 2, "vodoley"}, {22, 12, "kozerog"}, {21, 12, "streletc"},
      {40, 13, "vodoley"}, {0, 0, "vodoley"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(wheel.FindSign(c.day, c.month).GetSceneName(), c.sign) << c.day << "." << c.month;
}

TEST(SignWheel, SignsTileALeapYearWithOneLastDayEach)
{
  COrvaneControl wheel;
  // The month lengths of a leap year, so 29 February is covered too.
  const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int lastDays = 0;
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= days[month - 1]; ++day)
    {
      // Counted for each day over all signs. Exactly one sign may contain the day, and over the
      // whole year exactly twelve days may be some sign's last day.
      int holders = 0;
      for (const auto &sign : wheel.GetSigns())
      {
        holders += sign.Contains(day, month) ? 1 : 0;
        lastDays += sign.IsLastDay(day, month) ? 1 : 0;
      }
      // ASSERT stops at the first gap or overlap instead of reporting every later day.
      ASSERT_EQ(holders, 1) << day << "." << month;
    }
  EXPECT_EQ(lastDays, 12);
}

TEST(SignWheel, FadeAtTheMidnightThatChangesTheSign)
{
  // One wheel serves all four groups, so its state carries over from each group's last frame into
  // the next group's first.
  COrvaneControl wheel;
  // Each row is one frame, in order; the frames before a group reset the
  // process-wide "last day ended" flag with a midday frame.
  struct
  {
    // In the first group the fade falls by 0.5 a second over the last two seconds before the sign
    // changes and rises the same way after. At 23:59:58.500, 1.5 s remain, which gives 0.75; at
    // 00:00:00.500 it is back up to 0.25.
    SYSTEMTIME time;
    // Expected m_fFade after this frame. Group four's 0.0005 comes 0.001 s before midnight. Its
    // last frame steps back to 00:00:01 after the fade has ended and expects 1.0, not a restarted
    // fade.
    float fade;
  } sequences[][7] = {
      {{ClockTime(1, 19, 12, 0, 0, 0), 1.0f},
       {ClockTime(1, 19, 23, 59, 58, 0), 1.0f},
       {ClockTime(1, 19, 23, 59, 58, 500), 0.75f},
       {ClockTime(1, 19, 23, 59, 59, 500), 0.25f},
       {ClockTime(1, 20, 0, 0, 0, 500), 0.25f},
       {ClockTime(1, 20, 0, 0, 1, 500), 0.75f},
       {ClockTime(1, 20, 0, 0, 2, 500), 1.0f}},
      // Not a sign's last day: no fade.
      {{ClockTime(1, 18, 12, 0, 0, 0), 1.0f},
       {ClockTime(1, 18, 23, 59, 59, 0), 1.0f},
       {ClockTime(1, 19, 0, 0, 1, 0), 1.0f},
       {ClockTime(1, 19, 0, 0, 1, 0), 1.0f},
       {ClockTime(1, 19, 0, 0, 1, 0), 1.0f},
       {ClockTime(1, 19, 0, 0, 1, 0), 1.0f},
       {ClockTime(1, 19, 0, 0, 3, 0), 1.0f}},
      // A start just after midnight shows no fade.
      {{ClockTime(1, 20, 0, 0, 0, 500), 1.0f},
       {ClockTime(1, 20, 0, 0, 1, 0), 1.0f},
       {ClockTime(1, 20, 0, 0, 1, 500), 1.0f},
       {ClockTime(1, 20, 0, 0, 2, 0), 1.0f},
       {ClockTime(1, 20, 0, 0, 2, 500), 1.0f},
       {ClockTime(1, 20, 0, 0, 3, 0), 1.0f},
       {ClockTime(1, 20, 0, 0, 4, 0), 1.0f}},
      // The year's end inside kozerog is no sign change; 22 December's
      // eve is (streletc ends on the 21st).
      {{ClockTime(12, 31, 23, 59, 59, 0), 1.0f},
       {ClockTime(1, 1, 0, 0, 1, 0, 2024), 1.0f},
       {ClockTime(12, 21, 23, 59, 59, 999), 0.0005f},
       {ClockTime(12, 22, 0, 0, 0, 0), 0.0f},
       {ClockTime(12, 22, 0, 0, 2, 0), 1.0f},
       {ClockTime(12, 22, 0, 0, 3, 0), 1.0f},
       {ClockTime(12, 22, 0, 0, 1, 0), 1.0f}},
  };
  int group = 0;
  for (const auto &frames : sequences)
  {
    for (const auto &frame : frames)
    {
      // Frames go in table order, because the fade depends on the frames before this one and not
      // only on its own time.
      wheel.Update(frame.time);
      // A tolerance of 1e-4 still tells 0.0005 apart from 0.
      EXPECT_NEAR(wheel.m_fFade, frame.fade, 1e-4f)
          << "group " << group << " " << frame.time.wDay << "." << frame.time.wMonth << " " << frame.time.wHour
          << ":" << frame.time.wMinute << ":" << frame.time.wSecond << "." << frame.time.wMilliseconds;
    }
    ++group;
  }
}
