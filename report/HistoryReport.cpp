#include "HistoryReport.h"

#include "PageGeometry.h"
#include "ReportElements.h"
#include "ReportInput.h"
#include "ReportText.h"
#include "skin/Skin.h"

#include <QPainter>
#include <array>
#include <cmath>

namespace helvor {
namespace {

constexpr int kHeaderStrings[9] = {959, 123, 108, 109, 110, 111, 112, 113, 960};

double ColumnWidth(const PageGeometry& g, int column)
{
    return g.CW * kHistoryColumnPercent[column] / 100.0;
}

using RowTexts = std::array<QString, 9>;

void DrawRowCells(QPainter& painter, const PageGeometry& g, double y, double h, const RowTexts& texts,
    const std::array<double, 9>& em)
{
    double x = g.X0;
    for (int c = 0; c < 9; ++c) {
        const double w = ColumnWidth(g, c);
        DrawCell(painter, QRectF(x, y, w, h), texts[std::size_t(c)], em[std::size_t(c)]);
        x += w;
    }
}

RowTexts HeaderTexts()
{
    RowTexts texts;
    for (int c = 0; c < 9; ++c)
        texts[std::size_t(c)] = Skin().String(kHeaderStrings[c]);
    return texts;
}

RowTexts RecordTexts(int number, const ReportRecord& r)
{
    RowTexts texts;
    texts[0] = QString::number(number);
    texts[1] = r.m_strDate;
    for (std::size_t k = 0; k < 6; ++k)
        texts[k + 2] = FormatValue(r.m_aValues[k]);
    texts[8] = r.m_strNote;
    return texts;
}

// Font sizes of the table: the header row shares one, and so do the cells of
// each column (the largest that fits every cell of it on one row line). The
// comment column keeps the base size: its rows grow with the wrapped text.
struct TableFonts
{
    double header = 0;
    std::array<double, 9> column {};
};

TableFonts ComputeTableFonts(
    const PageGeometry& g, const HistoryMetrics& m, const ReportInput& input, QPaintDevice* device)
{
    TableFonts fonts;
    const RowTexts header = HeaderTexts();
    fonts.header = m.F;
    for (int c = 0; c < 9; ++c)
        fonts.header = qMin(
            fonts.header, CommonFittingEm({header[std::size_t(c)]}, QSizeF(ColumnWidth(g, c), 2 * m.LH), m.F, device));
    std::array<QStringList, 8> cells;
    for (std::size_t i = 0; i < input.m_aRecords.size(); ++i) {
        const RowTexts texts = RecordTexts(int(i) + 1, input.m_aRecords[i]);
        for (std::size_t c = 0; c < 8; ++c)
            cells[c].append(texts[c]);
    }
    for (int c = 0; c < 8; ++c)
        fonts.column[std::size_t(c)]
            = CommonFittingEm(cells[std::size_t(c)], QSizeF(ColumnWidth(g, c), m.LH), m.F, device);
    fonts.column[8] = m.F;
    return fonts;
}

void DrawFooter(QPainter& painter, const PageGeometry& g, const HistoryMetrics& m, double y)
{
    const double half = g.CW / 2;
    DrawTextMm(painter, QRectF(g.X0, y + m.G, half, g.U), Skin().String(133), m.F, Qt::AlignLeft | Qt::AlignVCenter);
    DrawTextMm(
        painter, QRectF(g.XR - half, y + m.G, half, g.U), Skin().String(134), m.F, Qt::AlignLeft | Qt::AlignVCenter);
}

void DrawFirstPageHeader(QPainter& painter, const PageGeometry& g, const HistoryMetrics& m, const ReportInput& input)
{
    DrawPhoto(painter, g, input.m_strPhotoPath);
    DrawLogo(painter, g, g.U);
    const QString patient
        = SkinFormat(QStringLiteral("%s\n%s %s"), {input.m_strPatientShort, input.m_strAge, input.m_strAgeUnit});
    const double px = g.X0 + g.U + 5;
    // The box ends before the logo; the patient line never runs under it.
    DrawTextMm(painter, QRectF(px, g.Y0, g.XR - g.U - px, g.U), patient, 1.2 * m.F, Qt::AlignLeft | Qt::AlignTop);
    DrawTextMm(
        painter, QRectF(g.X0, g.Y0, g.CW, g.U), Skin().String(131), 1.5 * m.F, Qt::AlignHCenter | Qt::AlignBottom);

    const QRectF chart(g.X0, g.Y0 + g.U + m.LH, g.CW, m.CHART);
    if (input.m_fnDrawChart) {
        painter.save();
        input.m_fnDrawChart(painter, chart);
        painter.restore();
    } else {
        DrawFrame(painter, chart.adjusted(0, 0, 0, -9));
    }
}

} // namespace

HistoryMetrics ComputeHistoryMetrics(const PageGeometry& g)
{
    HistoryMetrics m;
    m.F = g.CH / 60;
    m.LH = g.CH / 50;
    m.G = g.CH / 40;
    m.PB = g.CH / 20;
    m.CHART = g.CH / 3;
    m.T1 = g.Y0 + g.U + m.G + m.CHART + m.G;
    m.LIMIT = g.YB - m.PB - m.G - g.U - m.G / 2;
    return m;
}

double HistoryRowHeight(const QString& note, const PageGeometry& g, QPaintDevice* device)
{
    const HistoryMetrics m = ComputeHistoryMetrics(g);
    // A row taller than the content height is cut to the page anyway and
    // breaks the pages as any such row does: the lines past it need no counting.
    const int most = int(std::ceil(g.CH / m.LH)) + 1;
    const int lines = WrappedLineCount(note, ColumnWidth(g, 8), m.F, device, most);
    return m.LH * qMax(1, lines);
}

int EstimateHistoryPages(const PageGeometry& g, const std::vector<double>& rowHeights)
{
    const HistoryMetrics m = ComputeHistoryMetrics(g);
    int pages = 1;
    double remaining = g.CH - (2 * g.U + m.PB + m.CHART + g.CH / 10);
    bool broke = false;
    for (const double h : rowHeights) {
        remaining -= h;
        if (h > remaining && !broke) {
            ++pages;
            broke = true;
            remaining = g.CH - (g.U + g.CH / 10) - h;
        } else {
            broke = false;
        }
    }
    return pages;
}

HistoryPlan PlanHistoryTable(const PageGeometry& g, const std::vector<double>& rowHeights)
{
    const HistoryMetrics m = ComputeHistoryMetrics(g);
    HistoryPlan plan;
    double y = m.T1;
    bool broke = false;
    bool headerDue = true;
    for (double h : rowHeights) {
        if (y + h > m.LIMIT && !broke) {
            plan.footers.push_back({plan.pages, y});
            ++plan.pages;
            y = g.Y0;
            broke = true;
            h = qMin(h, m.LIMIT - m.G - g.Y0);
            headerDue = true;
        } else {
            broke = false;
        }
        if (headerDue) {
            plan.headers.push_back({plan.pages, y});
            y += 2 * m.LH;
            headerDue = false;
        }
        plan.rows.push_back({plan.pages, y, h});
        y += h;
    }
    plan.footers.push_back({plan.pages, y});
    return plan;
}

void DrawHistoryReport(QPainter& painter, const PageGeometry& g, const ReportInput& input, const QDateTime& printed,
    const std::function<bool()>& newPage)
{
    const HistoryMetrics m = ComputeHistoryMetrics(g);
    std::vector<double> heights;
    heights.reserve(input.m_aRecords.size());
    for (const ReportRecord& r : input.m_aRecords)
        heights.push_back(HistoryRowHeight(r.m_strNote, g, painter.device()));
    const HistoryPlan plan = PlanHistoryTable(g, heights);
    const TableFonts fonts = ComputeTableFonts(g, m, input, painter.device());
    const RowTexts headerTexts = HeaderTexts();
    std::array<double, 9> headerEm;
    headerEm.fill(fonts.header);

    DrawFirstPageHeader(painter, g, m, input);
    int page = 1;
    std::size_t header = 0;
    std::size_t footer = 0;
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const HistoryPlan::Row& row = plan.rows[i];
        if (row.page != page) {
            DrawFooter(painter, g, m, plan.footers[footer++].y);
            DrawPageBand(painter, g, page, plan.pages, printed, m.PB, m.F, Qt::AlignVCenter);
            if (!newPage())
                return;
            page = row.page;
        }
        if (header < plan.headers.size() && plan.headers[header].page == page) {
            DrawRowCells(painter, g, plan.headers[header].y, 2 * m.LH, headerTexts, headerEm);
            ++header;
        }
        DrawRowCells(painter, g, row.y, row.height, RecordTexts(int(i) + 1, input.m_aRecords[i]), fonts.column);
    }
    DrawFooter(painter, g, m, plan.footers[footer].y);
    DrawPageBand(painter, g, page, plan.pages, printed, m.PB, m.F, Qt::AlignVCenter);
}

} // namespace helvor
