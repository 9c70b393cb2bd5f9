#pragma once
// The stored signal of the three leads on millimetre-style ECG paper: 125 grid
// cells across, a heavier line every tenth, a time scale of five seconds under
// it, one band per lead and the lead names on the left.

#include "ReportInput.h"

#include <QRectF>
#include <vector>

class QPainter;

namespace helvor {

constexpr unsigned kStripPaper = 0xFFFCF0C9;
constexpr unsigned kStripMinorLine = 0xFFF7EBC5; // paper darkened by 5
constexpr unsigned kStripMajorLine = 0xFFE8DDB9; // paper darkened by 20
constexpr unsigned kStripLeadName = 0xFF804000;

struct StripGridLine
{
    double pos = 0; // x of a vertical, y of a horizontal line (millimetres)
    bool major = false;
};

// Where the grid lines of a strip box go. The horizontal lines are anchored
// at the bottom edge; the top edge and the right edge are separate major lines.
struct StripGrid
{
    double cell = 0; // S = width / 125
    double band = 0; // T = height / 3
    std::vector<StripGridLine> verticals; // i = 0..125
    std::vector<StripGridLine> horizontals; // j = 0, 1, ... while j·S < height
};

StripGrid ComputeStripGrid(const QRectF& box);

// y of a sample in band n (1..3): a sample of 0 on the band's bottom, 4096 on its top.
double StripSampleY(const QRectF& box, int band, double sample);

// Draws the strip into the box. Draws nothing unless all three leads hold samples.
void DrawEcgStrip(QPainter& painter, const QRectF& box, const std::array<ReportLead, 3>& leads);

} // namespace helvor
