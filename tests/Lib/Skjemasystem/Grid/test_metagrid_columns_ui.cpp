// The grid routines of the layout binding on the offscreen platform: columns
// from a layout over the builder's statement (rowid first), the kind of a
// field's column, reference-table columns, and the ids of the selected rows.

#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class MetaGridColumnsUi : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = std::make_unique<TestDatabase>();
        connection = connectTo(*db);
        loaded = loadModel(connection, -1);
        session = connectedSession(*db, QStringLiteral("kav_admin"));
    }
    static void TearDownTestSuite()
    {
        session.reset();
        loaded.reset();
        connection.reset();
        db.reset();
    }

    static TKAVMetaData *model() { return loaded->model.get(); }
    static TKavMetaData_Table *table(const char *name)
    {
        return model()->TableByName(QString::fromLatin1(name));
    }
    static TKavMetaData_ForeignKey *key(const char *name)
    {
        for (int i = 0; i < model()->GetForeignKeyCount(); ++i)
            if (model()->GetForeignKey(i)->Name() == QLatin1String(name))
                return model()->GetForeignKey(i);
        ADD_FAILURE() << "no key " << name;
        return nullptr;
    }
    std::unique_ptr<DataSet> open(const QString &sql)
    {
        auto data = std::make_unique<DataSet>(session.get(), sql);
        data->open();
        return data;
    }
    static void add(const IKavMetaData_FieldLayoutPtr &layout, const IKavTableNodePtr &node,
                    const char *field)
    {
        IKavMetaData_FieldInLayoutPtr item;
        layout->GetFields()->AddNew(&item);
        item->SetTableNode(node);
        item->SetField(node->GetTable()->MustFindFieldByName(QString::fromLatin1(field)));
    }
    // Clicks the grid's rows in this order, Ctrl held, as the user selects them.
    static void select(KavGrid &grid, const QList<int> &rows)
    {
        for (const int row : rows)
            QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              grid.view()->visualRect(grid.indexOfDataSetRow(row)).center());
    }

    static inline std::unique_ptr<TestDatabase> db;
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<LoadedModel> loaded;
    static inline std::unique_ptr<PgSession> session;
};

QByteArray encoded(const char *format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The builder projects the root key AS rowid first; with offset 1 item i of
// the layout shows dataset field i + 1, and rowid gets no column.
TEST_F(MetaGridColumnsUi, LayoutColumnsSkipTheRowIdAndBindTheirOwnFields)
{
    // Persons and the photos they took.
    auto builder = KavCreateQueryBuilder(loaded->model, table("PERSON"));
    const IKavTableNodePtr photo = builder->GetNodes()->FindByForeignKey(key("FK_FOTO_FOTOGRAF"));
    ASSERT_TRUE(photo);
    const IKavTableNodePtr person = builder->GetRootNode();
    auto layout = TKavMetaData_FieldLayout::Create(model());
    layout->SetRootNode(person);
    add(layout, photo, "TITTEL");
    add(layout, person, "NAVN");
    add(layout, photo, "BILDE");
    add(layout, person, "YRKE");
    builder->SetFieldLayout(layout);
    builder->SetOuterJoinLayoutNodes(true);
    builder->SetIncludeRowID(true);
    builder->SetState(1);
    const QString sql = builder->GetSQL();
    const auto fields = builder->GetFieldsInLayout();
    ASSERT_TRUE(fields);
    auto data = open(sql);
    ASSERT_EQ(data->field(0)->name().toLower(), "rowid") << sql.toStdString();

    KavGrid grid;
    grid.setDataSet(data.get());
    KavExpressGrid_CreateColumnsFromLayout(&grid, fields, model(), {}, 1);
    ASSERT_EQ(grid.columnCount(), fields->GetCount());
    for (int i = 0; i < grid.columnCount(); ++i) {
        const TKavMetaData_Field *field = fields->GetItem(i)->GetField();
        SCOPED_TRACE(field->Name().toStdString());
        const KavGridColumn *column = grid.column(i);
        EXPECT_EQ(column->fieldName(), data->field(i + 1)->name());
        EXPECT_NE(column->fieldName().toLower(), "rowid");
        EXPECT_EQ(column->caption(), field->GetDisplayName());
        EXPECT_EQ(column->width(), field->GetDefaultWidth());
        EXPECT_EQ(column->kind(),
                  field->Name() == "BILDE" ? KavGridColumnKind::Picture : KavGridColumnKind::Text);
    }
    // The person's name shows the name column, not the photo's title.
    const int name =
        fields->IndexOf(person.get(), table("PERSON")->MustFindFieldByName(QStringLiteral("NAVN")));
    ASSERT_GE(name, 0);
    EXPECT_EQ(grid.column(name)->fieldName(), data->field(name + 1)->name());

    // A layout without items leaves no columns.
    auto empty = TKavMetaData_FieldLayout::Create(model());
    KavExpressGrid_CreateColumnsFromLayout(&grid, empty->GetFields(), model(), {}, 1);
    EXPECT_EQ(grid.columnCount(), 0);

    // A step that fails still ends the grid's update: the view shows the
    // columns made before it, and later changes at once.
    auto broken = TKavMetaData_FieldLayout::Create(model());
    add(broken, person, "NAVN");
    broken->GetFields()->AddNew(); // an item without field
    EXPECT_FALSE(messageOf([&] {
                     KavExpressGrid_CreateColumnsFromLayout(&grid, broken->GetFields(), model(), {},
                                                            1);
                 }).isEmpty());
    EXPECT_EQ(grid.columnCount(), 1);
    EXPECT_EQ(grid.view()->model()->columnCount(), 1);
    grid.addColumn(KavGridColumnKind::Text);
    EXPECT_EQ(grid.view()->model()->columnCount(), 2);

    // More items than the dataset has fields: refused before anything changes.
    KavExpressGrid_CreateColumnsFromLayout(&grid, fields, model(), {}, 1);
    EXPECT_FALSE(messageOf([&] {
                     KavExpressGrid_CreateColumnsFromLayout(&grid, fields, model(), {}, 2);
                 }).isEmpty());
    EXPECT_EQ(grid.columnCount(), fields->GetCount());
}

// The kind follows the meta field: picture information first, whatever the
// type; then long text; a picture that is not BMP (any case) is a custom
// graphic decoded in the format the handler names.
TEST_F(MetaGridColumnsUi, ColumnKindFollowsTheField)
{
    TKavMetaData_Table standalone(nullptr, QStringLiteral("T"));
    standalone.SetFieldsLoaded(true);
    const auto field = [&](const char *name, const char *type, const char *picture) {
        TKavMetaData_Field *f = standalone.AddField(QString::fromLatin1(name));
        f->SetDataType(QString::fromLatin1(type));
        if (picture)
            f->CreateImageInfo()->Format = QString::fromLatin1(picture);
        return f;
    };
    struct Case
    {
        TKavMetaData_Field *field;
        KavGridColumnKind kind;
        bool custom;
    };
    const Case cases[] = {
        {field("NAVN", "VARCHAR2", nullptr), KavGridColumnKind::Text, false},
        {field("TEKST", "CLOB", nullptr), KavGridColumnKind::Memo, false},
        {field("TALL", "NUMBER", nullptr), KavGridColumnKind::Text, false},
        {field("TEKSTBILDE", "CLOB", "JPEG"), KavGridColumnKind::Picture, true},
        {field("PNG", "BLOB", "PNG"), KavGridColumnKind::Picture, true},
        {field("BMP", "BLOB", "BMP"), KavGridColumnKind::Picture, false},
        {field("BMPLITEN", "BLOB", "bmp"), KavGridColumnKind::Picture, false},
    };
    QStandardItemModel cells(1, 1);
    const QModelIndex cell = cells.index(0, 0);
    int asked = 0;
    const KavGraphicClassHandler handler = [&](const QModelIndex &raw) {
        ++asked;
        return raw.data(Qt::EditRole).toByteArray().startsWith("\x89PNG") ? QByteArray("png")
                                                                          : QByteArray();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field->Name().toStdString());
        KavGrid grid;
        KavGridColumn *column = KavExpressGrid_CreateColumnForField(&grid, c.field, handler);
        EXPECT_EQ(column->kind(), c.kind);
        EXPECT_EQ(column->customGraphic(), c.custom);
        if (c.kind != KavGridColumnKind::Picture) {
            EXPECT_FALSE(column->pictureLoader());
            continue;
        }
        ASSERT_TRUE(column->pictureLoader());
        asked = 0;
        // Shown: an image; bytes its decoder cannot read raise with the reason.
        const auto shown = [&] {
            try {
                return !column->pictureLoader()(cell, QSize(48, 48)).isNull();
            } catch (const EKavError &e) {
                EXPECT_FALSE(e.message().isEmpty());
                return false;
            }
        };
        cells.setData(cell, encoded("PNG"), Qt::EditRole);
        const bool pngShown = shown();
        cells.setData(cell, encoded("BMP"), Qt::EditRole);
        const bool bmpShown = shown();
        // Custom graphics ask the handler; bitmaps are read as bitmaps.
        EXPECT_EQ(pngShown, c.custom);
        EXPECT_EQ(bmpShown, !c.custom);
        EXPECT_EQ(asked, c.custom ? 2 : 0);
        // Without a handler a custom graphic gets no decoder of its format.
        KavGridColumn *plain = KavExpressGrid_CreateColumnForField(&grid, c.field, {});
        EXPECT_EQ(bool(plain->pictureLoader()), !c.custom);
    }
}

// A grid over a whole reference table: the columns of its fields take the
// meta captions and widths; a meta field the dataset lacks gets no column,
// and a dataset field the table lacks keeps its own.
TEST_F(MetaGridColumnsUi, ReferenceTableColumnsTakeMetaCaptionsAndWidths)
{
    auto data = open(QStringLiteral(
        "select actortype, actortypeid, 1 as ekstra from kav_museum.actortyper order by 2"));
    KavGrid grid;
    grid.setDataSet(data.get());
    KavExpressGrid_SetupReferenceTableColumns(&grid, table("ACTORTYPER"));
    ASSERT_EQ(grid.columnCount(), 3);
    const KavGridColumn *type = grid.columnByFieldName(QStringLiteral("ACTORTYPE"));
    const KavGridColumn *id = grid.columnByFieldName(QStringLiteral("actortypeid"));
    ASSERT_TRUE(type && id);
    EXPECT_EQ(type->caption(), "Aktørtype");
    EXPECT_EQ(type->width(), 120);
    EXPECT_EQ(id->caption(), "Aktørtype");
    EXPECT_EQ(id->width(), 100);
    EXPECT_FALSE(grid.columnByFieldName(QStringLiteral("BESKRIVELSE")));
    EXPECT_NE(grid.columnByFieldName(QStringLiteral("ekstra"))->caption(), "Aktørtype");

    // Columns there are stay; only theirs are set.
    KavGrid chosen;
    chosen.setDataSet(data.get());
    chosen.addColumn(KavGridColumnKind::Text)->setFieldName(QStringLiteral("actortype"));
    KavExpressGrid_SetupReferenceTableColumns(&chosen, table("ACTORTYPER"));
    ASSERT_EQ(chosen.columnCount(), 1);
    EXPECT_EQ(chosen.column(0)->caption(), "Aktørtype");
}

// Ids of the selected rows in selection order, as text or as an iterator;
// nothing selected adds nothing.
TEST_F(MetaGridColumnsUi, SelectedIdsAndTheirIterator)
{
    auto data =
        open(QStringLiteral("select objectid, navn from kav_museum.person order by objectid"));
    ASSERT_GE(data->rowCount(), 3);
    KavGrid grid;
    grid.setObjectName(QStringLiteral("resultGrid"));
    grid.setDataSet(data.get());
    grid.createDefaultColumns();
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    TKavMetaData_Table *person = table("PERSON");

    QStringList ids{QStringLiteral("før")};
    KavExpressGrid_AddIDsOfSelectedRecords(&grid, QStringLiteral("OBJECTID"), ids);
    EXPECT_EQ(ids, QStringList({"før"}));
    auto none = KavExpressGrid_CreateSelectedObjectIterator(&grid, person, "OBJECTID");
    EXPECT_FALSE(none->First());
    EXPECT_TRUE(none->Eof());

    const int current = data->currentRow();
    select(grid, {2, 0});
    const QString third = data->valueAt(2, 0).toString();
    const QString first = data->valueAt(0, 0).toString();
    KavExpressGrid_AddIDsOfSelectedRecords(&grid, QStringLiteral("objectid"), ids);
    EXPECT_EQ(ids, QStringList({"før", third, first}));
    auto iterator = KavExpressGrid_CreateSelectedObjectIterator(&grid, person, "OBJECTID");
    QStringList walked;
    for (bool more = iterator->First(); more && !iterator->Eof(); more = iterator->Next()) {
        EXPECT_EQ(iterator->GetCurrentTable(), person);
        walked << iterator->GetCurrentID();
    }
    EXPECT_EQ(walked, QStringList({third, first}));
    EXPECT_EQ(iterator->GetCommonTable(), person);
    EXPECT_EQ(data->currentRow(), current); // the cursor stays

    EXPECT_FALSE(messageOf([&] {
                     KavExpressGrid_AddIDsOfSelectedRecords(&grid, QStringLiteral("NOPE"), ids);
                 }).isEmpty());

    KavGrid unbound;
    unbound.setObjectName(QStringLiteral("resultGrid"));
    EXPECT_EQ(messageOf([&] {
                  KavExpressGrid_AddIDsOfSelectedRecords(&unbound, QStringLiteral("OBJECTID"), ids);
              }),
              "Intern feil: \n\nGrid 'resultGrid' must have Datasource<>nil before calling the "
              "KavExpressGrid_AddIDsOfSelectedRecords routine.\n\nVennligst kontakt support "
              "dersom dette er uventet.");
}

} // namespace
