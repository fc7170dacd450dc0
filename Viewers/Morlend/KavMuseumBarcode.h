#pragma once

// The museum's barcode package wrapper. It has no operation of its own: the
// viewer makes it, gives it its session and keeps it; the label flow
// (KavLabels.h) calls the museum package.

#include "Platform/KavSessionComponents.h"

#include <QObject>

namespace kav {

class TKavMuseumBarcode : public QObject, public IKavSessionComponent
{
    Q_OBJECT

public:
    explicit TKavMuseumBarcode(QObject *Parent = nullptr) : QObject(Parent)
    {
        setObjectName(QStringLiteral("KavMuseumBarcode"));
    }
    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *Session) override { m_session = Session; }

private:
    PgSession *m_session = nullptr;
};

} // namespace kav
