/*
 * Builds the seven-table model sketched below in memory, plus a guard that resets the query system
 * around one test. MemoryModel's constructor adds every table first, then the fields, then the
 * foreign keys, and connects the keys to the tables last, so fields can be looked up by name while
 * the keys are made. Its static helpers give each table schema S and a lower-case display name,
 * and add a one-field primary key only when a key name is given. QuerySystemStarted stops and
 * starts the query system when constructed and stops it again when destroyed.
 */
#pragma once

// A small model built in memory for the query-system tests (no server):
//
//   S.OBJ  (OBJ_ID, NAVN, EIER_ID -> X, LAGET_AV_ID -> X, BILDE ORDIMAGE, DATO, VEKT, KODE upper case, TEKST context)
//   S.EVT  (EVT_ID, OBJ_ID -> OBJ, followed inversely, TXT)
//   S.DET  (DET_ID, EVT_ID -> EVT, inversely, NOTAT)
//   S.LIN  (LIN_ID, DET_ID -> DET, inversely)
//   S.X    (X_ID, NAVN)
//   S.PLACE(PLACE_ID, PARENT_ID -> PLACE, NAVN)
//   S.NOKEY(A)              no primary key
//
// From OBJ the tree is OBJ, EVT, DET, LIN, X (owner), X (maker), in pre-order.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem_Imp.h"
#include "Platform/KavExceptions.h"
#include "tests/support/TestHelpers.h"

#include <functional>
#include <ostream>

namespace kav::test {

struct MemoryModel
{
    std::shared_ptr<TKAVMetaData> md;
    // The table pointers stay null until the constructor sets them.
    TKavMetaData_Table *obj = nullptr, *evt = nullptr, *det = nullptr, *lin = nullptr, *x = nullptr,
                       *place = nullptr, *nokey = nullptr;

    TKavMetaData_Field *field(TKavMetaData_Table *t, const QString &name) const
    {
        // This throws rather than returning null, so a misspelled field name fails the setup at
        // once.
        return t->MustFindFieldByName(name);
    }

    static TKavMetaData_Table *addTable(TKAVMetaData &md, const QString &name, int id,
                                        const QString &key)
    {
        TKavMetaData_Table *t = md.AddTable(name);
        t->SetTableID(id);
        t->SetDisplayName(name.toLower());
        t->SetSchema(QStringLiteral("S"));
        t->SetFieldsLoaded(true);
        // An empty key name leaves the table without a primary key, which is what NOKEY needs.
        if (!key.isEmpty())
            t->Key().FieldNames = QStringList{key};
        return t;
    }

    static TKavMetaData_Field *addField(TKavMetaData_Table *t, const QString &name, int id,
                                        const QString &type = QStringLiteral("VARCHAR2"))
    {
        TKavMetaData_Field *f = t->AddField(name);
        f->SetFieldID(id);
        // Only the first letter keeps its case; for example, EIER_ID gets the display name
        // Eier_id.
        f->SetDisplayName(name.at(0) + name.mid(1).toLower());
        f->SetDataType(type);
        return f;
    }

    static TKavMetaData_ForeignKey *addKey(TKAVMetaData &md, const QString &name, int id,
                                           TKavMetaData_Field *from, TKavMetaData_Field *to,
                                           bool inverse, const QString &display = QString())
    {
        auto key = md.CreateForeignKey(name);
        key->SetForeignKeyID(id);
        key->SetFromTable(from->Table());
        key->SetToTable(to->Table());
        key->SetUseInverse(inverse);
        // The display name may be empty; where it is given, it names the relation, such as Eier.
        key->SetDisplayName(display);
        key->AddFieldPair(from, to);
        return md.AddForeignKey(std::move(key));
    }

    MemoryModel()
    {
        md = TKAVMetaData::Create();
        auto &m = *md;
        obj = addTable(m, "OBJ", 1, "OBJ_ID");
        evt = addTable(m, "EVT", 2, "EVT_ID");
        det = addTable(m, "DET", 3, "DET_ID");
        // Table IDs do not follow the order the tables are added: LIN gets 7 although it is added
        // fourth.
        lin = addTable(m, "LIN", 7, "LIN_ID");
        x = addTable(m, "X", 4, "X_ID");
        place = addTable(m, "PLACE", 5, "PLACE_ID");
        nokey = addTable(m, "NOKEY", 6, QString());

        // Several OBJ and EVT fields carry one extra property each: mandatory, lookup popup, upper
        // or lower case, context field, or ignored (INTERN).
        addField(obj, "OBJ_ID", 11, "NUMBER")->SetIsMandatory(true);
        addField(obj, "NAVN", 12);
        addField(obj, "EIER_ID", 13, "NUMBER");
        addField(obj, "LAGET_AV_ID", 14, "NUMBER")->SetPopupType(TKavMetaData_Field::ptLookup);
        addField(obj, "BILDE", 15, "ORDIMAGE");
        addField(obj, "DATO", 16, "DATE");
        addField(obj, "VEKT", 17, "NUMBER");
        addField(obj, "KODE", 18)->SetCharCase(TKavMetaData_Field::ccUpperCase);
        addField(obj, "TEKST", 19, "CLOB")->SetIsContextField(true);
        addField(obj, "INTERN", 20)->SetIgnore(true);
        addField(evt, "EVT_ID", 21, "NUMBER");
        addField(evt, "OBJ_ID", 22, "NUMBER")->SetIsMandatory(true);
        addField(evt, "TXT", 23)->SetCharCase(TKavMetaData_Field::ccLowerCase);
        addField(det, "DET_ID", 31, "NUMBER");
        addField(det, "EVT_ID", 32, "NUMBER");
        addField(det, "NOTAT", 33);
        addField(lin, "LIN_ID", 71, "NUMBER");
        addField(lin, "DET_ID", 72, "NUMBER");
        addField(x, "X_ID", 41, "NUMBER");
        addField(x, "NAVN", 42);
        addField(place, "PLACE_ID", 51, "NUMBER");
        addField(place, "PARENT_ID", 52, "NUMBER");
        addField(place, "NAVN", 53);
        addField(nokey, "A", 61, "NUMBER");

        // The three inverse keys point from a child to its parent, which lets the tree go down
        // from OBJ through EVT and DET to LIN.
        addKey(m, "K_EVT_OBJ", 101, field(evt, "OBJ_ID"), field(obj, "OBJ_ID"), true, "Hendelse");
        addKey(m, "K_DET_EVT", 102, field(det, "EVT_ID"), field(evt, "EVT_ID"), true);
        addKey(m, "K_LIN_DET", 107, field(lin, "DET_ID"), field(det, "DET_ID"), true);
        // Both OBJ keys to X are followed forwards and share X_ID as their target, so X is reached
        // twice.
        addKey(m, "K_OBJ_EIER", 103, field(obj, "EIER_ID"), field(x, "X_ID"), false, "Eier");
        addKey(m, "K_OBJ_LAGET", 104, field(obj, "LAGET_AV_ID"), field(x, "X_ID"), false,
               "Laget av");
        // PLACE refers to itself through PARENT_ID.
        addKey(m, "K_PLACE_PARENT", 105, field(place, "PARENT_ID"), field(place, "PLACE_ID"), false,
               "Del av");
        // This must come after the last AddForeignKey call, so that every table knows its keys.
        m.ConnectForeignKeysToTables();
    }
};

// The query system's registries for one test, in their start-up state.
struct QuerySystemStarted
{
    QuerySystemStarted()
    {
        // Stopping first clears any registries left by an earlier test that did not stop, so each
        // test starts from the start-up state.
        KavStopQuerySystem();
        KavStartQuerySystem();
    }
    // Stopping again on destruction keeps this test's registries from reaching the next test.
    ~QuerySystemStarted() { KavStopQuerySystem(); }
};

} // namespace kav::test
