// CameraViewsTarget.cpp: the stored camera views file, read by the round
// camera and every view it holds recalled.
#include "core/Fuzz.h"

#include <windows.h>

#include "Engine/Scene/ControlledCamera.h"
#include "Scene/RoundControlledCamera.h"

namespace
{
  class CCameraViewsTarget : public CFuzzTarget
  {
  public:
    CCameraViewsTarget() : CFuzzTarget("camera-views") {}

    void Init() override { m_path = FuzzScratchFolder() + "views.bin"; }

    void Seeds(std::vector<std::string> &seeds) override
    {
      // Views stored by the camera itself.
      CRoundControlledCamera camera(false);
      camera.SetPosition(D3DXVECTOR3(10, 20, 30));
      camera.StoreView(1);
      camera.SetPosition(D3DXVECTOR3(-5, 0, 500));
      camera.StoreView(4);
      DeleteFileA(m_path.c_str());
      camera.SaveViews(m_path.c_str());
      std::string bytes;
      HANDLE file = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE)
      {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read > 0)
          bytes.append(buffer, read);
        CloseHandle(file);
      }
      seeds.push_back(bytes);
    }

    bool Run(const std::string &input) override
    {
      HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file == INVALID_HANDLE_VALUE)
        return false;
      DWORD written = 0;
      WriteFile(file, input.data(), (DWORD)input.size(), &written, NULL);
      CloseHandle(file);
      CRoundControlledCamera camera(false);
      if (!camera.LoadViews(m_path.c_str()))
        return false;
      bool any = false;
      for (int slot = 0; slot < kStoredViewCount; ++slot)
      {
        any = any || camera.GetStoredView(slot).inUse;
        camera.RecallView(slot);
      }
      camera.UpdateViewMatrix();
      return any;
    }

  private:
    std::string m_path;
  };

  ORVANE_FUZZ_TARGET(CCameraViewsTarget);
}
