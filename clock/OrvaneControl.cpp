// OrvaneControl.cpp: the sign wheel's table, bindings and frame.
#include "OrvaneControl.h"

#include <algorithm>

#include "ClockMaterials.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
  // A sign's last day has just ended (seen at 23:59:58 or later on it); the
  // fade-in after midnight runs only then.
  bool g_bSignLastDayEnded = false;
}

COrvaneControl::COrvaneSign::COrvaneSign(const char *sceneName, const char *englishName, int firstDay,
                                         int firstMonth, int lastDay, int lastMonth)
  : m_strSceneName(sceneName), m_strEnglishName(englishName), m_nFirstDay(firstDay),
    m_nFirstMonth(firstMonth), m_nLastDay(lastDay), m_nLastMonth(lastMonth), m_fAngle(0.0f),
    m_pSignObject(NULL), m_pNameObject(NULL)
{
}

bool COrvaneControl::COrvaneSign::Contains(int day, int month) const
{
  return (month == m_nFirstMonth && day >= m_nFirstDay) || (month == m_nLastMonth && day <= m_nLastDay);
}

bool COrvaneControl::COrvaneSign::IsLastDay(int day, int month) const
{
  return day == m_nLastDay && month == m_nLastMonth;
}

COrvaneControl::COrvaneControl()
  : m_fSignAngleInput(0.0f), m_fFade(1.0f), m_pPreviousSignObject(NULL), m_pPreviousNameObject(NULL),
    m_pWheelObject(NULL), m_pTuning(NULL)
{
  D3DXMatrixIdentity(&m_WheelMatrix);
  m_Signs.push_back(COrvaneSign("vodoley", "aquarius", 20, 1, 20, 2));
  m_Signs.push_back(COrvaneSign("ryby", "pisces", 21, 2, 20, 3));
  m_Signs.push_back(COrvaneSign("oven", "aries", 21, 3, 20, 4));
  m_Signs.push_back(COrvaneSign("teletc", "taurus", 21, 4, 21, 5));
  m_Signs.push_back(COrvaneSign("bliznecy", "gemini", 22, 5, 21, 6));
  m_Signs.push_back(COrvaneSign("rak", "cancer", 22, 6, 23, 7));
  m_Signs.push_back(COrvaneSign("lev", "leo", 24, 7, 22, 8));
  m_Signs.push_back(COrvaneSign("deva", "virgo", 23, 8, 21, 9));
  m_Signs.push_back(COrvaneSign("vesy", "libra", 22, 9, 22, 10));
  m_Signs.push_back(COrvaneSign("scorpion", "scorpio", 23, 10, 22, 11));
  m_Signs.push_back(COrvaneSign("streletc", "sagittarius", 23, 11, 21, 12));
  m_Signs.push_back(COrvaneSign("kozerog", "capricorn", 22, 12, 19, 1));
}

void COrvaneControl::BindScene(Scene *scene)
{
  if (!scene)
    return;
  m_pWheelObject = scene->FindObject("Dummy_z_turn01", Object::kTypePlain);
  if (m_pWheelObject)
    m_WheelMatrix = m_pWheelObject->GetLocalMatrix();
  else
    LogPrintf(MainLog, "ERROR: the scene has no object \"%s\"; the sign wheel stands still\n",
              "Dummy_z_turn01");

  for (COrvaneSign &sign : m_Signs)
  {
    std::string signName = "Z_" + sign.GetSceneName() + "01";
    std::string labelName = "bb2_Name_" + sign.GetEnglishName() + "01";
    sign.SetSignObject(scene->FindGeomObject(signName));
    sign.SetNameObject(scene->FindGeomObject(labelName));
    if (!sign.GetSignObject())
      LogPrintf(MainLog, "ERROR: the scene has no geometry object \"%s\"\n", signName.c_str());
    if (!sign.GetNameObject())
      LogPrintf(MainLog, "ERROR: the scene has no geometry object \"%s\"\n", labelName.c_str());
  }
}

void COrvaneControl::BindTuning(TuningControl *tuning)
{
  m_pTuning = tuning;
  m_TuningBindings.clear();
  if (!tuning)
    return;
  for (COrvaneSign &sign : m_Signs)
  {
    COrvaneSign *target = &sign;
    m_TuningBindings.push_back(tuning->AddChangeHandler("Orvane.Angles." + sign.GetSceneName(),
                                                        [target](float value) { target->SetAngle(value); }));
  }
  m_TuningBindings.push_back(
    tuning->AddChangeHandler("Orvane.LabelAlpha", [this](float value) { OnLabelAlphaChanged(value); }));
}

COrvaneControl::COrvaneSign &COrvaneControl::FindSign(int day, int month)
{
  for (COrvaneSign &sign : m_Signs)
    if (sign.Contains(day, month))
      return sign;
  return m_Signs.front();
}

void COrvaneControl::OnLabelAlphaChanged(float value)
{
  for (COrvaneSign &sign : m_Signs)
    SetObjectOpacity(sign.GetNameObject(), OpacityFromTuning(value));
}

void COrvaneControl::UpdateMidnightFade(const SYSTEMTIME &time, const COrvaneSign &sign)
{
  m_fFade = 1.0f;
  float seconds = (float)time.wMilliseconds * 0.001f + (float)time.wSecond;
  if (time.wHour == 23 && time.wMinute == 59 && time.wSecond >= 58 && sign.IsLastDay(time.wDay, time.wMonth))
  {
    g_bSignLastDayEnded = true;
    m_fFade = (60.0f - seconds) * 0.5f;
  }
  else if (time.wHour == 0 && time.wMinute == 0 && time.wSecond <= 2 && g_bSignLastDayEnded)
    m_fFade = std::min(1.0f, seconds * 0.5f);
  else
    g_bSignLastDayEnded = false;
}

float COrvaneControl::ReadTuning(const std::string &path)
{
  return m_pTuning ? *m_pTuning->GetValue(path) : 0.0f;
}

void COrvaneControl::SetTuningOpacity(GeomObject *object, const std::string &set)
{
  if (!object || !m_pTuning)
    return;
  SetObjectOpacity(object, OpacityFromTuning(ReadTuning("Alpha_Z." + set + "." + object->GetName())));
}

void COrvaneControl::Update()
{
  SYSTEMTIME time;
  GlobalGetLocalTime(&time);
  Update(time);
}

void COrvaneControl::Update(const SYSTEMTIME &time)
{
  COrvaneSign *sign;
  if (!m_pTuning || ReadTuning("Orvane.EditDate") == 0.0f)
    sign = &FindSign(time.wDay, time.wMonth);
  else
    sign = &FindSign((int)ReadTuning("Orvane.Day"), (int)ReadTuning("Orvane.Month"));

  UpdateMidnightFade(time, *sign);

  if (m_pWheelObject)
  {
    D3DXMATRIX rotation, local;
    D3DXMatrixRotationY(&rotation, m_fSignAngleInput - sign->GetAngle());
    D3DXMatrixMultiply(&local, &rotation, &m_WheelMatrix);
    m_pWheelObject->SetLocalMatrix(local);
  }

  if (!m_pTuning)
    return;
  // Selector 2 (the default): the current figure takes set 1, the others
  // set 2; selector 1 the other way round.
  std::string currentSet = ReadTuning("Alpha_Z.Selector") == 1.0f ? "2" : "1";
  std::string otherSet = ReadTuning("Alpha_Z.Selector") == 1.0f ? "1" : "2";
  SetTuningOpacity(sign->GetSignObject(), currentSet);
  SetObjectOpacity(sign->GetNameObject(), 255);
  // Figure and label are dimmed each on its own, so a sign whose figure is
  // missing from the scene still gets its label dimmed when it stops being
  // current.
  if (m_pPreviousSignObject && m_pPreviousSignObject != sign->GetSignObject())
    SetTuningOpacity(m_pPreviousSignObject, otherSet);
  if (m_pPreviousNameObject && m_pPreviousNameObject != sign->GetNameObject())
    SetObjectOpacity(m_pPreviousNameObject, OpacityFromTuning(ReadTuning("Orvane.LabelAlpha")));
  m_pPreviousSignObject = sign->GetSignObject();
  m_pPreviousNameObject = sign->GetNameObject();
}
