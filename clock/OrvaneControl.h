// OrvaneControl.h
//
// The sign wheel: the ring of the twelve signs around the clock face. Every
// frame it finds the sign of today's date (or of a date set in the tuning
// panel), turns the ring so that this sign keeps a fixed angle from the
// second hand, shows the sign's figure and name label fully while the other
// signs stay dim, and gives the fade that blacks out the picture for the two
// seconds either side of the midnight at which the sign changes.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/Utils/TuningControl.h"

class Scene;
class Object;
class GeomObject;

class COrvaneControl
{
public:
  class COrvaneSign
  {
  public:
    COrvaneSign(const char *sceneName, const char *englishName, int firstDay, int firstMonth,
                int lastDay, int lastMonth);

    void SetAngle(float value) { m_fAngle = value; }
    float GetAngle() const { return m_fAngle; }
    const std::string &GetSceneName() const { return m_strSceneName; }
    const std::string &GetEnglishName() const { return m_strEnglishName; }
    void SetSignObject(GeomObject *object) { m_pSignObject = object; }
    GeomObject *GetSignObject() const { return m_pSignObject; }
    void SetNameObject(GeomObject *object) { m_pNameObject = object; }
    GeomObject *GetNameObject() const { return m_pNameObject; }
    // The date lies in the sign's range (both ends included).
    bool Contains(int day, int month) const;
    bool IsLastDay(int day, int month) const;

  private:
    std::string m_strSceneName;
    std::string m_strEnglishName;
    int m_nFirstDay;
    int m_nFirstMonth;
    int m_nLastDay;
    int m_nLastMonth;
    float m_fAngle;
    GeomObject *m_pSignObject;
    GeomObject *m_pNameObject;
  };

  COrvaneControl();

  // Once, after the scene has loaded: the wheel object "Dummy_z_turn01" and
  // every sign's figure and name label. Missing objects are logged and left
  // out.
  void BindScene(Scene *scene);
  // Once, right after BindScene: the signs' angles and the label opacity.
  void BindTuning(TuningControl *tuning);

  // Once a frame, after m_fSignAngleInput is set; the time from
  // GlobalGetLocalTime.
  void Update();
  void Update(const SYSTEMTIME &time);

  // The sign of a date; the first sign when none matches.
  COrvaneSign &FindSign(int day, int month);
  void OnLabelAlphaChanged(float value);
  // Sets m_fFade for a local time and the frame's sign.
  void UpdateMidnightFade(const SYSTEMTIME &time, const COrvaneSign &sign);

  std::vector<COrvaneSign> &GetSigns() { return m_Signs; }
  Object *GetWheelObject() const { return m_pWheelObject; }
  const D3DXMATRIX &GetWheelMatrix() const { return m_WheelMatrix; }
  GeomObject *GetPreviousSignObject() const { return m_pPreviousSignObject; }

  float m_fSignAngleInput;
  float m_fFade;

private:
  float ReadTuning(const std::string &path);
  void SetTuningOpacity(GeomObject *object, const std::string &set);

  std::vector<COrvaneSign> m_Signs;
  GeomObject *m_pPreviousSignObject;
  GeomObject *m_pPreviousNameObject;
  Object *m_pWheelObject;
  D3DXMATRIX m_WheelMatrix;
  TuningControl *m_pTuning;
  // The handlers of BindTuning (they write the signs and this object); they
  // go with it.
  TuningControl::TBindings m_TuningBindings;
};
