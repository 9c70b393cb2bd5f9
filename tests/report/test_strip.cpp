#include "ReportFixture.h"
#include "report/EcgStrip.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace helvor {
namespace {

TEST(EcgStrip, GridOf250By100)
{
    const QRectF box(10, 20, 250, 100);
    const StripGrid grid = ComputeStripGrid(box);
    EXPECT_DOUBLE_EQ(grid.cell, 2.0);
    ASSERT_EQ(grid.verticals.size(), 126u);
    EXPECT_DOUBLE_EQ(grid.verticals.back().pos, 260.0);
    EXPECT_TRUE(grid.verticals[10].major);
    EXPECT_FALSE(grid.verticals[11].major);
    // 50 horizontal lines from the bottom edge up (j = 0..49); the top edge is drawn apart.
    ASSERT_EQ(grid.horizontals.size(), 50u);
    EXPECT_DOUBLE_EQ(grid.horizontals.front().pos, 120.0);
    EXPECT_DOUBLE_EQ(grid.horizontals.back().pos, 22.0);
    EXPECT_TRUE(grid.horizontals[40].major);
    EXPECT_FALSE(grid.horizontals[49].major);
}

TEST(EcgStrip, SampleLevelsInTheirBands)
{
    const QRectF box(0, 0, 250, 90);
    EXPECT_DOUBLE_EQ(StripSampleY(box, 1, 2048), 15.0); // middle of the first band
    EXPECT_DOUBLE_EQ(StripSampleY(box, 2, 0), 60.0); // bottom of the second
    EXPECT_DOUBLE_EQ(StripSampleY(box, 3, 4096), 60.0); // top of the third
}

QImage DrawStrip(const std::array<ReportLead, 3>& leads)
{
    QImage image(1300, 600, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(4, 4); // 4 pixels per millimetre
    DrawEcgStrip(p, QRectF(15, 10, 300, 120), leads);
    return image;
}

int NonWhite(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != 0xFFFFFFFF;
    return n;
}

TEST(EcgStrip, MissingLeadDrawsNothing)
{
    const ReportLead lead = test::SyntheticLead(70, 1000);
    for (int missing = 0; missing < 3; ++missing) {
        std::array<ReportLead, 3> leads {lead, lead, lead};
        leads[static_cast<std::size_t>(missing)] = nullptr;
        EXPECT_EQ(NonWhite(DrawStrip(leads)), 0) << missing;
    }
    EXPECT_EQ(NonWhite(DrawStrip({lead, std::make_shared<std::vector<std::uint16_t>>(), lead})), 0);
}

TEST(EcgStrip, ConstantCurveInTheMiddleOfItsBand)
{
    const auto flat = std::make_shared<std::vector<std::uint16_t>>(5000, 2048);
    const QImage image = DrawStrip({flat, flat, flat});
    image.save(test::OutputPath("strip-flat.png"));
    // Box y 10..130 mm, bands 40 mm: the curves at 30, 70 and 110 mm. The
    // 0.1 mm pen covers less than a pixel here, so look for its grey.
    auto darkest = [&](double yMm) {
        int gray = 255;
        for (int y = int(yMm * 4) - 2; y <= int(yMm * 4) + 2; ++y)
            gray = qMin(gray, qGray(image.pixel(601, y)));
        return gray;
    };
    for (double yMm : {30.0, 70.0, 110.0})
        EXPECT_LT(darkest(yMm), 215) << yMm;
    EXPECT_GT(darkest(50.0), 215);

    const ReportLead ecg = test::SyntheticLead(72, 1200);
    DrawStrip({ecg, test::SyntheticLead(72, 1500, 30), test::SyntheticLead(72, 1000, 60)})
        .save(test::OutputPath("strip-ecg.png"));
}

} // namespace
} // namespace helvor
