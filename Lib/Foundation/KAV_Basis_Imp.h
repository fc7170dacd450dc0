#pragma once

// The file-name object.

#include "Lib/Foundation/KAV_Basis.h"

namespace kav {

class TKAVFilename : public IKAVFilename
{
public:
    explicit TKAVFilename(QString name = QString()) : m_name(std::move(name)) {}

    // The part after the last "/".
    QString GetFileName() const override;
    // The full name as set.
    QString GetName() const override { return m_name; }
    // The file-name part without its extension (from its last ".").
    QString GetBaseName() const override;
    void SetName(const QString &name) override { m_name = name; }

private:
    QString m_name;
};

} // namespace kav
