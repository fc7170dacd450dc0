#pragma once

// A small modal window for trying the object selector on any table of the
// metadata: the user names a table and its schema, chooses multiple
// selection and read-only mode, runs the selector ("Snurr film!") and sees how
// many rows were chosen ("Avbrutt" when the selector was cancelled). The
// selector works on a clone of the process-wide meta controller's services.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kav {

class TfrmObjectSelectorTest : public QDialog
{
    Q_OBJECT

public:
    // The model (asserted) names the tables the window looks up.
    explicit TfrmObjectSelectorTest(IKAVMetaDataPtr MetaData, QWidget *Parent = nullptr);

    // Shows a window over the model (asserted) modally, without an owner, and
    // releases it afterwards.
    static void Execute(const IKAVMetaDataPtr &MetaData);

    IKAVMetaDataPtr MetaData() const { return m_metaData; }
    QLineEdit *TableNameEdit() const { return m_txtTableName; }
    QLineEdit *SchemaNameEdit() const { return m_txtSchemaName; }
    QCheckBox *MultiSelectBox() const { return m_chkMultiselect; }
    QCheckBox *ReadOnlyBox() const { return m_chkReadOnly; }
    QPushButton *ExecuteButton() const { return m_btnExecute; }
    QLineEdit *ResultEdit() const { return m_txtAntallValgt; }

private:
    // "Snurr film!": looks the table up, runs a selector over it and shows the
    // count. A table the model does not know shows the model's error, and the
    // window stays as it was.
    void btnExecuteClick();

    IKAVMetaDataPtr m_metaData;
    QLineEdit *m_txtTableName = nullptr;
    QLineEdit *m_txtSchemaName = nullptr;
    QCheckBox *m_chkMultiselect = nullptr;
    QCheckBox *m_chkReadOnly = nullptr;
    QPushButton *m_btnExecute = nullptr;
    QLineEdit *m_txtAntallValgt = nullptr;
};

} // namespace kav
