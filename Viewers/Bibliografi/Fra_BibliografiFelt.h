#pragma once

// The field frame of the bibliography viewer: the indicators and subfields of
// one field. Its datasets lock a row when editing starts and never commit;
// everything stays in the viewer's transaction.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Viewers/Bibliografi/U_TreeNodeObjects.h"

#include <QFrame>

#include <exception>

class QComboBox;
class QLabel;

namespace kav {

class DataSet;
class DataSetNavigator;
class KavGrid;

// A field node. Setting the code or the text makes caption 0
// "[" + code + "] " + text.
class TKavTreeNodeBibliografiFeltObject : public TKavBasicTreeNodeObject
{
public:
    TKavTreeNodeBibliografiFeltObject(IKavBasicTreeNodeObjectViewer *Viewer, qint64 BiblID,
                                      int Feltkode, int LpnrFelt, const QString &Text);
    qint64 BIBL_ID = 0;
    int LPNR_FELT = 0;
    int FELTKODE() const { return m_feltkode; }
    void SetFELTKODE(int Value);
    QString Text() const { return m_text; }
    void SetText(const QString &Value);

private:
    void setCaption();
    int m_feltkode = 0;
    QString m_text;
};

class TFrameBibliografiFelt : public QFrame, public IKavBasicTreeNodeObjectViewer
{
    Q_OBJECT

public:
    explicit TFrameBibliografiFelt(QWidget *Parent = nullptr);
    ~TFrameBibliografiFelt() override;

    // Gives the datasets the session and opens the subfields.
    void SetDBServices(const IKavDBServicesPtr &Services);

    // Reopens the code lists for the node's code, then the field (its
    // subfields follow), and shows the frame.
    void ShowNodeObject(TKavBasicTreeNodeObject *Node) override;
    // Deletes the field row shown (its subfields go with it).
    void DeleteNodeObject(TKavBasicTreeNodeObject *Node) override;
    QFrame *GetFrame() override { return this; }
    // Forgets the node shown (the tree is being emptied) and closes the field.
    void Forget();

    // Reads the field's tree text again from its subfields and writes the
    // node into the tree.
    void RebuildCaption();

    TKavTreeNodeBibliografiFeltObject *Shown() const { return m_shown; }
    DataSet *FieldDataSet() const { return m_felt; }
    DataSet *SubfieldDataSet() const { return m_delfelt; }
    DataSet *SubfieldCodeDataSet() const { return m_delfeltkode; }
    DataSet *Indicator1DataSet() const { return m_ind1; }
    DataSet *Indicator2DataSet() const { return m_ind2; }
    QComboBox *Indicator1() const { return m_ind1Box; }
    QComboBox *Indicator2() const { return m_ind2Box; }
    QComboBox *SubfieldChooser() const { return m_subfieldBox; }
    KavGrid *SubfieldGrid() const { return m_grid; }
    DataSetNavigator *SubfieldNavigator() const { return m_navigator; }
    QLabel *FieldName() const { return m_fieldName; }
    QLabel *NormarcLink() const { return m_normarc; }

    // The settings key of the address "NORMARC på WWW" opens; the label is
    // hidden while it is empty.
    static QString NormarcAddressKey();

private:
    void fillCodeBox(QComboBox *Box, DataSet *Codes, const QString &KeyField,
                     const QString &TextField, bool ShowCode);
    void showIndicators();
    void showSubfieldCode();
    void chooseInto(QComboBox *Box, DataSet *Target, const QString &Field);
    void reportError(const QString &Text);

    IKavDBServicesPtr m_services;
    TKavTreeNodeBibliografiFeltObject *m_shown = nullptr;
    DataSet *m_felt = nullptr;
    DataSet *m_ind1 = nullptr;
    DataSet *m_ind2 = nullptr;
    DataSet *m_delfelt = nullptr;
    DataSet *m_delfeltkode = nullptr;
    QLabel *m_fieldName = nullptr;
    QComboBox *m_ind1Box = nullptr;
    QComboBox *m_ind2Box = nullptr;
    QComboBox *m_subfieldBox = nullptr;
    QLabel *m_normarc = nullptr;
    KavGrid *m_grid = nullptr;
    DataSetNavigator *m_navigator = nullptr;
    bool m_subfieldWritten = false;
    bool m_showing = false;
};

} // namespace kav
