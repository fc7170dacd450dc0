#pragma once

// The storage services behind every change the main object viewer makes to
// the collection: which classification event (storage revision) is current
// for an object and how a new one is made; how attribute rows of the
// viewer's datasets are inserted, updated and deleted through the museum
// package, each followed by the warehouse refresh; how a lookup's choice is
// written into an attribute row; moves of objects and places; and the person
// row of the logged-on user.
//
// Everything runs in the caller's transaction and commits nothing, except
// EnsureUserIsPerson, which makes the person on a session of its own. Ids are
// the server's bigints. Statements bind their values. Messages go through the
// dialog presenter, lookups through IKavLookupDialog: no widgets here.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/DataSet/DataSet.h"

#include <QString>
#include <QVariantList>

#include <memory>

namespace kav {

class IKavLookupDialog;
class TKavMuseumPackage;
class TStrekkoder;

class Tmagasinhaandtering
{
public:
    // Both asserted. The package is the viewer's (not owned); the barcode
    // package is made here on the same session.
    static std::shared_ptr<Tmagasinhaandtering> Create(IKavDBServicesPtr DBServices,
                                                       TKavMuseumPackage *MuseumPackage);
    ~Tmagasinhaandtering();
    Tmagasinhaandtering(const Tmagasinhaandtering &) = delete;
    Tmagasinhaandtering &operator=(const Tmagasinhaandtering &) = delete;

    // --- events ------------------------------------------------------------
    // Looks the object's classification event up and makes it current; true
    // when it has one.
    bool HasClassification(qint64 ObjectId);
    qint64 GetCurrentHid() const { return m_currentHid; }
    // Makes a new classification event for the object and makes it current.
    qint64 NewClassification(qint64 ObjectId);
    // Whether the event is ended (avsluttet = '1').
    bool IsRevisionClosed(qint64 Hid);
    // The object's identifier-assignment event as text ("" when none).
    void FindIdentifierAssignment(const QString &ObjectId, QString &Hid);
    // The event that holds the object's attribute of that name (0 when none).
    qint64 FindEventOfAttribute(const QString &ObjectId, const QString &AttributeName);
    // Links the logged-on user's person to the current revision as "ble
    // klassifisert av" (the server picks the person).
    void AddClassifierToEvent();

    // --- attribute rows ----------------------------------------------------
    // A freshly appended row: objectid from the dataset's ID variable and the
    // attribute name.
    void InitNewAttributeRecord(DataSet &Rows, const QString &AttributeName);
    // The apply handler of every attribute dataset: inserts, updates and
    // deletes go to the museum package (and are then applied), each followed
    // by the classifier link. A new row's attributtid comes back in newKey,
    // so the dataset reads the row again by its key. The row is locked at the
    // edit through the package too (KavLockRevisionRow); the check and the
    // read again are left to the dataset.
    void ApplyAttributeRecord(DataSet &Rows, DataSet::ApplyEvent &Event);
    // The three steps of the apply handler. An insert always writes the row's
    // values, whatever state the dataset is in.
    void InsertAttribute(DataSet &Rows, const QString &AttributeName, const QString &Value,
                         QVariantList &NewKey);
    void UpdateAttribute(DataSet &Rows);
    void DeleteAttribute(DataSet &Rows, bool UseOldValue);
    qint64 LastAttributeId() const { return m_lastAttributeId; }

    // --- lookups -----------------------------------------------------------
    // The lookup button of an attribute: refused with a message on a closed
    // revision; otherwise the dialog searches "%" without auto-return (the
    // setting is put back afterwards) and a chosen row is written.
    void LookupButtonClick(DataSet &Rows, IKavLookupDialog &Dialog, const QString &ResultField);
    // A value typed into a lookup cell: an empty text leaves Accept alone;
    // otherwise the dialog searches the text (a single hit returns at once),
    // a cancel ends the edit silently (EKavAbort), and a chosen row is written
    // and accepted. The caller keeps its validate hook from running again
    // while the row is written.
    void LookupValidate(bool &Accept, const QString &TypedText, DataSet &Rows,
                        const QString &ResultField, IKavLookupDialog &Dialog);
    // Writes the dialog's chosen row into the dataset: the value of
    // ResultField into attributtverdi, posted; for the reviser row
    // ("dset_revidertav") the chosen person's objectid too, whose apply hook
    // links that person in the place of the former one, and the rows are read
    // again.
    void ApplyLookupResult(DataSet &Rows, IKavLookupDialog &Dialog, const QString &ResultField);

    // --- places and moves --------------------------------------------------
    // Moves an object (ItemIsPlace false) or a place onto the target place
    // (positive, asserted), unless it lies there already.
    void MoveToPlace(qint64 TargetPlaceId, qint64 ItemId, bool ItemIsPlace);
    void RemoveFromPlace(qint64 MoveHid, qint64 PlaceId);
    // The place a moving event put its item on; -1 when none.
    qint64 FindPlaceOfMoveEvent(qint64 MoveHid);
    // The person of that name; -1 when none.
    qint64 FindPersonByName(const QString &Name);

    // --- the user's person -------------------------------------------------
    // Makes sure a person row stands for the logged-on user (upper-case user
    // name in person.username). A new one is named from the user register
    // (or by the user name when the register has none) and is made by the
    // package (a user makes only his own) and committed on a clone of the
    // services, so the viewer's pending work is neither committed nor seen.
    void EnsureUserIsPerson();

    TStrekkoder *Barcodes() const { return m_barcodes.get(); }
    IKavDBServicesPtr DBServices() const { return m_services; }

private:
    Tmagasinhaandtering(IKavDBServicesPtr DBServices, TKavMuseumPackage *MuseumPackage);

    TKavMuseumPackage &package() const;
    qint64 variableId(DataSet &Rows, const QString &Name) const;

    IKavDBServicesPtr m_services;
    TKavMuseumPackage *m_package;
    std::unique_ptr<TStrekkoder> m_barcodes;
    qint64 m_currentHid = 0;
    qint64 m_lastAttributeId = 0;
};

using TmagasinhaandteringPtr = std::shared_ptr<Tmagasinhaandtering>;

// The message of a server application error (ORA-20004, ORA-20005) cut after
// its first sentence; a message without a full stop stays whole. Other
// messages are answered unchanged.
QString KavApplicationErrorText(const QString &Message);

} // namespace kav
