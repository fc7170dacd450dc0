#pragma once

// The shared image lists of the metadata: the small (16 x 16) and large
// (32 x 32) icons of the meta tables. Both start with the nine images the
// program carries (index 7 is the generic table icon); LoadTableIcons appends
// the icons of the model's tables from the graphic-symbol provider and gives
// each such table its index in both lists.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QImage>
#include <QList>

namespace kav {

class IKAVMetaData;

class TdmKavMetadata
{
public:
    // The index of the generic table icon.
    static constexpr int GenericTableImageIndex = 7;

    TdmKavMetadata();

    const QList<QImage> &metaTableSmallImages() const { return m_small; }
    const QList<QImage> &metaTableLargeImages() const { return m_large; }

    // Fills the lists from the provider of the current model (both asserted, as
    // is the provider); the lists start again from the program's own images.
    void LoadTableIcons(const IKavDBServicesPtr &Session, IKAVMetaData *MetaData);

    // The program's own nine images at the given size.
    static QList<QImage> DeliveredImages(int Size);

private:
    QList<QImage> m_small;
    QList<QImage> m_large;
};

} // namespace kav
