/*
 * Turns a client size into the rectangles and font sizes of the main view, using integer sixths
 * and eighths of the width and height. It keeps no state, so the same size gives the same layout,
 * and callers such as the amplifier badge can compute it again whenever they need it.
 */
#include "view/ViewLayout.h"

#include <algorithm>

namespace helvor {

ViewLayout ComputeViewLayout(int W, int H)
{
    ViewLayout l;
    l.w6 = W / 6;
    l.h6 = H / 6;
    l.m = W / 8;
    l.yToggles = 2 * l.h6 - 20;
    l.hToggles = l.h6 / 3 + 10;
    l.hValues = l.h6 / 3 + 2;
    l.yValues = l.yToggles + l.hToggles;
    l.hCommand = static_cast<int>(3.0 * l.h6 / 5.0);

    const int w6 = l.w6, h6 = l.h6, m = l.m, Yr = l.yToggles, d = l.hToggles, D = l.hCommand;

    l.lines = QRect(0, 0, W, Yr);
    l.headings[0] = QRect(0, Yr, 2 * m, d);
    for (int i = 1; i <= 5; ++i)
        l.headings[i] = QRect((i + 1) * m, Yr, m, d);
    // The last column takes what the division by eight leaves over: at W = 1205, m is 150 and this
    // heading is 155 wide.
    l.headings[6] = QRect(7 * m, Yr, W - 7 * m, d);

    l.curves[0] = QRect(2 * w6 - 1, 3 * h6, 3 * w6 + 1, h6 + 1);
    l.curves[1] = QRect(2 * w6 - 1, 4 * h6, 3 * w6 + 1, h6 + 1);
    l.curves[2] = QRect(2 * w6 - 1, 5 * h6, 3 * w6 + 1, H - 5 * h6);
    l.image = QRect(0, 3 * h6, 2 * w6, H - 3 * h6);

    const int xc = 5 * w6, wc = W - 5 * w6;
    l.start = QRect(xc, 3 * h6, wc, D);
    l.polarity = QRect(xc, 3 * h6 + D, wc, D);
    l.print = QRect(xc, 3 * h6 + 2 * D, wc, D);
    l.help = QRect(xc, 3 * h6 + 3 * D, wc, D);
    // Exit likewise takes the remaining height, so the command column ends at the bottom edge.
    l.exit = QRect(xc, 3 * h6 + 4 * D, wc, H - 3 * h6 - 4 * D);
    l.comments = QRect(0, 3 * h6 - d + 1, W, d - 1);

    const int inset = std::max(9, l.image.width() / 30), wq = l.image.width() * 2 / 5;
    l.quality = QRect(l.image.left() + inset, l.image.top() + l.image.height() / 8, wq, l.image.height() * 3 / 4);
    // An image 400 wide gives inset 13 and wq 160, so the margin is 186: the lights with an inset
    // on both sides.
    l.imageMarginLeft = wq + 2 * inset;

    l.valueCells[0] = QRect(0, l.yValues, 2 * m - 1, l.hValues);
    for (int i = 1; i <= 5; ++i)
        l.valueCells[i] = QRect((i + 1) * m, l.yValues, m - 1, l.hValues);
    l.valueCells[6] = QRect(7 * m, l.yValues, W - 7 * m - 1, l.hValues);

    l.fHeadingFont = static_cast<float>(std::min(m / 7.5, Yr / 13.5));
    l.fCommandFont = static_cast<float>(std::min(wc / 10.5, D / 4.5));
    l.fValueFont = static_cast<float>(std::min(m / 7.5, l.yValues / 13.5));
    return l;
}

} // namespace helvor
