#include "Platform/ServerCall.h"

#include "Platform/SqlStatement.h"

namespace kav {

ServerCall::ServerCall(QString package, QString routine, QString origin)
    : m_package(normaliseIdentifier(package)), m_routine(normaliseIdentifier(routine)),
      m_origin(origin.isEmpty() ? m_package + QLatin1Char('.') + m_routine : std::move(origin))
{}

ServerCall &ServerCall::arg(const QVariant &value)
{
    m_args.append(Arg{QString(), value});
    return *this;
}

ServerCall &ServerCall::arg(const QString &name, const QVariant &value)
{
    m_args.append(Arg{normaliseIdentifier(name), value});
    return *this;
}

} // namespace kav
