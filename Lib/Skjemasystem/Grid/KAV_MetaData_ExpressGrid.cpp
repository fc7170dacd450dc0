/*
 * Builds and labels the columns of a result grid from metadata, and reads the key values of the
 * grid's selected rows. KavExpressGrid_CreateColumnForField picks a column kind and, for picture
 * fields, installs a loader that decodes raw cell bytes through decodePicture.
 * KavExpressGrid_CreateColumnsFromLayout calls it once per layout item, while
 * KavExpressGrid_SetupReferenceTableColumns only relabels columns the grid already has. Both
 * column routines hold a GridUpdate, so the grid's update is ended even when an assert or call
 * raises. The two selection routines share walkSelectedRows, which reads each value by row and
 * field index.
 */
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"

#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QDate>
#include <QDateTime>
#include <QImage>

namespace kav {

namespace {

// Decoded at the size the cell shows; bytes the format cannot read raise
// (the grid marks the cell).
QImage decodePicture(const QModelIndex &RawIndex, const QByteArray &Format, const QSize &Box)
{
    // An empty format name gives a null image, so a handler that names no format makes the cell
    // show no picture and no decoding is tried.
    if (Format.isEmpty())
        return QImage();
    // The stored bytes come from the edit role, not from display text, and are scaled to the
    // cell's box.
    return KavLoadPictureToFit(RawIndex.data(Qt::EditRole).toByteArray(), Box, Format);
}

// Ends the grid's update however the work ends.
class GridUpdate
{
public:
    // beginUpdate in the constructor and endUpdate in the destructor keep the calls paired.
    // Copying is deleted because a copy would call endUpdate a second time for a single
    // beginUpdate.
    explicit GridUpdate(KavGrid *Grid) : m_grid(Grid) { m_grid->beginUpdate(); }
    ~GridUpdate() { m_grid->endUpdate(); }
    GridUpdate(const GridUpdate &) = delete;
    GridUpdate &operator=(const GridUpdate &) = delete;

private:
    KavGrid *m_grid;
};

// The selected rows' texts of FieldName, in selection order.
template<typename Append>
void walkSelectedRows(KavGrid *Grid, DataSet *Data, const QString &FieldName, Append append)
{
    // The field is looked up once by name, and each row then reads its value by the field's index.
    const DataSetField *field = Data->fieldByName(FieldName);
    // Rows come in the grid's selection order, and no selected rows appends nothing.
    for (const int row : Grid->selectedDataSetRows())
        append(DataSetField::valueText(Data->valueAt(row, field->index())));
}

} // namespace

KavGridColumn *KavExpressGrid_CreateColumnForField(KavGrid *Grid, TKavMetaData_Field *Field,
                                                   const KavGraphicClassHandler &OnGetGraphicClass)
{
    KAV_ASSERT(Grid, "KavExpressGrid_CreateColumnForField: no grid");
    KAV_ASSERT(Field, "KavExpressGrid_CreateColumnForField: no field");
    const TKavMetaData_ImageInfoForField *imageInfo = Field->ImageInfo();
    // Picture information is checked before the field type, so a picture field whose type is Memo
    // still gets a picture column.
    KavGridColumnKind kind = KavGridColumnKind::Text;
    if (imageInfo) {
        kind = KavGridColumnKind::Picture;
    } else {
        const FieldType type = Field->GetFieldType();
        if (type == FieldType::Memo || type == FieldType::OraClob)
            kind = KavGridColumnKind::Memo;
    }
    KavGridColumn *column = Grid->addColumn(kind);
    if (imageInfo) {
        // Only a field listing BMP gets the fixed bitmap loader; any other picture format counts
        // as a custom graphic.
        const bool custom = !imageInfo->HasFormat(QStringLiteral("BMP"));
        column->setCustomGraphic(custom);
        if (!custom) {
            column->setPictureLoader([](const QModelIndex &raw, const QSize &box) {
                return decodePicture(raw, QByteArrayLiteral("bmp"), box);
            });
        } else if (OnGetGraphicClass) {
            column->setPictureLoader(
                [handler = OnGetGraphicClass](const QModelIndex &raw, const QSize &box) {
                    return decodePicture(raw, handler(raw), box);
                });
        }
    }
    return column;
}

void KavExpressGrid_CreateColumnsFromLayout(KavGrid *Grid,
                                            const IKavMetaData_FieldsInLayoutPtr &Fields,
                                            IKAVMetaData *MetaData,
                                            const KavGraphicClassHandler &OnGetGraphicClass,
                                            int FieldOffset)
{
    KAV_ASSERT(Grid, "KavExpressGrid_CreateColumnsFromLayout: no grid");
    KAV_ASSERT(Fields, "KavExpressGrid_CreateColumnsFromLayout: no fields");
    KAV_ASSERT(MetaData, "KavExpressGrid_CreateColumnsFromLayout: no metadata");
    KAV_ASSERT(FieldOffset >= 0, "KavExpressGrid_CreateColumnsFromLayout: a negative offset");
    DataSet *data = Grid->dataSet();
    KAV_ASSERT(data, "KavExpressGrid_CreateColumnsFromLayout: the grid has no dataset");
    // Layout item i reads dataset field i + FieldOffset. For example, 5 items with offset 1 need
    // at least 6 dataset fields.
    KAV_ASSERT(data->fieldCount() >= Fields->GetCount() + FieldOffset,
               QStringLiteral("KavExpressGrid_CreateColumnsFromLayout: the layout has %1 fields "
                              "from field %2 on, the dataset %3 fields")
                   .arg(Fields->GetCount())
                   .arg(FieldOffset)
                   .arg(data->fieldCount()));
    // The guard spans clearing the columns and the whole loop, so the grid ends its update even if
    // a later assert raises midway.
    GridUpdate update(Grid);
    Grid->clearColumns();
    for (int i = 0; i < Fields->GetCount(); ++i) {
        const IKavMetaData_FieldInLayoutPtr item = Fields->GetItem(i);
        TKavMetaData_Field *field = item ? item->GetField() : nullptr;
        KAV_ASSERT(field, "KavExpressGrid_CreateColumnsFromLayout: a layout item without field");
        // With offset 1, item 0 binds to field 1 and field 0 holds rowid. A skipped rowid item
        // still uses up its index, so the remaining items stay aligned with their fields.
        const DataSetField *bound = data->field(i + FieldOffset);
        // The key the builder projects first for the row's identity is no column.
        if (bound->name().compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
            continue;
        KavGridColumn *column = KavExpressGrid_CreateColumnForField(Grid, field, OnGetGraphicClass);
        column->setCaption(field->GetDisplayName());
        column->setFieldName(bound->name());
        // A default width of 0 leaves the width the grid gave the new column.
        if (field->GetDefaultWidth() != 0)
            column->setWidth(field->GetDefaultWidth());
    }
}

void KavExpressGrid_SetupReferenceTableColumns(KavGrid *Grid, TKavMetaData_Table *Table)
{
    KAV_ASSERT(Grid, "KavExpressGrid_SetupReferenceTableColumns: no grid");
    KAV_ASSERT(Table, "KavExpressGrid_SetupReferenceTableColumns: no table");
    KAV_ASSERT(Grid->dataSet(),
               "KavExpressGrid_SetupReferenceTableColumns: the grid has no dataset");
    // Default columns are made before the update guard and only when the grid has no columns, so
    // columns already set up are kept.
    if (Grid->columnCount() == 0)
        Grid->createDefaultColumns();
    GridUpdate update(Grid);
    for (int i = 0; i < Table->GetFieldCount(); ++i) {
        const TKavMetaData_Field *field = Table->GetField(i);
        KavGridColumn *column = Grid->columnByFieldName(field->Name());
        // A meta field with no matching column is skipped, so it gets no caption or width.
        if (!column)
            continue;
        column->setCaption(field->GetDisplayName());
        // Only positive widths are applied here, so both 0 and negative defaults keep the column's
        // current width.
        if (field->GetDefaultWidth() > 0)
            column->setWidth(field->GetDefaultWidth());
    }
}

void KavExpressGrid_AddIDsOfSelectedRecords(KavGrid *Grid, const QString &FieldName,
                                            QStringList &IDs)
{
    KAV_ASSERT(Grid, "KavExpressGrid_AddIDsOfSelectedRecords: no grid");
    // The quoted grid name is built first so that both error texts below can name the grid.
    const QString quotedName = QLatin1Char('\'') + Grid->objectName() + QLatin1Char('\'');
    if (!Grid->dataSetModel())
        KavRaiseInternalError(QStringLiteral("Grid %1 must have Datasource<>nil before calling the "
                                             "KavExpressGrid_AddIDsOfSelectedRecords routine.")
                                  .arg(quotedName));
    DataSet *data = Grid->dataSet();
    if (!data)
        KavRaiseInternalError(
            QStringLiteral("Grid %1 must have Datasource.Dataset<>nil before calling the "
                           "KavExpressGrid_AddIDsOfSelectedRecords routine.")
                .arg(quotedName));
    // Texts are appended after what IDs already holds; nothing in IDs is cleared.
    walkSelectedRows(Grid, data, FieldName, [&IDs](const QString &Text) { IDs.append(Text); });
}

IKavTableObjectIteratorPtr KavExpressGrid_CreateSelectedObjectIterator(KavGrid *Grid,
                                                                       TKavMetaData_Table *Table,
                                                                       const QString &FieldName)
{
    KAV_ASSERT(Grid, "KavExpressGrid_CreateSelectedObjectIterator: no grid");
    KAV_ASSERT(Table, "KavExpressGrid_CreateSelectedObjectIterator: no table");
    KAV_ASSERT(Grid->dataSetModel(), "KavExpressGrid_CreateSelectedObjectIterator: no data source");
    DataSet *data = Grid->dataSet();
    KAV_ASSERT(data, "KavExpressGrid_CreateSelectedObjectIterator: no dataset");
    // The field is checked up front, before walkSelectedRows looks it up by name.
    KAV_ASSERT(
        data->findField(FieldName),
        QStringLiteral("KavExpressGrid_CreateSelectedObjectIterator: no field %1").arg(FieldName));
    // Each call makes a new iterator, and every selected row adds one (Table, text) entry to it.
    auto iterator = std::make_shared<TKavSimpleTableObjectIterator>();
    walkSelectedRows(Grid, data, FieldName,
                     [&](const QString &Text) { iterator->Add(Table, Text); });
    return iterator;
}

} // namespace kav
