#pragma once
// Up to three skin pictures in the framed plot area: a centre picture, a
// corner picture at the bottom left and a badge at the top right, scaled
// with the size of the main window.

#include "controls/charts/TevoChart.h"

namespace helvor {

class CTevoChartImage : public CTevoChart
{
    Q_OBJECT
public:
    explicit CTevoChartImage(QWidget* parent = nullptr);
    ~CTevoChartImage() override;

    // Each setter replaces its picture and redraws. A picture that fails to
    // load still counts as present but draws nothing.
    void SetPicture(int nBitmapId); // skin bitmap
    void SetPicture(const QImage& picture);
    void SetCornerPicture(); // skin bitmap 972
    void SetCornerPicture(const QImage& picture);
    void SetBadgePicture(int nBitmapId); // 0 removes the badge
    void SetBadgePicture(const QImage& picture);

    // Scale of the pictures for a main window of this outer size:
    // 0.4 x min(width / 800, height / 600).
    static float PictureScale(const QSize& mainWindow);

    void DrawContent(QPainter& g, const QRect& plot, QRect* pDirty) override;
    void DrawFrame(QPainter& g, const QRect& plot, const QRect& dirty) override;
    void Render() override;

    // A picture that is present (even when empty) is drawn; absent ones are not.
    struct Picture
    {
        bool bPresent = false;
        QImage image;
    };
    const Picture& CentrePicture() const { return m_picture; }
    const Picture& CornerPicture() const { return m_cornerPicture; }
    const Picture& BadgePicture() const { return m_badge; }

private:
    Picture m_picture; // centre
    Picture m_cornerPicture; // bottom left
    Picture m_badge; // top right

    void Replace(Picture& slot, bool bPresent, const QImage& image);
};

constexpr Argb kImageBackground = 0xFFEFF0E2;

} // namespace helvor
