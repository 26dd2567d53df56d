// BareD3D9.cpp: the smallest Direct3D 9 program the start-up benchmark
// compares the engine with. It opens a 1024x768 window and a windowed device,
// clears and presents 3 frames and prints the wall-clock times of its steps
// ("<step>-ms: <milliseconds since 1970>"): window made, Direct3D object
// made, device made, first frame presented.
#include <windows.h>
#include <d3d9.h>
#include <stdio.h>

static LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcA(window, message, wParam, lParam);
}

static unsigned long long NowMilliseconds()
{
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER value;
  value.LowPart = now.dwLowDateTime;
  value.HighPart = now.dwHighDateTime;
  // 100 ns ticks since 1601 to milliseconds since 1970.
  return (value.QuadPart - 116444736000000000ULL) / 10000ULL;
}

int main()
{
  WNDCLASSA windowClass;
  ZeroMemory(&windowClass, sizeof(windowClass));
  windowClass.lpfnWndProc = BareWindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "BareD3D9";
  windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("BareD3D9", "Bare Direct3D 9", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, NULL, NULL,
                              windowClass.hInstance, NULL);
  if (!window)
  {
    fprintf(stderr, "bare: no window\n");
    return 1;
  }

  printf("window-ms: %llu\n", NowMilliseconds());
  IDirect3D9 *direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D)
  {
    fprintf(stderr, "bare: no Direct3D 9\n");
    return 1;
  }
  printf("direct3d-ms: %llu\n", NowMilliseconds());
  D3DPRESENT_PARAMETERS parameters;
  ZeroMemory(&parameters, sizeof(parameters));
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferWidth = 1024;
  parameters.BackBufferHeight = 768;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.EnableAutoDepthStencil = TRUE;
  parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9 *device = NULL;
  if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device)) &&
      FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device)))
  {
    fprintf(stderr, "bare: no device\n");
    direct3D->Release();
    return 1;
  }

  printf("device-ms: %llu\n", NowMilliseconds());
  for (int frame = 0; frame < 3; ++frame)
  {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
      DispatchMessageA(&message);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64 * frame), 1.0f, 0);
    device->BeginScene();
    device->EndScene();
    device->Present(NULL, NULL, NULL, NULL);
    if (frame == 0)
    {
      printf("first-present-ms: %llu\n", NowMilliseconds());
      fflush(stdout);
    }
  }
  device->Release();
  direct3D->Release();
  DestroyWindow(window);
  return 0;
}
