#pragma once

#include "Lib/DBServices/KAV_DBServices.h"

#include <QString>

namespace kav {

// The simple background job: one SQL text run on the job's own session.
class TKavDBSimpleBackgroundThread : public IKavDBBackgroundThread
{
public:
    TKavDBSimpleBackgroundThread(QString sql, QString caption, QString description)
        : SQL(std::move(sql)), Caption(std::move(caption)), Description(std::move(description))
    {}

    QString GetCaption() override { return Caption; }
    QString GetDescription() override { return Description; }
    // Runs the text on the argument's services, without the wait cursor.
    void Execute(IKavDBBackgroundThreadArgument &argument) override;

    QString SQL;
    QString Caption;
    QString Description;
};

} // namespace kav
