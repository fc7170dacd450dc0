#pragma once

// The data of the media-group frame, without its window: the media groups
// of one row of a table (original-source mode) or one group by its id
// (single-group mode), and, following the current group, its copies and
// versions, the current recording and media object with their persons, and
// the analog-photo data; the person roles, the analog pick lists and the
// person universe the persons are searched in; the group actions' package
// calls.
//
// Every dataset is the record's child: the frame binds its grids and fields
// to them, and the database services' pending-edit walks over the frame
// reach them through the record. Nothing here commits: the frame (or the
// viewer embedding it) decides.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kav {

class DataSet;
class TKavMetaData_Table;
class TMediaFileUtilities;

class KavMediaGroupRecord : public QObject
{
    Q_OBJECT

public:
    explicit KavMediaGroupRecord(QObject *Owner = nullptr);
    ~KavMediaGroupRecord() override;

    // Once. Table required; it gives the table id of the original-source
    // links and the person universe.
    void Init(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table, bool OriginalKildeMode);
    bool IsInitialised() const { return m_dbServices != nullptr; }
    bool OriginalKildeMode() const { return m_originalKildeMode; }
    int TableId() const;

    // Reads the groups of the row (original-source mode) or the group
    // (single-group mode) of that id; an id that is no integer reads none.
    // The details are opened the first time and follow their master after.
    // A row's groups come a page at a time, unless the caller knows how many
    // there are (KnownGroups, -1: unknown) and they are no more than a page:
    // then they are read whole, one statement with no cursor and no read
    // transaction to end.
    // Details Later reads the groups only and leaves the details (and the
    // role list) closed until ReadDetails: a window shows its groups, and
    // asks for their stamps, before it waits for the current group's
    // copies, recording and persons.
    enum class Details { Now, Later };
    void Show(const QString &ObjectID, int KnownGroups = -1, Details When = Details::Now);
    // Whether Show left the details to be read.
    bool DetailsDue() const { return m_detailsDue; }
    // Sends the reads ReadDetails starts with (the role list and the current
    // group's three details) to the server now, without waiting for them:
    // for a window that paints its groups before it reads the details, so
    // that the server answers them meanwhile. Nothing when none are due or
    // they are sent already; ReadDetails sends them when this was not called.
    void SendDetailsAhead();
    // Opens the details Show left, each on its master's current row then;
    // nothing when none are due.
    void ReadDetails();

    // The edits of the record's datasets, on the record's session.
    bool HasChanges();
    void PostEdits();
    void CancelEdits();

    // The shown groups: the original-source rows or the single group (null
    // before Init).
    DataSet *Master() const { return m_master; }
    bool HasGroups() const;
    // The group the group actions work on: the current row's group in
    // original-source mode, 0 when there is none (always in single-group mode).
    qlonglong CurrentMediaGroup() const;
    // The media file of the current copy; raises "Ingen rad å vise." without
    // a copy, -1 when its row names none. Reads the details that are due first.
    qlonglong CurrentMediaFile();
    // False while the details are due.
    bool HasAnalogData() const;

    // The group actions on the row ObjectId of the record's table, through
    // the media-file package on the record's session.
    void SetDefaultGroup(qlonglong Group, qlonglong ObjectId);
    void UnlinkGroup(qlonglong Group, qlonglong ObjectId);
    void DeleteGroup(qlonglong Group, qlonglong ObjectId);
    TMediaFileUtilities &MediaFileUtilities();

    // The person universe of the record's table.
    int PersonUniverse();
    // The names of one pick list of the analog data, in order.
    enum class AnalogChoice { Basemateriale, Filmformat, Bildeform };
    QStringList AnalogChoices(AnalogChoice List);

    // The datasets.
    DataSet *OriginalKilde() const { return m_originalKilde; }
    DataSet *EnkeltGruppe() const { return m_enkeltGruppe; }
    DataSet *MediagruppeEnhet() const { return m_mediagruppeEnhet; }
    DataSet *MediagruppePerson() const { return m_mediagruppePerson; }
    // The copies and versions of the current group.
    DataSet *OpptakMediaobjekt() const { return m_opptakMediaobjekt; }
    DataSet *Opptak() const { return m_opptak; }
    DataSet *OpptakPerson() const { return m_opptakPerson; }
    DataSet *MediaObjekt() const { return m_mediaObjekt; }
    DataSet *MediaObjektPerson() const { return m_mediaObjektPerson; }
    DataSet *AnalogtFoto() const { return m_analogtFoto; }
    DataSet *PersonRolle() const { return m_personRolle; }

private:
    DataSet *makeDataSet(const QString &Name, const QString &Sql);

    IKavDBServicesPtr m_dbServices;
    TKavMetaData_Table *m_table = nullptr;
    bool m_originalKildeMode = true;
    bool m_detailsDue = false;
    bool m_detailsSent = false; // SendDetailsAhead's reads wait on the session
    std::unique_ptr<TMediaFileUtilities> m_mediaFileUtilities;

    DataSet *m_originalKilde = nullptr;
    DataSet *m_enkeltGruppe = nullptr;
    DataSet *m_master = nullptr;
    DataSet *m_mediagruppeEnhet = nullptr;
    DataSet *m_mediagruppePerson = nullptr;
    DataSet *m_opptakMediaobjekt = nullptr;
    DataSet *m_opptak = nullptr;
    DataSet *m_opptakPerson = nullptr;
    DataSet *m_mediaObjekt = nullptr;
    DataSet *m_mediaObjektPerson = nullptr;
    DataSet *m_analogtFoto = nullptr;
    DataSet *m_personRolle = nullptr;
};

} // namespace kav
