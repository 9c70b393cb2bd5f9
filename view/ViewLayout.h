#pragma once
// Geometry of the main view: where every control goes for a client size, the
// font sizes that follow from it, and the cells of the value row.

#include <QRect>
#include <array>

namespace helvor {

struct ViewLayout
{
    int w6 = 0, h6 = 0, m = 0; // sixth of the width and height, eighth of the width (pixels)
    int yToggles = 0; // Yr: top of the heading row
    int hToggles = 0; // d: height of the heading row
    int yValues = 0; // Yv: top of the value row
    int hValues = 0; // c: height of the value row
    int hCommand = 0; // D: height of one command toggle

    QRect lines;
    std::array<QRect, 7> headings; // date, then the six parameters
    std::array<QRect, 3> curves; // V3R, V2, V6
    QRect image;
    QRect start, polarity, print, help, exit;
    QRect comments;
    std::array<QRect, 7> valueCells; // one pixel narrower than the headings above
    // The signal-quality lights stand in the left part of the image, below
    // the amplifier badge and beside the lead picture: the image chart's left
    // margin keeps that part free, so the picture, centred in what is left,
    // is never covered (and the lead badge keeps its top right corner).
    QRect quality;
    int imageMarginLeft = 0; // pixels

    float fHeadingFont = 0; // Fr, pixels
    float fCommandFont = 0; // Fc, pixels
    float fValueFont = 0; // Fv, pixels
};

// W, H: client width and height in pixels.
ViewLayout ComputeViewLayout(int W, int H);

} // namespace helvor
