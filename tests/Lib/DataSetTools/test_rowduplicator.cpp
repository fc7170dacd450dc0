// The row duplicator over in-memory datasets: reading one or all rows,
// writing as edit or insert, filling only empty fields, and its errors.
#include "Lib/DataSetTools/KAV_RowDuplicator.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Each value is a QVariant so that an invalid QVariant leaves the field null.
struct Row
{
    QVariant id, name, amount;
};

// A memory dataset (id, name, amount) holding the given rows.
std::unique_ptr<DataSet> memory(const QList<Row> &rows,
                                const QString &name = QStringLiteral("target"))
{
    auto ds = std::make_unique<DataSet>();
    ds->setObjectName(name);
    // Fields are declared as ID, Navn and Amount but looked up in lower case below, so these tests
    // depend on field lookup ignoring case.
    ds->createInMemory({{QStringLiteral("ID"), FieldType::Integer},
                        {QStringLiteral("Navn"), FieldType::String, 40},
                        {QStringLiteral("Amount"), FieldType::Float}});
    ds->open();
    for (const Row &r : rows) {
        ds->append();
        ds->fieldByName(QStringLiteral("id"))->setValue(r.id);
        ds->fieldByName(QStringLiteral("navn"))->setValue(r.name);
        ds->fieldByName(QStringLiteral("amount"))->setValue(r.amount);
        ds->post();
    }
    // Moving to the first row makes it the current row, which an editing duplicator writes into.
    ds->first();
    return ds;
}

std::shared_ptr<TKavRowDuplicator> duplicator(bool editCurrent, const QStringList &names)
{
    // The factory's result is cast without a check to reach AddFieldNames, Columns and
    // MustFindColumn.
    auto d = std::static_pointer_cast<TKavRowDuplicator>(KavCreateRowDuplicator(editCurrent));
    d->AddFieldNames(names);
    return d;
}

// The target's id is null and is filled with 1, its name is typed and is kept, and the source's
// null amount leaves the target's amount null.
TEST(RowDuplicator, FillsOnlyEmptyFieldsAndLeavesNullsEmpty)
{
    auto source = memory({{1, QStringLiteral("kniv"), QVariant()}});
    auto target = memory({{QVariant(), QStringLiteral("typed"), QVariant()}});
    auto d =
        duplicator(true, {QStringLiteral("id"), QStringLiteral("navn"), QStringLiteral("amount")});
    d->ReadRow(source.get());
    EXPECT_EQ(d->WriteTo(target.get()), 1);
    EXPECT_EQ(target->state(), DataSetState::Edit); // one row: not posted
    EXPECT_EQ(target->fieldByName(QStringLiteral("id"))->asInteger(), 1);
    EXPECT_EQ(target->fieldByName(QStringLiteral("navn"))->asString(), QStringLiteral("typed"));
    EXPECT_TRUE(target->fieldByName(QStringLiteral("amount"))->isNull());
}

TEST(RowDuplicator, OneRowEditsOrInsertsAndIsNotPosted)
{
    struct Case
    {
        // editCurrent with a row edits it (1 row); editCurrent on an empty target inserts (1 row);
        // without editCurrent a new row is inserted beside row 7, so rowCount counts 2 while the
        // insert is still unposted.
        bool editCurrent;
        QList<Row> target;
        DataSetState state;
        int rows;
    } cases[] = {
        {true, {{7, QVariant(), QVariant()}}, DataSetState::Edit, 1},
        {true, {}, DataSetState::Insert, 1},
        {false, {{7, QVariant(), QVariant()}}, DataSetState::Insert, 2},
    };
    for (const Case &c : cases) {
        auto source = memory({{1, QStringLiteral("a"), 2.5}});
        auto target = memory(c.target);
        auto d = duplicator(c.editCurrent, {QStringLiteral("navn"), QStringLiteral("amount")});
        d->ReadRow(source.get());
        d->WriteTo(target.get());
        EXPECT_EQ(target->state(), c.state);
        EXPECT_EQ(target->rowCount(), c.rows);
        EXPECT_EQ(target->fieldByName(QStringLiteral("navn"))->asString(), QStringLiteral("a"));
        EXPECT_EQ(target->fieldByName(QStringLiteral("amount"))->asFloat(), 2.5);
    }
}

TEST(RowDuplicator, SeveralRowsAreInsertedAndPostedAndCanBePastedAgain)
{
    auto source = memory({{1, QStringLiteral("a"), 1.0},
                          {2, QStringLiteral("b"), 2.0},
                          {3, QStringLiteral("c"), 3.0}});
    // The source is left on row 1 to check that ReadAllRows puts it back afterwards.
    source->moveTo(1);
    auto target = memory({{9, QStringLiteral("z"), 0.0}});
    auto d = duplicator(true, {QStringLiteral("ID"), QStringLiteral("navn")});
    d->ReadAllRows(source.get());
    EXPECT_EQ(source->currentRow(), 1); // back where it was
    // Several rows are posted as they are written, leaving the target in Browse: 1 row plus 3
    // makes 4, and a second paste makes 7.
    EXPECT_EQ(d->WriteTo(target.get()), 3);
    EXPECT_EQ(target->state(), DataSetState::Browse);
    EXPECT_EQ(target->rowCount(), 4);
    EXPECT_EQ(d->WriteTo(target.get()), 3);
    EXPECT_EQ(target->rowCount(), 7);
    QStringList names;
    for (int r = 0; r < target->rowCount(); ++r)
        names << target->valueAt(r, 1).toString();
    // Each insert goes before the current row, which is the row posted last.
    EXPECT_EQ(names.join(QString()), QStringLiteral("cbacbaz"));
}

// The target already has an unposted insert with id 5; the duplicator writes into that record
// without adding a row, keeps the id that is not empty and fills the name.
TEST(RowDuplicator, WritesIntoARecordAlreadyBeingInserted)
{
    auto source = memory({{1, QStringLiteral("a"), 1.0}});
    auto target = memory({});
    target->append();
    target->fieldByName(QStringLiteral("id"))->setValue(5);
    auto d = duplicator(false, {QStringLiteral("id"), QStringLiteral("navn")});
    d->ReadRow(source.get());
    d->WriteTo(target.get());
    EXPECT_EQ(target->state(), DataSetState::Insert);
    EXPECT_EQ(target->rowCount(), 1);
    EXPECT_EQ(target->fieldByName(QStringLiteral("id"))->asInteger(), 5);
    EXPECT_EQ(target->fieldByName(QStringLiteral("navn"))->asString(), QStringLiteral("a"));
}

// With no source rows nothing is stored, WriteTo reports 0 and the target stays in Browse.
TEST(RowDuplicator, EmptySourceStoresNothing)
{
    auto source = memory({});
    auto target = memory({{1, QStringLiteral("x"), 1.0}});
    auto d = duplicator(true, {QStringLiteral("navn")});
    d->ReadAllRows(source.get());
    EXPECT_EQ(d->RowCount(), 0);
    EXPECT_EQ(d->WriteTo(target.get()), 0);
    EXPECT_EQ(target->state(), DataSetState::Browse);
}

// Names are compared without regard to case: navn, NAVN and Navn become one column and id another,
// 2 columns of 2 rows each.
TEST(RowDuplicator, RepeatedFieldNamesAreOneColumn)
{
    auto source = memory({{1, QStringLiteral("a"), 1.0}, {2, QStringLiteral("b"), 2.0}});
    auto target = memory({});
    auto d = duplicator(false, {QStringLiteral("navn"), QStringLiteral("NAVN"),
                                QStringLiteral("id"), QStringLiteral("Navn")});
    d->ReadAllRows(source.get());
    ASSERT_EQ(d->Columns().size(), size_t(2));
    for (const auto &c : d->Columns())
        EXPECT_EQ(c->Rows().size(), 2);
    EXPECT_EQ(d->WriteTo(target.get()), 2);
    EXPECT_EQ(target->rowCount(), 2);
}

TEST(RowDuplicator, Errors)
{
    auto source = memory({{1, QStringLiteral("a"), 1.0}});
    auto d = duplicator(true, {QStringLiteral("nothing")});
    // An unknown field name fails already in ReadRow, with the dataset's own error rather than the
    // duplicator's.
    EXPECT_THROW(d->ReadRow(source.get()), EKavError); // the dataset's own "Field ... not found"

    auto ok = duplicator(true, {QStringLiteral("navn")});
    ok->ReadRow(source.get());
    try {
        ok->MustFindColumn(QStringLiteral("id"));
        FAIL();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral(
            "Klarte ikke finne kolonne med navn: id i listen over kolonner som skal kopieres")));
    }

    // The dataset is created but never opened, so writing to it is refused.
    DataSet closed;
    closed.createInMemory({{QStringLiteral("navn"), FieldType::String}});
    try {
        ok->WriteTo(&closed);
        FAIL();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Datasettets tilstand tillater ikke å skrive til raden")));
    }

    // A value the target cannot take cancels the record the duplicator began.
    DataSet numbers;
    // Writing the text "a" into an integer field fails, and the record the duplicator began is
    // cancelled, leaving the dataset empty and in Browse.
    numbers.createInMemory({{QStringLiteral("navn"), FieldType::Integer}});
    numbers.open();
    EXPECT_THROW(ok->WriteTo(&numbers), EKavError);
    EXPECT_EQ(numbers.state(), DataSetState::Browse);
    EXPECT_TRUE(numbers.isEmpty());
    EXPECT_THROW(ok->WriteTo(nullptr), EKavAssertion);
}

} // namespace
