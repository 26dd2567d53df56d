// MakePictures.cpp
//
// make_pictures OUTDIR FONTDIR: draws the day and date label pictures
// (day_0.jpg .. day_6.jpg, date01.jpg .. date31.jpg), the loading-screen logo
// (logo.jpg), the program icon (orvane.ico) and the wallpaper key-colour
// bitmap (Background.bmp).
#include <cstdio>
#include <string>

#include "Artwork.h"
#include "ImageFiles.h"

int main(int argc, char **argv)
{
  if (argc != 3)
  {
    fprintf(stderr, "usage: make_pictures OUTDIR FONTDIR\n");
    return 2;
  }
  std::string out = argv[1];
  Fonts fonts;
  if (!fonts.Open(argv[2]))
    return 1;
  bool ok = true;
  for (int day = 0; day < 7; ++day)
    ok = WriteBytes(out + "/day_" + std::to_string(day) + ".jpg", EncodeJpeg(DrawDayLabel(fonts, day), 92)) && ok;
  for (int date = 1; date <= 31; ++date)
  {
    char name[32];
    snprintf(name, sizeof name, "/date%02d.jpg", date);
    ok = WriteBytes(out + name, EncodeJpeg(DrawDateLabel(fonts, date), 92)) && ok;
  }
  ok = WriteBytes(out + "/logo.jpg", EncodeJpeg(DrawLogo(fonts), 90)) && ok;
  ok = WriteBytes(out + "/orvane.ico", EncodeIcon(DrawIcons(fonts))) && ok;
  ok = WriteBytes(out + "/Background.bmp", EncodeBmp24(DrawKeyColourBitmap())) && ok;
  return ok ? 0 : 1;
}
