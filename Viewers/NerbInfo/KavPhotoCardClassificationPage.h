#pragma once

// The photo card's "Klassifikasjon" page: the classification's persons with
// their roles, its descriptions and dating, and below them its places (with
// the note on them), themes and genres, each control bound to the record's
// datasets.
//
// A person is chosen through the person search (the name cell's button or a
// name typed into the cell), where a new one can be made; a theme is added
// from the tree of every theme. The page holds no actions: "Legg til steder"
// is the frame's work, which it connects to the page's button.

#include <QVariant>
#include <QWidget>

class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace kav {

class KavGrid;
class KavPhotoCardRecord;
class TKavSearchDialog;

class TKavPhotoCardClassificationPage : public QWidget
{
    Q_OBJECT

public:
    explicit TKavPhotoCardClassificationPage(KavPhotoCardRecord *Record, QWidget *Parent = nullptr);

    // The art collection's card: no other description, no dating, no themes
    // and no genres.
    void ShowArtLayout();

    // Opens the person search with the text; a picked person goes into the
    // current person row.
    void ChoosePerson(const QString &SearchText = QString());
    // "Ny Person": a person of the name in the viewer's schema; its id.
    qlonglong NyPerson(const QString &Name);
    // The current person row takes the person: put into edit when browsing,
    // appended when there is none.
    void SetPerson(const QVariant &PersonId, const QString &Name);
    TKavSearchDialog *PersonSearchDialog() const { return m_personSearch; }

    // "Legg til tema" (and Enter in the theme tree): the focused theme of the
    // tree becomes a theme of the classification. A theme it has already is
    // said to be so, and the new row stays to be mended.
    void LeggTilTema();
    // "Tilgjengelige temaer": every theme, under the theme it belongs to.
    QTreeWidget *TemaTre() const { return m_temaTre; }

    // "Legg til steder" under the places: the frame connects it to its
    // LeggTilSteder.
    QPushButton *AddPlacesButton() const { return m_addPlaces; }

private:
    void buildPersonSearch(KavGrid *Grid);
    void buildThemeTree();
    void fillThemeTree();
    void buildDatering();
    void buildPersonNameEditing();

    KavPhotoCardRecord *m_record = nullptr;
    QTabWidget *m_details = nullptr;
    QPushButton *m_addPlaces = nullptr;
    TKavSearchDialog *m_personSearch = nullptr;
    QTreeWidget *m_temaTre = nullptr;
};

} // namespace kav
