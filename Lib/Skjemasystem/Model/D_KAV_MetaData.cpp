/*
 * Holds the small and large icon lists of the meta tables. The constructor fills both lists with
 * nine images drawn at 16 and 32 pixels. LoadTableIcons resets both lists. For each table whose
 * object-type key has an image in the provider's "16x16" or "32x32" list, it then appends one
 * image to each list at the same index and gives the table that index. Both lists keep the same
 * length, so one index serves both sizes. Tables with neither icon are not touched.
 */
#include "Lib/Skjemasystem/Model/D_KAV_MetaData.h"

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QPainter>

namespace kav {

namespace {

// Draws one of the program's own icons; lines and fills only (no text), so
// they can be made without a screen.
QImage drawImage(int index, int size)
{
    // Starts fully transparent, so whatever the shapes leave undrawn stays clear.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Antialiasing is off, so lines and edges stay whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Every shape is drawn on a 16-unit grid scaled to the image. At size 32, u is 2, so a
    // rectangle from 1 to 15 covers pixels 2 to 30.
    const qreal u = size / 16.0;
    p.scale(u, u);
    // The pen width is given in device pixels and divided by the scale. At 16: 1/1 × 1 = 1 unit,
    // which is 1 pixel. At 32: 1/2 × 2 = 1 unit, which is 2 pixels. At 24: 1/1.5 × 1, which is
    // about 0.67 unit, still 1 pixel.
    p.setPen(QPen(QColor(40, 40, 40), 1.0 / u * (size >= 32 ? 2 : 1)));
    switch (index) {
    case 0: // folder
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(1, 4, 14, 10));
        p.drawRect(QRectF(1, 2, 6, 2));
        break;
    case 1: // open folder
        p.setBrush(QColor(250, 220, 120));
        p.drawRect(QRectF(1, 4, 14, 10));
        p.setBrush(QColor(240, 200, 80));
        p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(15, 8), QPointF(13, 14), QPointF(1, 14)}));
        break;
    case 2: // document
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 1, 10, 14));
        p.drawLine(QPointF(5, 5), QPointF(11, 5));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        p.drawLine(QPointF(5, 11), QPointF(11, 11));
        break;
    case 3: // list
        p.setBrush(QColor(80, 120, 200));
        // y takes 2, 6, 10 and 14, giving four bullet squares.
        for (int y = 2; y < 15; y += 4)
            p.drawRect(QRectF(1, y, 2, 2));
        p.drawLine(QPointF(5, 3), QPointF(15, 3));
        p.drawLine(QPointF(5, 7), QPointF(15, 7));
        p.drawLine(QPointF(5, 11), QPointF(15, 11));
        break;
    case 4: // search
        p.setBrush(QColor(200, 230, 250));
        p.drawEllipse(QRectF(1, 1, 9, 9));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        break;
    case 5: // report
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 1, 12, 14));
        p.setBrush(QColor(200, 60, 60));
        p.drawRect(QRectF(4, 9, 2, 4));
        p.drawRect(QRectF(7, 6, 2, 7));
        p.drawRect(QRectF(10, 3, 2, 10));
        break;
    case 6: // tree
        p.setBrush(QColor(90, 170, 90));
        p.drawRect(QRectF(1, 1, 5, 4));
        p.drawRect(QRectF(9, 6, 5, 4));
        p.drawRect(QRectF(9, 11, 5, 4));
        p.drawLine(QPointF(3, 5), QPointF(3, 13));
        p.drawLine(QPointF(3, 8), QPointF(9, 8));
        p.drawLine(QPointF(3, 13), QPointF(9, 13));
        break;
    case 7: // table
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1, 2, 14, 12));
        p.setBrush(QColor(70, 110, 190));
        p.drawRect(QRectF(1, 2, 14, 3));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        p.drawLine(QPointF(1, 11), QPointF(15, 11));
        p.drawLine(QPointF(6, 5), QPointF(6, 14));
        break;
    // Covers index 8 and any index outside 0 to 7.
    default: // reference table
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1, 2, 14, 12));
        p.setBrush(QColor(70, 160, 120));
        p.drawRect(QRectF(1, 2, 14, 3));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        p.drawLine(QPointF(1, 11), QPointF(15, 11));
        p.drawEllipse(QRectF(9, 8, 5, 5));
        break;
    }
    // Ends painting before the image is copied out; the painter otherwise stays active on it until
    // the function returns.
    p.end();
    return image;
}

// The icon of the symbol in the list; false when there is none (any error
// counts as none).
bool tryIcon(const IKavGraphicSymbolProviderPtr &provider, const IKavImageListPtr &list,
             const QString &key, QImage &out)
{
    try {
        // MustExist false returns null instead of raising, so an unknown key just means no icon.
        const IKAVGraphicSymbolPtr symbol = provider->FindSymbol(key, false);
        if (!symbol)
            return false;
        const int index = list->FindImageIndex(symbol, false);
        // Checked against the list's own length before at(). The isNull test below also turns an
        // empty image into "none".
        if (index < 0 || index >= list->GetImageList().size())
            return false;
        out = list->GetImageList().at(index);
        return !out.isNull();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// Indices 0 to 8 match cases 0 to 7 of drawImage plus its default.
QList<QImage> TdmKavMetadata::DeliveredImages(int Size)
{
    QList<QImage> images;
    for (int i = 0; i < 9; ++i)
        images.append(drawImage(i, Size));
    return images;
}

// Both lists hold the drawn images from construction on, so the accessors never return empty lists
// before LoadTableIcons.
TdmKavMetadata::TdmKavMetadata() : m_small(DeliveredImages(16)), m_large(DeliveredImages(32)) {}

void TdmKavMetadata::LoadTableIcons(const IKavDBServicesPtr &Session, IKAVMetaData *MetaData)
{
    KAV_ASSERT(Session, "TdmKavMetadata.LoadTableIcons: no session");
    KAV_ASSERT(MetaData, "TdmKavMetadata.LoadTableIcons: no model");
    const IKavGraphicSymbolProviderPtr provider = KavGetGraphicSymbolProvider();
    KAV_ASSERT(provider, "TdmKavMetadata.LoadTableIcons: no graphic-symbol provider");

    // MustExist true: the provider must already hold both formats' lists, or the lookup raises.
    const IKavImageListPtr small = provider->FindImageList(QStringLiteral("16x16"), true);
    const IKavImageListPtr large = provider->FindImageList(QStringLiteral("32x32"), true);

    // A new set-up replaces the icons of the previous model.
    m_small = DeliveredImages(16);
    m_large = DeliveredImages(32);

    for (int i = 0; i < MetaData->GetTableCount(); ++i) {
        TKavMetaData_Table *table = MetaData->GetTable(i);
        const QString key = table->GetObjectTypeKey();
        QImage smallIcon;
        QImage largeIcon;
        const bool hasSmall = tryIcon(provider, small, key, smallIcon);
        const bool hasLarge = tryIcon(provider, large, key, largeIcon);
        // The lists must stay in step, because one index is stored for both sizes.
        KAV_ASSERT(m_small.size() == m_large.size(),
                   "TdmKavMetadata.LoadTableIcons: the icon lists differ in length");
        if (!hasSmall && !hasLarge)
            continue;
        // The index is the length before the append. The first table with an icon gets 9, the next
        // gets 10.
        table->SetImageIndex(int(m_small.size()));
        // A missing size falls back to the generic table icon at 7, so both lists still grow by
        // exactly one.
        m_small.append(hasSmall ? smallIcon : m_small.at(GenericTableImageIndex));
        m_large.append(hasLarge ? largeIcon : m_large.at(GenericTableImageIndex));
    }
}

} // namespace kav
