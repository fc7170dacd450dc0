#pragma once

// "Rediger Museumsnr": the selected objects, each with its new identifier
// assignment, and the museum numbers on it to edit, the old numbers beside
// them. Every change of a number row reaches the server at once through the
// dataset's apply hook (a changed number is a new appellation; the old one
// is only unlinked); "Lagre" completes each new event and brings the
// warehouse numbers up to date. The handler commits or rolls back.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QToolButton;

namespace kav {

class DataSet;
class DataSetNavigator;
class KavGrid;
class TKavMuseumPackage;

class TFrm_redigerMnr : public QDialog
{
    Q_OBJECT
public:
    // Services asserted; the three lists are ids.
    TFrm_redigerMnr(QWidget *Owner, const QStringList &OldEvents, const QStringList &NewEvents,
                    const QStringList &Ids, const IKavDBServicesPtr &Services);
    ~TFrm_redigerMnr() override;

    DataSet *Objekt() const { return m_objekt; }
    DataSet *Mnr() const { return m_mnr; }
    DataSet *GmlMnr() const { return m_gmlMnr; }
    DataSet *GjTerm() const { return m_gjterm; }
    QToolButton *TilvekstButton() const { return m_tbTilvekst; }

    // "Lagre": posts, completes every new event; a server error is shown
    // and the dialog stays open.
    void Lagre();
    void VisTilvekst();

private:
    void applyNumber(DataSet &Data, int Action, bool &Applied);
    void loadTerm();
    void updateButtons();

    IKavDBServicesPtr m_services;
    std::unique_ptr<TKavMuseumPackage> m_package;
    QStringList m_oldEvents;
    DataSet *m_objekt = nullptr;
    DataSet *m_mnr = nullptr;
    DataSet *m_gmlMnr = nullptr;
    DataSet *m_gjterm = nullptr;
    KavGrid *m_gridObjekt = nullptr;
    KavGrid *m_gridMnr = nullptr;
    KavGrid *m_gridGml = nullptr;
    KavGrid *m_gridTerm = nullptr;
    DataSetNavigator *m_navigator = nullptr;
    QToolButton *m_tbLagre = nullptr;
    QToolButton *m_tbAngre = nullptr;
    QToolButton *m_tbTilvekst = nullptr;
};

} // namespace kav
