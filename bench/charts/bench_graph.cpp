// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the plot's redraw time at spans 16, 1024 and 8192, literal and
// reduced, offscreen at the layout's plot size, and the speed-up at 8192.
#include "charts/graphmodel.h"
#include "charts/graphrenderer.h"
#include "tests/charts/samplerun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double medianMs(const GraphFrame &f, GraphRenderer::Mode mode, int rounds)
{
    QImage image(GraphRenderer::PlotSize, QImage::Format_RGB32);
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        GraphRenderer::paintPlot(p, f, image.size(), mode);
        p.end();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GraphRun s;
    fillSampleRun(s, 10000);
    GraphModel &model = s.graph;
    double literal8192 = 0;
    double reduced8192 = 0;
    double reduced1024 = 0;
    for (int span : {16, 1024, 8192}) {
        s.graph.setSpan(span);
        const GraphFrame f = model.frame(QLocale::c());
        const int rounds = span >= 8192 ? 7 : 15;
        const double lit = medianMs(f, GraphRenderer::Mode::Literal, rounds);
        const double red = medianMs(f, GraphRenderer::Mode::Reduced, rounds * 3);
        std::printf("graph_literal_ms_%d=%.3f\n", span, lit);
        std::printf("graph_reduced_ms_%d=%.3f\n", span, red);
        if (span == 1024)
            reduced1024 = red;
        if (span == 8192) {
            literal8192 = lit;
            reduced8192 = red;
        }
    }
    std::printf("graph_reduced_8192_over_1024=%.2f\n", reduced8192 / reduced1024);
    std::printf("graph_speedup_8192=%.1f\n", literal8192 / reduced8192);
    return 0;
}
