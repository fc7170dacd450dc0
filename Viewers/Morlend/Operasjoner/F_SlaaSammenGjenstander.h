#pragma once

// "Endre antall objekter": the chosen objects' present museum numbers on
// the left, the numbers the objects shall have afterwards on the right
// (fewer to merge, more to split). "Lagre hele operasjonen." shows the
// numbers that will be made (and refuses a row with a sub-number but no
// number, naming it), then sends both to
// the museum package on the operation's session; a refusal keeps the dialog
// open with the server's message, and nothing stays behind.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class QPushButton;

namespace kav {

class DataSet;
class DataSetNavigator;
class KavGrid;
class TKavMuseumPackage;

class TFrmSlaaSammenGjenstander : public QDialog
{
    Q_OBJECT
public:
    // Services asserted. ObjectIDs: the selected objects, each once.
    TFrmSlaaSammenGjenstander(const IKavDBServicesPtr &Services, const QStringList &ObjectIDs,
                              int EmptyRows, QWidget *Parent = nullptr);
    ~TFrmSlaaSammenGjenstander() override;

    // Shows the dialog modally; true when closed with OK, CreatedIDs then the
    // text the server answered.
    static bool Execute(const IKavDBServicesPtr &Services, const QStringList &ObjectIDs,
                        QString &CreatedIDs, int EmptyRows = 1, QWidget *Parent = nullptr);

    // The identifier events found for the objects (none: NULL or <= 0 left out).
    const QStringList &Events() const { return m_events; }
    QString CreatedIDs() const { return m_created; }
    // The two texts "Lagre" would send now.
    QString SourcesText() const;
    QString NumbersText();

    DataSet *GmlMnr() const { return m_gmlMnr; }
    DataSet *MemMnr() const { return m_memMnr; }
    QLabel *LblAntall() const { return m_lblAntall; }

    // The actions, as the buttons run them.
    void KopierAlle();
    void KopierEn();
    void Lagre();
    void VisTilvekst();

private:
    void updateCount();
    // The typed rows, the open editor and the row being typed posted first.
    QList<QPair<QString, QString>> typedRows();
    // Refuses a row filled in part, naming it; otherwise shows the numbers
    // that will be made and answers whether the user goes on.
    bool confirmNumbers(const QList<QPair<QString, QString>> &Rows);

    IKavDBServicesPtr m_services;
    std::unique_ptr<TKavMuseumPackage> m_package;
    QStringList m_ids;
    QStringList m_events;
    QString m_created;
    DataSet *m_gmlMnr = nullptr;
    DataSet *m_memMnr = nullptr;
    KavGrid *m_gridGml = nullptr;
    KavGrid *m_gridNy = nullptr;
    DataSetNavigator *m_navigator = nullptr;
    QLabel *m_lblAntall = nullptr;
    QToolButton *m_tbLagre = nullptr;
    QToolButton *m_tbAvbryt = nullptr;
    QToolButton *m_tbTilveksten = nullptr;
    QPushButton *m_btnKopierAlle = nullptr;
    QPushButton *m_btnKopierEn = nullptr;
};

} // namespace kav
