/*
 * Resizes a QImage with one of the separable filters in two passes. contributions() turns a source
 * length and a target length into a table that gives each output pixel its first source index and
 * normalised weights from KavResamplingFilterWeight. KavResample applies such a table along every
 * row into a float RGBA buffer, then a second table down every column into the result. The work is
 * done in premultiplied ARGB, so colour is weighted together with its alpha.
 */
#include "Lib/KAV_DBList/KAV_DBListResample.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kav {

namespace {

// The normalised sinc, sin(pi x)/(pi x), with its removable point at 0 set to 1 so that Lanczos3
// weighs its centre pixel fully.
double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

// One output position: the first source index and the weights from there.
struct Contribution
{
    int first = 0;
    std::vector<float> weights;
};

// Example, Triangle shrinking 4 to 2: scale 0.5, widen 2, support 2; output 0 has centre 0.5,
// reach -2..3 clipped to 0..3, weights at distances 0.25, 0.25, 0.75, 1.25 are 0.75, 0.75, 0.25,
// 0, normalised by their total of 1.75.
std::vector<Contribution> contributions(int SourceSize, int TargetSize, TKavResamplingFilter Filter)
{
    const double scale = double(TargetSize) / double(SourceSize);
    // Shrinking widens the filter, so that every source pixel counts.
    const double widen = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = KavResamplingFilterSupport(Filter) * widen;
    std::vector<Contribution> out(static_cast<std::size_t>(TargetSize));
    for (int i = 0; i < TargetSize; ++i) {
        // Output pixel i has its centre at i + 0.5 in target units, which is (i + 0.5) / scale in
        // source units; subtracting 0.5 expresses it in source pixel indexes. Enlarging 2 to 4
        // puts output 0 at -0.25.
        const double centre = (i + 0.5) / scale - 0.5;
        int left = int(std::floor(centre - support));
        int right = int(std::ceil(centre + support));
        // Taps outside the image are dropped; the normalisation below makes the remaining ones sum
        // to 1, so border pixels do not darken.
        left = std::max(left, 0);
        right = std::min(right, SourceSize - 1);
        Contribution &c = out[std::size_t(i)];
        c.first = left;
        double total = 0.0;
        for (int j = left; j <= right; ++j) {
            // Dividing the distance by widen stretches the filter's shape over the wider reach
            // when shrinking; at scale 1 or more it is unchanged.
            const double w = KavResamplingFilterWeight(Filter, (j - centre) / widen);
            c.weights.push_back(float(w));
            total += w;
        }
        if (total == 0.0) {
            // Nothing in reach (a narrow box between two pixels): the nearest one.
            const int nearest = std::clamp(int(std::lround(centre)), 0, SourceSize - 1);
            c.first = nearest;
            c.weights.assign(1, 1.0f);
        } else {
            // Weights that sum to 1 keep a flat area flat: a uniform colour comes out unchanged.
            for (float &w : c.weights)
                w = float(w / total);
        }
    }
    return out;
}

// Rounds to nearest and clamps to a byte, because negative filter lobes can push a weighted sum
// below 0 or above 255.
inline uchar clampChannel(float v)
{
    return uchar(std::clamp(int(std::lround(v)), 0, 255));
}

} // namespace

// Radius in source pixels at scale 1; the return after the switch covers a value outside the
// enumerators.
double KavResamplingFilterSupport(TKavResamplingFilter Filter)
{
    switch (Filter) {
    case TKavResamplingFilter::Box: return 0.5;
    case TKavResamplingFilter::Triangle: return 1.0;
    case TKavResamplingFilter::Hermite: return 1.0;
    case TKavResamplingFilter::Bell: return 1.5;
    case TKavResamplingFilter::Spline: return 2.0;
    case TKavResamplingFilter::Lanczos3: return 3.0;
    case TKavResamplingFilter::Mitchell: return 2.0;
    }
    return 1.0;
}

// Only |X| counts, so every filter is symmetric. Each returns 0 beyond its support, so
// contributions() loses nothing by reading only that far.
double KavResamplingFilterWeight(TKavResamplingFilter Filter, double X)
{
    const double x = std::abs(X);
    switch (Filter) {
    // Box includes distance 0.5, so a source pixel exactly halfway between two centres weighs in
    // on both.
    case TKavResamplingFilter::Box: return x <= 0.5 ? 1.0 : 0.0;
    case TKavResamplingFilter::Triangle: return x < 1.0 ? 1.0 - x : 0.0;
    case TKavResamplingFilter::Hermite: return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
    case TKavResamplingFilter::Bell:
        if (x < 0.5)
            return 0.75 - x * x;
        if (x < 1.5)
            return 0.5 * (x - 1.5) * (x - 1.5);
        return 0.0;
    case TKavResamplingFilter::Spline:
        if (x < 1.0)
            return 0.5 * x * x * x - x * x + 2.0 / 3.0;
        if (x < 2.0)
            return (2.0 - x) * (2.0 - x) * (2.0 - x) / 6.0;
        return 0.0;
    case TKavResamplingFilter::Lanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    case TKavResamplingFilter::Mitchell: {
        // The Mitchell–Netravali cubic with B = C = 1/3.
        constexpr double B = 1.0 / 3.0;
        constexpr double C = 1.0 / 3.0;
        if (x < 1.0)
            return ((12.0 - 9.0 * B - 6.0 * C) * x * x * x + (-18.0 + 12.0 * B + 6.0 * C) * x * x +
                    (6.0 - 2.0 * B)) /
                   6.0;
        if (x < 2.0)
            return ((-B - 6.0 * C) * x * x * x + (6.0 * B + 30.0 * C) * x * x +
                    (-12.0 * B - 48.0 * C) * x + (8.0 * B + 24.0 * C)) /
                   6.0;
        return 0.0;
    }
    }
    return 0.0;
}

QImage KavResample(const QImage &Source, QSize Size, TKavResamplingFilter Filter)
{
    // A null source or a side below 1 gives a null image before any scale is divided by.
    if (Source.isNull() || Size.width() < 1 || Size.height() < 1)
        return QImage();
    // After the conversion every scan line holds 32-bit QRgb values, which the casts below rely
    // on; premultiplied values keep transparent pixels from adding colour.
    const QImage src = Source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width();
    const int sh = src.height();
    const int tw = Size.width();
    const int th = Size.height();

    // Pass 1: every row to the new width, into a float work image of sh rows.
    const std::vector<Contribution> across = contributions(sw, tw, Filter);
    // sh rows of tw float pixels, row by row at index y * tw + x; keeping floats between the
    // passes means rounding only once.
    std::vector<std::array<float, 4>> work(std::size_t(tw) * std::size_t(sh));
    for (int y = 0; y < sh; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < tw; ++x) {
            const Contribution &c = across[std::size_t(x)];
            std::array<float, 4> sum{0, 0, 0, 0};
            for (std::size_t k = 0; k < c.weights.size(); ++k) {
                const QRgb p = line[c.first + int(k)];
                const float w = c.weights[k];
                sum[0] += w * float(qRed(p));
                sum[1] += w * float(qGreen(p));
                sum[2] += w * float(qBlue(p));
                sum[3] += w * float(qAlpha(p));
            }
            work[std::size_t(y) * std::size_t(tw) + std::size_t(x)] = sum;
        }
    }

    // Pass 2: every column to the new height.
    const std::vector<Contribution> down = contributions(sh, th, Filter);
    QImage out(tw, th, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < th; ++y) {
        const Contribution &c = down[std::size_t(y)];
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < tw; ++x) {
            std::array<float, 4> sum{0, 0, 0, 0};
            for (std::size_t k = 0; k < c.weights.size(); ++k) {
                // Pass 2 reads column x of the work buffer from row c.first onward.
                const auto &p =
                    work[std::size_t(c.first + int(k)) * std::size_t(tw) + std::size_t(x)];
                const float w = c.weights[k];
                for (int ch = 0; ch < 4; ++ch)
                    sum[std::size_t(ch)] += w * p[std::size_t(ch)];
            }
            // Filters with negative lobes may overshoot; a premultiplied
            // colour never exceeds its alpha.
            const uchar a = clampChannel(sum[3]);
            line[x] = qRgba(std::min(clampChannel(sum[0]), a), std::min(clampChannel(sum[1]), a),
                            std::min(clampChannel(sum[2]), a), a);
        }
    }
    return out;
}

} // namespace kav
