#pragma once

// The data of the photo-card viewer, without its window: one card (FOTO_KORT)
// of the session's schema with its latest classification, the
// classification's persons, genres, themes and places, the card's
// original-source link, and the short lists the viewer chooses from (person
// roles, genres, themes, users). It holds the statements, the datasets and
// their set-up, the write rules of the link tables, and the card package's
// calls.
//
// Nothing here commits: "Lagre", the save question and "Slett Kort" of the
// window decide, so no dataset commits on post. Every dataset is the record's
// child; the window binds its controls to them, and the database services'
// pending-edit walks over the window reach them through the record.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/KavExceptions.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace kav {

class DataSet;
class TFotoKortPakke;

// A card row without an id.
class EKavNoCurrentRecordError : public EKavError
{
public:
    using EKavError::EKavError;
};

class KavPhotoCardRecord : public QObject
{
    Q_OBJECT

public:
    explicit KavPhotoCardRecord(QObject *Owner = nullptr);
    ~KavPhotoCardRecord() override;

    // The services (their session has the card's schema first on its path)
    // and the id of the card table, which the original-source link names.
    void Init(IKavDBServicesPtr DBServices, int TableId);

    // Reads the card of that id ("" or "0": none) with its original-source
    // link and, the first time, its classification and the users; an id that
    // is no integer is refused before any dataset is touched.
    void OpenCard(const QString &ObjectID);
    // The group whose stamp stands for the card: the card's own, else its
    // first original-source link's; 0 for none.
    qlonglong ThumbnailGroup() const;
    // The photo groups linked to the card, as its original-source links were
    // read with it; -1 before the first card.
    int PhotoGroupCount() const;
    // Opens, the first time, the short lists and the classification's links
    // (they follow the classification after).
    void OpenLists();

    bool ShowsCard() const;
    // 0 when the card dataset is closed; raises EKavNoCurrentRecordError when
    // its row has no id.
    qlonglong CurrentCardId() const;
    // The classification shown (null when the card has none).
    QVariant KlassifikasjonsId() const;

    // The card package: a new empty card (its id, uncommitted) and a card
    // removed with what hangs on it.
    qlonglong NewCard();
    void DeleteCard(qlonglong CardId);

    // "Registrert" checked: the card dated today when it has no date.
    void DateRegistration();

    // A person of the name in the card's schema; its id (uncommitted).
    qlonglong NewPerson(const QString &Name);
    // The current person row takes the person: put into edit when browsing,
    // appended when there is none.
    void SetPerson(const QVariant &PersonId, const QString &Name);
    // Links the places to the classification shown, then reads its places
    // again; a place it has already is refused ("Er registrert fra før.").
    void LinkPlaces(const QStringList &PlaceIds);
    // The theme becomes a theme of the classification (posted). A theme it
    // has already is refused, and the row stays to be mended.
    void AddTheme(qlonglong ThemeId);
    // Runs Paste, which writes into the card, the classification and new
    // rows of its links; links the classification has already are left as
    // they are, and the links are read again (after a refusal too).
    void PasteLinks(const std::function<void()> &Paste);

    // The datasets.
    DataSet *Kort() const { return m_kort; }
    DataSet *Klassifikasjon() const { return m_klassifikasjon; }
    DataSet *OriginalKilde() const { return m_originalKilde; }
    DataSet *Personer() const { return m_personer; }
    DataSet *Sjangre() const { return m_sjangre; }
    DataSet *Temaer() const { return m_temaer; }
    DataSet *Steder() const { return m_steder; }
    // The lists chosen from: person roles, genres, every theme, the users.
    DataSet *PersonRolle() const { return m_personRolle; }
    DataSet *Sjanger() const { return m_sjanger; }
    DataSet *Tema() const { return m_tema; }
    DataSet *Brukere() const { return m_bruker; }
    // The classification's links, in the order the copy set-up takes them.
    QList<DataSet *> Links() const { return {m_sjangre, m_steder, m_temaer, m_personer}; }

private:
    DataSet *makeDataSet(const char *Name, const QString &Sql);
    DataSet *makeLink(const char *Name, const QString &Sql, const QString &Table,
                      const QStringList &Columns);
    TFotoKortPakke &pakke();

    IKavDBServicesPtr m_dbServices;
    std::unique_ptr<TFotoKortPakke> m_pakke;
    // A paste is writing: links the classification has are left alone.
    bool m_pasting = false;

    DataSet *m_kort = nullptr;
    DataSet *m_klassifikasjon = nullptr;
    DataSet *m_personRolle = nullptr;
    DataSet *m_sjanger = nullptr;
    DataSet *m_tema = nullptr;
    DataSet *m_personer = nullptr;
    DataSet *m_sjangre = nullptr;
    DataSet *m_temaer = nullptr;
    DataSet *m_steder = nullptr;
    DataSet *m_originalKilde = nullptr;
    DataSet *m_bruker = nullptr;
};

} // namespace kav
