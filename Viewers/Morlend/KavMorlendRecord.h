#pragma once

// The main object viewer's record: one museum object through its storage
// revision (its latest "KLASSIFIKASJON" event), without a window. It holds
// the viewer's statements and datasets (all on one session, none committing
// on post), the write rules that send their edits to the museum package, the
// usage flags of the places and ethnic groups of use, the reference lookups
// and the material triples. The frame (TKAVMorlend) lays its controls over
// these datasets and keeps the actions and the storage tree; a test drives
// the record alone on a session of its own.
//
// The record is editable only for a user with the role
// "kavr_morlend_rediger" on a revision that is not closed; otherwise every
// dataset of the revision is read-only (the server refuses the package's
// writing routines to others anyway).

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "Viewers/Morlend/magasinhaandtering.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace kav {

class DataSet;
class DataSetField;
class IKavLookupDialog;
class TKavMuseumPackage;
class TStrekkoder;

class TKavMorlendRecord : public QObject
{
    Q_OBJECT

public:
    struct AttributeDataSet
    {
        DataSet *Data;
        QString AttributeName;
        // The name whose event holds the attribute when there is no revision.
        QString OtherEventName;
    };

    // The datasets and packages are the record's children, so that a walk
    // of its owner's session components (the frame's) reaches them.
    explicit TKavMorlendRecord(QObject *Parent = nullptr);
    ~TKavMorlendRecord() override;

    // The editing role the record asks the session for.
    static QString EditRole();
    // The attribute names a new revision copies, in the order they are copied.
    static QStringList RevisionAttributeNames();
    // The attribute names whose warehouse columns a save refreshes, in order.
    static QStringList WarehouseAttributeNames();
    // The statement a lookup dialog runs for a search text: the kind is the
    // attribute name ("gjenstandsterm", ..., "ocmkode"), "materiale" or
    // "person"; the trimmed text is bound and compared without regard to
    // case, "%" and "_" its wildcards, a backslash a plain character.
    static SqlStatement LookupStatement(const QString &Kind, const QString &SearchText);
    // What the user is told when a lookup or a material needs a revision.
    static QString NoRevisionText();

    // Puts the datasets and packages on the services' session, asks for the
    // editing role and opens the term dataset empty.
    void Bind(const IKavDBServicesPtr &Services);
    IKavDBServicesPtr Services() const { return m_services; }

    // --- loading ---------------------------------------------------------------
    // Opens every dataset on the object: on its current revision, which is
    // editable when the user may edit and it is not closed; else read-only on
    // the events that hold each attribute.
    void Load(qint64 ObjectId);
    // Closes every dataset: no object, read-only.
    void Clear();
    // What became of the object when a merge or split has ended it (the
    // server's own text, read with the object or asked again; empty: current).
    QString EndedText() const { return m_endedText; }
    bool IsEnded() const { return !m_endedText.isEmpty(); }
    // Asks the server again (after a merge or split elsewhere), and keeps
    // the answer.
    QString AskEnded();
    // The media group of the object's row in the same-number list (null: none).
    QVariant ThumbnailGroup() const { return m_thumbnailGroup; }
    // The photo groups linked to the object in the table TableId (the photo
    // frame's), counted with the same-number list; -1 when not known (no
    // table given, no number).
    void SetPhotoTable(int TableId);
    int PhotoGroupCount() const { return m_photoGroups; }

    // --- editing -----------------------------------------------------------------
    // Copies the object's attributes (and the comment) from its current
    // revision onto a new one, which is opened editable; stored only by a save.
    // The caller posts what is typed first (it belongs to the old revision).
    void NewRevision();
    // Between posting and committing: refreshes the warehouse columns of the
    // revision when the record wrote to it, and runs the deferred checks, so
    // that a refusal leaves the work pending instead of failing the commit.
    void BeforeCommit();
    // What the record wrote since the last save or discard.
    bool WritesPending() const { return m_writesPending; }
    void NoteWrite() { m_writesPending = true; }
    void ForgetWrites() { m_writesPending = false; }

    void SetReadOnly(bool ReadOnly);
    bool IsReadOnly() const { return m_readOnly; }
    // The object's current revision is closed (read as the object loaded).
    bool IsRevisionClosed() const { return m_revisionClosed; }
    bool CanEdit() const { return m_canEdit; }
    // The user may change the collection's photographs and their links.
    bool CanWriteCollection() const { return m_canWriteCollection; }
    qint64 RevisionHid() const { return m_revisionHid; }
    // The object loaded (0: none).
    qint64 ObjectId() const { return m_objectId; }
    // The object as read (its objectid row), else the one loaded.
    qint64 ShownObjectId() const;

    // The storage services on the record's session and package, made at
    // their first use (an editing user gets a person row then).
    Tmagasinhaandtering &EnsureStorage();
    TmagasinhaandteringPtr Storage() const { return m_storage; }
    TKavMuseumPackage *Package() const { return m_museumPackage; }
    TStrekkoder *Barcodes() const { return m_barcodes; }

    // --- usage flags ---------------------------------------------------------------
    // A flag ("feil", "strekkode") of a usage row was ticked or cleared:
    // stored at once as a relation, or refused and put back to "0" when the
    // row's other flag is set (usageFlagRefused). Runs through Guard.
    void UsageFlagChanged(DataSet *Memory, DataSetField *Field);
    // Runs the usage flags' work (the frame shows what it raises); by default
    // the work runs as it is.
    std::function<void(const std::function<void()> &)> Guard;

    // --- lookups and material triples ------------------------------------------------
    // The lookup button of an attribute grid: false (nothing done) when the
    // object has no revision; otherwise the dialog's choice is written.
    bool LookupButton(DataSet &Data, IKavLookupDialog &Dialog, const QString &ResultField);
    // A value typed into a lookup cell is looked up (one hit is taken at
    // once, else the dialog shows with the text); answers whether it is
    // accepted. The row is written by the lookup; a cancel leaves it.
    bool LookupTyped(DataSet &Data, const QString &Typed, IKavLookupDialog &Dialog,
                     const QString &ResultField);
    // Raises (with the user's text) when no triple can be added now: no
    // revision, or a closed one.
    void CheckMaterialsEditable();
    // Adds the chosen triples to the revision shown as one batch, and reads
    // the material rows again.
    void AddMaterialTriples(const QList<KavMaterialTriple> &Triples);

    // --- the datasets ----------------------------------------------------------------
    // Every dataset on the session, in the order they were made.
    QList<DataSet *> DataSets() const { return m_dataSets; }
    // The attribute datasets, in the order they are opened.
    QList<DataSet *> AttributeDataSets() const { return m_openOrder; }
    // The attribute dataset of an attribute name ("lengde", "ocmkode", ...).
    DataSet *Attribute(const QString &AttributeName) const;
    // The eleven measurements ("lengde" ... "stm"), in the order shown.
    QList<AttributeDataSet> Measures() const;
    DataSet *Term() const { return m_dsGjenstandsterm; }
    // The revision's material triples (written), and the same read-only.
    DataSet *Materials() const { return m_dsVisMateriale; }
    DataSet *MaterialRows() const { return m_dsMateriale; }
    DataSet *Numbers() const { return m_dsMnr; }
    DataSet *SameNumber() const { return m_dsAlleGjenstander; }
    DataSet *Object() const { return m_dsOid; }
    DataSet *Revision() const { return m_dsMagasinhendelse; }
    DataSet *Closed() const { return m_dsAvsluttet; }
    DataSet *Date() const { return m_dsDato; }
    DataSet *Reviser() const { return m_dsRevidertAv; }
    DataSet *Comment() const { return m_dsHendKommentar; }
    // The usage rows, copied into memory so their flags can be ticked
    // without touching the views; outside the session's datasets.
    DataSet *PlacesOfUse() const { return m_memBruksted; }
    DataSet *EthnicGroups() const { return m_memFolkegruppe; }

signals:
    // The datasets of the revision became read-only or editable.
    void readOnlyChanged(bool ReadOnly);
    // A usage flag was refused and put back; the text says why.
    void usageFlagRefused(const QString &Message);
    // A usage flag's change has been handled (stored, refused or failed).
    void usageFlagHandled();

private:
    DataSet *newDataSet(const QString &Name, const QString &Sql);
    DataSet *newAttributeDataSet(const QString &Name, const QString &Attribute, const QString &Sql);
    void buildDataSets();
    void bindDetailHooks();
    // Reads the revision's attributes of the plain shape in one statement;
    // false, having read nothing, where each must read on its own.
    bool openAttributesTogether(qint64 ObjectId, const QVariant &Hid);
    void openOnRevision(qint64 ObjectId);
    void openOnOtherEvents(qint64 ObjectId);
    void loadSameNumber(qint64 ObjectId);
    void loadUsage(qint64 ObjectId);
    QList<DataSet *> revisionDataSets() const;

    IKavDBServicesPtr m_services;
    TKavMuseumPackage *m_museumPackage = nullptr;
    TStrekkoder *m_barcodes = nullptr;
    TmagasinhaandteringPtr m_storage;

    QList<DataSet *> m_dataSets;
    QList<AttributeDataSet> m_attributeDataSets;
    // The attribute datasets in the order they are opened.
    QList<DataSet *> m_openOrder;
    DataSet *m_dsGjenstandsterm = nullptr; // "OracleDataSet"
    DataSet *m_dsVisMateriale = nullptr;
    DataSet *m_dsMateriale = nullptr;
    DataSet *m_dsMnr = nullptr;
    DataSet *m_dsAlleGjenstander = nullptr;
    DataSet *m_dsOid = nullptr;
    DataSet *m_dsMagasinhendelse = nullptr;
    DataSet *m_dsAvsluttet = nullptr;
    bool m_revisionClosed = false;
    DataSet *m_dsDato = nullptr;
    DataSet *m_dsRevidertAv = nullptr;
    DataSet *m_dsHendKommentar = nullptr;
    DataSet *m_dsBruksted = nullptr;
    DataSet *m_dsFolkegruppebruk = nullptr;
    DataSet *m_dsCopyField = nullptr;
    std::unique_ptr<QObject> m_memoryOwner;
    DataSet *m_memBruksted = nullptr;
    DataSet *m_memFolkegruppe = nullptr;

    qint64 m_objectId = 0;
    qint64 m_revisionHid = -1;
    QVariant m_thumbnailGroup;
    QString m_endedText;
    bool m_photoTableSet = false;
    int m_photoGroups = -1;
    bool m_canEdit = false;
    bool m_canWriteCollection = false;
    bool m_readOnly = true;
    // What the record wrote since the last save or discard.
    bool m_writesPending = false;
    // Set while a refused usage flag is put back.
    bool m_usageFlagReset = false;
};

} // namespace kav
