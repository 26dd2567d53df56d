// ClockLabels.cpp: the day and date labels.
#include "ClockLabels.h"

#include <stdio.h>

#include <algorithm>

#include "ClockMaterials.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/TextureConvert.h"
#include "Engine/Utils/TuningControl.h"

std::string DayLabelFileName(unsigned dayOfWeek)
{
  char name[32];
  snprintf(name, sizeof(name), "Day_%u.jpg", dayOfWeek);
  return name;
}

std::string DateLabelFileName(unsigned dayOfMonth)
{
  char name[32];
  snprintf(name, sizeof(name), "Date%02u.jpg", dayOfMonth);
  return name;
}

D3DFORMAT LabelFormat(D3DFORMAT fileFormat)
{
  // The label's alpha is the mean of its colour (AverageTextureChannels),
  // eight bits of it: a file whose own format holds that keeps it, any other
  // (a JPEG's X8R8G8B8, a compressed DDS) is made A8R8G8B8.
  return fileFormat == D3DFMT_A8R8G8B8 || fileFormat == D3DFMT_A8R3G3B2 ? fileFormat : D3DFMT_A8R8G8B8;
}

int LabelOpacity(const SYSTEMTIME &time)
{
  float seconds = (float)time.wSecond + (float)time.wMilliseconds * 0.001f;
  if (time.wHour == 23 && time.wMinute == 59 && time.wSecond >= 50)
    return (int)((60.0f - seconds) / 10.0f * 255.0f);
  if (time.wHour == 0 && time.wMinute == 0 && time.wSecond <= 10)
    return (int)std::min(255.0f, seconds / 10.0f * 255.0f);
  return 255;
}

CClockLabels::CClockLabels()
  : m_bFirst(true), m_nYear(0), m_nMonth(0), m_nDay(0), m_pDayObject(NULL), m_pDateObject(NULL)
{
  m_Day.m_pTexture = m_Date.m_pTexture = NULL;
  m_Day.m_bFailed = m_Date.m_bFailed = false;
}

CClockLabels::~CClockLabels()
{
  Release();
}

void CClockLabels::ReleaseLabel(TLabel &label)
{
  if (label.m_pTexture)
  {
    if (CStateManager *cache = PeekStateManager())
      cache->GetTextureBudget().GiveBack(label.m_pTexture);
    label.m_pTexture->Release();
  }
  label.m_pTexture = NULL;
  label.m_bFailed = false;
  label.m_strFileName.clear();
}

void CClockLabels::Release()
{
  // The label materials hold references of their own: let them go too, so
  // that nothing keeps the pictures past the device objects.
  SetLabelPicture(m_pDayObject, NULL);
  SetLabelPicture(m_pDateObject, NULL);
  ReleaseLabel(m_Day);
  ReleaseLabel(m_Date);
}

void CClockLabels::Update(Scene *scene, TuningControl *tuning, const SYSTEMTIME &time)
{
  bool dateChanged = false;
  if (m_bFirst)
  {
    m_bFirst = false;
    if (scene)
    {
      m_pDayObject = scene->FindGeomObject("Day01");
      m_pDateObject = scene->FindGeomObject("bb2_Date01");
    }
    if (!m_pDayObject)
      LogPrintf(MainLog, "ERROR: the scene has no geometry object \"%s\"\n", "Day01");
    if (!m_pDateObject)
      LogPrintf(MainLog, "ERROR: the scene has no geometry object \"%s\"\n", "bb2_Date01");
    if (tuning)
      tuning->GetValue("TimeAdvance");
  }
  else
  {
    // The whole date, not only the day of the month: a run that sleeps
    // across a whole month keeps the right day of the week.
    dateChanged = time.wDay != m_nDay || time.wMonth != m_nMonth || time.wYear != m_nYear;
  }
  m_nYear = time.wYear;
  m_nMonth = time.wMonth;
  m_nDay = time.wDay;

  int opacity = LabelOpacity(time);
  UpdateLabel(m_pDayObject, m_Day, DayLabelFileName(time.wDayOfWeek), dateChanged, opacity);
  UpdateLabel(m_pDateObject, m_Date, DateLabelFileName(time.wDay), dateChanged, opacity);
}

void CClockLabels::UpdateLabel(GeomObject *object, TLabel &label, const std::string &fileName,
                               bool dateChanged, int opacity)
{
  if (!object)
    return;
  object->SetZWriteEnable(FALSE);
  if (dateChanged || (!label.m_pTexture && !(label.m_bFailed && label.m_strFileName == fileName)))
  {
    ReleaseLabel(label);
    label.m_strFileName = fileName;
    label.m_pTexture =
        DXUtil::CreateTextureFromStorage(fileName.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, LabelFormat, NULL);
    if (label.m_pTexture)
      AverageTextureChannels(label.m_pTexture);
    else
    {
      // Tried once per date: the label is hidden instead of reloading every frame.
      label.m_bFailed = true;
      LogPrintf(MainLog, "FAILED to load label picture: %s\n", EscapeAnsiText(fileName).c_str());
    }
  }
  SetLabelPicture(object, label.m_pTexture);
  SetObjectOpacity(object, label.m_pTexture ? opacity : 0);
}
