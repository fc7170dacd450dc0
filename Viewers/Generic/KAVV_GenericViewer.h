#pragma once

// The generic viewer: any object of any meta table, its fields read-only
// under their display names, one row per field in the table's field order.
// Binary columns (pictures, files) and fields marked to be ignored are left
// out. The object is read on the browser's session, keyed by the table's
// one-column primary key.

#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

#include <QList>
#include <QString>

class QFormLayout;
class QLabel;
class QLineEdit;

namespace kav {

class TKavMetaData_Field;

class TKavGenericViewer : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    explicit TKavGenericViewer(QWidget *Owner = nullptr);

    // Reads the object on GetDBServices() and shows its values; an id that
    // matches no row shows every field empty. Without a browser (no services)
    // an internal error.
    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // Empties every field (there is no new object to start).
    void ClearObject(bool CreateNew) override;

    // The object shown; empty when none.
    QString ObjectID() const { return m_objectId; }
    // The shown fields' display names and editors, in order.
    int FieldCount() const { return int(m_rows.size()); }
    QString FieldLabel(int Index) const;
    QLineEdit *FieldEditor(int Index) const;
    // The statement ShowObject runs (the id bound as :id).
    QString SelectSQL() const { return m_selectSQL; }

protected:
    void InitForTable(TKAV_MetaController *MetaController, int TableID) override;

private:
    struct Row
    {
        TKavMetaData_Field *Field = nullptr;
        QLabel *Label = nullptr;
        QLineEdit *Editor = nullptr;
    };

    QLabel *m_caption = nullptr;
    QFormLayout *m_form = nullptr;
    QList<Row> m_rows;
    QString m_selectSQL;
    QString m_objectId;
};

} // namespace kav
