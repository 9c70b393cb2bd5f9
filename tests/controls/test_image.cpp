#include "Synthetic.h"
#include "common/SkinIds.h"
#include "controls/charts/TevoChartImage.h"

#include <gtest/gtest.h>

namespace helvor {
namespace {

using test::CountPixels;

QImage Solid(int w, int h, QRgb rgb)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgba(rgb));
    return img;
}

bool IsBlue(const QColor& c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}
bool IsRed(const QColor& c)
{
    return c.red() > 200 && c.blue() < 60 && c.green() < 60;
}
bool IsGreen(const QColor& c)
{
    return c.green() > 200 && c.blue() < 60 && c.red() < 60;
}

// The image chart inside a stand-in main window of a given outer size.
struct ImageFixture : ::testing::Test
{
    QWidget mainWindow;
    CTevoChartImage* chart = new CTevoChartImage(&mainWindow);
    void SetUp() override
    {
        mainWindow.resize(1600, 1200);
        chart->setGeometry(0, 0, 418, 318);
        chart->SetMargins(9, 9, 9, 9);
        mainWindow.show();
    }
    // Bounding box of the pixels that pred accepts.
    template <typename Pred> QRect Extent(Pred pred) const
    {
        const QImage img = chart->BufferImage();
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (pred(QColor::fromRgba(img.pixel(x, y))))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

TEST(ImageScale, FromTheMainWindowSize)
{
    EXPECT_FLOAT_EQ(CTevoChartImage::PictureScale({800, 600}), 0.4f);
    EXPECT_FLOAT_EQ(CTevoChartImage::PictureScale({1600, 1200}), 0.8f);
    EXPECT_FLOAT_EQ(CTevoChartImage::PictureScale({1600, 600}), 0.4f);
}

TEST_F(ImageFixture, PicturesScaledAndPlaced)
{
    chart->SetPicture(Solid(100, 50, 0xFF0000FF));
    chart->SetCornerPicture(Solid(40, 20, 0xFFFF0000));
    chart->SetBadgePicture(Solid(30, 30, 0xFF00FF00));
    const QRect plot = chart->GetPlotRect();
    const QRect centre = Extent(IsBlue);
    EXPECT_NEAR(centre.width(), 80, 1);
    EXPECT_NEAR(centre.height(), 40, 1);
    EXPECT_NEAR(centre.center().x(), plot.center().x(), 1);
    const QRect corner = Extent(IsRed);
    EXPECT_EQ(corner.left(), plot.left());
    EXPECT_EQ(corner.bottom(), plot.bottom());
    EXPECT_NEAR(corner.width(), 32, 1);
    const QRect badge = Extent(IsGreen);
    EXPECT_EQ(badge.right(), plot.right());
    EXPECT_EQ(badge.top(), plot.top());
    EXPECT_NEAR(badge.width(), 24, 1);

    mainWindow.resize(1600, 600); // the height limits the scale
    chart->Render();
    EXPECT_NEAR(Extent(IsBlue).width(), 40, 1);
    EXPECT_NEAR(Extent(IsBlue).height(), 20, 1);
}

TEST_F(ImageFixture, NoCornerOrBadgeWithoutACentrePicture)
{
    chart->SetCornerPicture(Solid(40, 20, 0xFFFF0000));
    chart->SetBadgePicture(Solid(30, 30, 0xFF00FF00));
    EXPECT_TRUE(Extent(IsRed).isEmpty());
    EXPECT_TRUE(Extent(IsGreen).isEmpty());
    const QRect plot = chart->GetPlotRect();
    EXPECT_EQ(chart->BufferImage().pixel(plot.left() + 2, plot.bottom() - 2), kImageBackground);
}

TEST_F(ImageFixture, HiddenContentAndRemovedBadge)
{
    chart->SetPicture(Solid(100, 50, 0xFF0000FF));
    chart->SetBadgePicture(Solid(30, 30, 0xFF00FF00));
    ASSERT_FALSE(Extent(IsGreen).isEmpty());
    chart->SetBadgePicture(0);
    EXPECT_TRUE(Extent(IsGreen).isEmpty());
    EXPECT_FALSE(Extent(IsBlue).isEmpty());
    chart->SetContentHidden(true);
    const QRect plot = chart->GetPlotRect();
    EXPECT_EQ(CountPixels(chart->BufferImage(), plot, [](const QColor& c) { return c.rgba() != kImageBackground; }), 0);
}

TEST_F(ImageFixture, SkinPicturesLoad)
{
    chart->SetPicture(skin_id::kPictureIdle);
    chart->SetCornerPicture();
    EXPECT_TRUE(chart->CentrePicture().bPresent);
    EXPECT_FALSE(chart->CentrePicture().image.isNull());
    EXPECT_FALSE(chart->CornerPicture().image.isNull());
    chart->SetPicture(123456); // missing: present, draws nothing
    EXPECT_TRUE(chart->CentrePicture().bPresent);
    EXPECT_TRUE(chart->CentrePicture().image.isNull());
}

} // namespace
} // namespace helvor
