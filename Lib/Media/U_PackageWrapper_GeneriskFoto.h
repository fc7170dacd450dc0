#pragma once

// The card operations of a collection schema's photo package.

#include <QString>

#include <memory>

namespace kav {

class IKavGeneriskFotoPakke
{
public:
    virtual ~IKavGeneriskFotoPakke() = default;
    // Commits the session the card operations run on.
    virtual void Commit() = 0;
    virtual void LinkMediaGroup(qlonglong RowId, qlonglong MediaGruppeEnhetsId) = 0;
    // Merges the first card into the second.
    virtual void MergeArchiveCards(qlonglong FromCard, qlonglong ToCard) = 0;
    virtual void DeleteArchiveCard(qlonglong FotoarkId) = 0;
    virtual void GetArchiveCardHtml(qlonglong FotoarkId, QString &Html) = 0;
};

using IKavGeneriskFotoPakkePtr = std::shared_ptr<IKavGeneriskFotoPakke>;

} // namespace kav
