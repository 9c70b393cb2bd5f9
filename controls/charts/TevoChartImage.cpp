/*
 * Paints skin or caller-supplied pictures over a plain background, at one common scale so they
 * keep their sizes relative to each other. Every setter passes through Replace, which stores the
 * image with its presence flag and calls Render. Render adds the whole plot area to the dirty area
 * and invalidates what the render cycle returns, so a change shows without a further call.
 */
#include "controls/charts/TevoChartImage.h"

#include "common/SkinIds.h"
#include "skin/Skin.h"

#include <QPainter>
#include <algorithm>

namespace helvor {

CTevoChartImage::CTevoChartImage(QWidget* parent)
    : CTevoChart(parent)
{
}

CTevoChartImage::~CTevoChartImage() = default;

void CTevoChartImage::Replace(Picture& slot, bool bPresent, const QImage& image)
{
    slot.bPresent = bPresent;
    slot.image = image;
    Render();
}

void CTevoChartImage::SetPicture(int nBitmapId)
{
    Replace(m_picture, true, Skin().Bitmap(nBitmapId));
}
void CTevoChartImage::SetPicture(const QImage& picture)
{
    Replace(m_picture, true, picture);
}
void CTevoChartImage::SetCornerPicture()
{
    Replace(m_cornerPicture, true, Skin().Bitmap(skin_id::kPictureCorner));
}
void CTevoChartImage::SetCornerPicture(const QImage& picture)
{
    Replace(m_cornerPicture, true, picture);
}

void CTevoChartImage::SetBadgePicture(int nBitmapId)
{
    // Id 0 skips the skin lookup and stores a null image marked absent, which also drops the old
    // badge.
    Replace(m_badge, nBitmapId != 0, nBitmapId != 0 ? Skin().Bitmap(nBitmapId) : QImage());
}

void CTevoChartImage::SetBadgePicture(const QImage& picture)
{
    Replace(m_badge, true, picture);
}

float CTevoChartImage::PictureScale(const QSize& mainWindow)
{
    // The tighter side decides: a 1200 x 600 window gives min(1.5, 1.0), so the scale is 0.4.
    const float k = std::min(float(mainWindow.width()) / 800.0f, float(mainWindow.height()) / 600.0f);
    return k * 0.4f;
}

void CTevoChartImage::DrawFrame(QPainter& g, const QRect& plot, const QRect& dirty)
{
    if (!g.isActive() || dirty.isEmpty())
        return;
    // The fill goes under the base class's frame, and only when the whole plot is redrawn.
    if (dirty.contains(plot)) {
        g.save();
        g.setRenderHint(QPainter::Antialiasing, false);
        g.fillRect(plot, QColor::fromRgba(kImageBackground));
        g.restore();
    }
    CTevoChart::DrawFrame(g, plot, dirty);
}

void CTevoChartImage::DrawContent(QPainter& g, const QRect& plot, QRect* pDirty)
{
    if (!g.isActive())
        return;
    // The centre picture gates all three: without it the corner picture and the badge stay undrawn
    // too.
    if (m_picture.bPresent && !m_bContentHidden) {
        // The outer rectangle of the main window sets the scale.
        const float s = PictureScale(window()->frameGeometry().size());
        g.save();
        g.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const auto draw = [&](const Picture& pic, auto place) {
            if (!pic.bPresent || pic.image.isNull())
                return;
            const double w = pic.image.width() * double(s), h = pic.image.height() * double(s);
            g.drawImage(place(w, h), pic.image);
        };
        draw(m_picture, [&](double w, double h) {
            return QRectF(plot.left() + (plot.width() - w) * 0.5, plot.top() + (plot.height() - h) * 0.5, w, h);
        });
        draw(m_cornerPicture, [&](double w, double h) { return QRectF(plot.left(), Bottom(plot) - h, w, h); });
        // Drawn last, so the badge covers the others where they overlap.
        draw(m_badge, [&](double w, double h) { return QRectF(Right(plot) - w, plot.top(), w, h); });
        g.restore();
    }
    *pDirty = pDirty->united(plot);
}

void CTevoChartImage::Render()
{
    // Every render redraws the whole plot area, so no old picture stays.
    m_rcDirty = m_rcDirty.united(GetPlotRect());
    Invalidate(RenderCycle(true));
}

} // namespace helvor
