#pragma once

// Resampling a picture to a new size in two passes (rows, then columns) with
// one of seven filters, for thumbnails drawn with care rather than speed.

#include <QImage>
#include <QSize>

namespace kav {

// In this order; Triangle is the usual choice.
enum class TKavResamplingFilter : quint8 {
    Box,
    Triangle,
    Hermite,
    Bell,
    Spline,
    Lanczos3,
    Mitchell
};

// How far the filter reaches from its centre, in source pixels at scale 1.
double KavResamplingFilterSupport(TKavResamplingFilter Filter);
// The filter's weight at distance X from its centre.
double KavResamplingFilterWeight(TKavResamplingFilter Filter, double X);

// Source resampled to Size (each side at least 1) with Filter. The result is
// premultiplied ARGB; an empty source gives an empty image.
QImage KavResample(const QImage &Source, QSize Size, TKavResamplingFilter Filter);

} // namespace kav
