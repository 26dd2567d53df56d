// ClockLabels.h
//
// The day-of-week and date labels of the clock face: two geometry objects
// ("Day01", "bb2_Date01") whose diffuse-alpha map shows one picture from the
// storage ("Day_%u.jpg", "Date%02u.jpg") with its brightness as opacity. The
// labels fade out during the last 10 s of a day and in during the first
// 10 s of the next; the pictures are loaded at the first frame, again in the
// first frame of a new date and after the device objects were released.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <string>

class Scene;
class GeomObject;
class TuningControl;

// "Day_%u.jpg" of the day of the week (0 Sunday .. 6 Saturday).
std::string DayLabelFileName(unsigned dayOfWeek);
// "Date%02u.jpg" of the day of the month (1 .. 31).
std::string DateLabelFileName(unsigned dayOfMonth);
// The format a label picture is made in, for the file's own format: the
// file's where it holds the label's colour and eight-bit alpha, else
// A8R8G8B8.
D3DFORMAT LabelFormat(D3DFORMAT fileFormat);
// The labels' opacity at a time of day: 255, falling from 23:59:50 to
// midnight and rising from midnight to 00:00:10.
int LabelOpacity(const SYSTEMTIME &time);

class CClockLabels
{
public:
  CClockLabels();
  ~CClockLabels();

  // One frame. The first call looks the label objects up in the scene (they
  // are never looked up again) and registers "TimeAdvance".
  void Update(Scene *scene, TuningControl *tuning, const SYSTEMTIME &time);
  // Releases the held pictures (device objects deleted); the next frame
  // loads them again.
  void Release();

  GeomObject *GetDayObject() const { return m_pDayObject; }
  GeomObject *GetDateObject() const { return m_pDateObject; }
  IDirect3DTexture9 *GetDayTexture() const { return m_Day.m_pTexture; }
  IDirect3DTexture9 *GetDateTexture() const { return m_Date.m_pTexture; }

private:
  struct TLabel
  {
    IDirect3DTexture9 *m_pTexture;
    std::string m_strFileName;  // the picture held or last tried
    bool m_bFailed;             // that picture could not be loaded
  };
  void UpdateLabel(GeomObject *object, TLabel &label, const std::string &fileName, bool dateChanged,
                   int opacity);
  static void ReleaseLabel(TLabel &label);

  bool m_bFirst;
  WORD m_nYear, m_nMonth, m_nDay;
  GeomObject *m_pDayObject;
  GeomObject *m_pDateObject;
  TLabel m_Day;
  TLabel m_Date;
};
