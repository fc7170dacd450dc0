#pragma once

// One input of the XML readers of the query system: the first byte picks the
// reader, the rest is the text. Errors the readers raise (EKavError and its
// kinds) are the expected answer to bad input; anything else escapes, and a
// crash is a crash. Used by the libFuzzer target and by test_query, which
// replays the inputs kept in tests/fuzz/crashers.

#include "tests/Lib/Skjemasystem/Query/QueryTestSupport.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAVF_UAdvancedQueryHandling.h"

#include <QByteArray>

namespace kav::test {

inline void KavFuzzQueryXml(const QByteArray &Data)
{
    static MemoryModel *model = new MemoryModel; // kept for the whole run
    KavStartQuerySystem();
    if (!KavConstraintReaders()->FindReader(QStringLiteral("AdvancedString")))
        KavRegisterAdvancedStringSearch();
    if (Data.isEmpty())
        return;
    const quint8 kind = quint8(Data.at(0)) % 4;
    const QString text = QString::fromUtf8(Data.mid(1));
    try {
        switch (kind) {
        case 0: {
            auto builder = KavCreateQueryBuilder(model->md, model->obj);
            builder->LoadFromXML(text);
            const QString xml = builder->SaveToXML();
            builder->GetSQL();
            // What was read writes back to a text that reads again.
            auto again = KavCreateQueryBuilder(model->md, model->obj);
            again->LoadFromXML(xml);
            break;
        }
        case 1: {
            auto builder = KavCreateQueryBuilder(model->md, model->obj);
            auto layout = KavCreateSearchTreeLayout(model->md);
            layout->LoadFromXML(builder->GetRootNode(), text);
            const QString xml = layout->SaveToXML();
            layout->LoadFromXML(builder->GetRootNode(), xml);
            break;
        }
        case 2: KavGetSQLFromQueryXML(model->md, model->obj->TableID(), text); break;
        default: {
            auto builder = KavCreateQueryBuilder(model->md, model->place);
            auto layout = TKavMetaData_FieldLayout::Create(model->md.get());
            layout->SetRootNode(builder->GetRootNode());
            layout->LoadFromXML(text);
            builder->SetFieldLayout(layout);
            builder->SetState(1);
            builder->GetSQL();
            break;
        }
        }
    } catch (const EKavError &) {
        // A refusal with a message: the answer bad input should get.
    }
}

} // namespace kav::test
