#include "Platform/PgError.h"

namespace kav {

namespace {

QString userText(const DatabaseError::Data &d)
{
    if (d.detail.isEmpty())
        return d.serverMessage;
    return d.serverMessage + QLatin1Char('\n') + d.detail;
}

} // namespace

DatabaseError::DatabaseError(Data data)
    : EKavError(userText(data), data.origin), m_data(std::move(data))
{}

int DatabaseError::oracleCode() const noexcept
{
    return oracleCodeOf(m_data.sqlState);
}

DbErrorKind DatabaseError::kindOf(const QString &s)
{
    if (s.size() != 5)
        return DbErrorKind::Other;
    const QStringView cls = QStringView(s).left(2);
    if (cls == u"08" || s == u"57P01" || s == u"57P02" || s == u"57P03")
        return DbErrorKind::ConnectionLost;
    if (cls == u"23")
        return DbErrorKind::ConstraintViolation;
    if (s == u"55P03" || s == u"40P01")
        return DbErrorKind::LockNotAvailable;
    if (s == u"57014")
        return DbErrorKind::Cancelled;
    if (s == u"42501" || cls == u"28")
        return DbErrorKind::Privilege;
    if (cls == u"42" || cls == u"0A" || cls == u"26" || cls == u"34" || cls == u"3F" ||
        cls == u"3B" || cls == u"07")
        return DbErrorKind::StatementBug;
    return DbErrorKind::Other;
}

int DatabaseError::oracleCodeOf(const QString &s)
{
    if (s == u"23505")
        return 1;
    if (s == u"55P03")
        return 54;
    if (s == u"42703")
        return 904;
    if (s == u"57014")
        return 1013;
    if (s == u"23502")
        return 1400;
    return 0;
}

} // namespace kav
