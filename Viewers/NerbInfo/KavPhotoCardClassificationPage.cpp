/*
 * Builds the photo card's "Klassifikasjon" page on the viewer's KavPhotoCardRecord: description
 * memos and dating edits bound to the record's Klassifikasjon dataset, a persons grid, and tabs of
 * places, themes and genres, each a grid with a navigator on one of the record's datasets. Edits
 * flow from the bindings and grids into those datasets, while persons picked or made and themes
 * added go through the record's SetPerson, NewPerson and AddTheme. The constructor builds the
 * widgets first, and the build steps it calls last find them again by object name. Errors from
 * bindings and grids are shown in an error box, and EKavAbort is swallowed silently.
 */
#include "Viewers/NerbInfo/KavPhotoCardClassificationPage.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Media/KavPersonSearch.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"
#include "Viewers/NerbInfo/KavPhotoCardRecord.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace kav {

namespace {

// The error box of the page.
void showPageError(const EKavError &Error)
{
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Error.message()));
}

// Enter in a widget runs the action (the theme tree's Enter adds the theme).

class EnterKeyFilter : public QObject
{
public:
    // The Owner becomes the filter's Qt parent, so the filter installed at the theme tree is
    // deleted together with the tree.
    EnterKeyFilter(QObject *Owner, std::function<void()> Action)
        : QObject(Owner), m_action(std::move(Action))
    {}

protected:
    // Both Return and the keypad's Enter run the action and are consumed, so the watched widget
    // never sees them; every other event goes on to the base filter.
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(Event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_action();
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

// The form ends up as persons, Motivbeskrivelse, Annen beskrivelse, Datering (inserted later by
// buildDatering) and the detail tabs.
TKavPhotoCardClassificationPage::TKavPhotoCardClassificationPage(KavPhotoCardRecord *Record,
                                                                 QWidget *Parent)
    : QWidget(Parent), m_record(Record)
{
    setObjectName(QStringLiteral("tsKlassifikasjon"));
    auto *klassForm = new QFormLayout(this);
    // A field that cannot take what is typed (the card is locked by another
    // user, a value is refused) says so, and shows what it holds.
    const auto told = [this](FieldBinding *binding) {
        connect(binding, &FieldBinding::errorOccurred, this,
                [](const QString &Message) { showPageError(EKavError(Message)); });
    };
    // The "mem"/"lbl" + field object names are what ShowArtLayout, buildDatering and their height
    // limits look up, so they must stay as built here.
    const auto addMemo = [&](const QString &field, const QString &caption) {
        auto *memo = new QPlainTextEdit(this);
        memo->setObjectName(QStringLiteral("mem") + field);
        auto *label = new QLabel(caption, this);
        label->setObjectName(QStringLiteral("lbl") + field);
        klassForm->addRow(label, memo);
        told(new MemoBinding(m_record->Klassifikasjon(), field, memo));
    };
    addMemo(QStringLiteral("MOTIVBESKRIVELSE"), QStringLiteral("Motivbeskrivelse"));
    addMemo(QStringLiteral("ANNEN_INFORMASJON"), QStringLiteral("Annen beskrivelse"));
    // Navigator and editable grid share one dataset. Each pair in columns becomes a text column;
    // an empty list leaves the grid without columns for the caller to add its own, as for persons
    // and genres. The grid takes the spare height (stretch 1).
    const auto gridPage = [&](QWidget *parent, const char *gridName, DataSet *ds,
                              std::initializer_list<std::pair<const char *, const char *>> columns,
                              QList<DataSetNavigator::Button> buttons) {
        auto *page = new QWidget(parent);
        auto *layout = new QVBoxLayout(page);
        auto *navigator = new DataSetNavigator(page);
        navigator->setObjectName(QStringLiteral("nav") + QString::fromLatin1(gridName));
        navigator->setDataSet(ds);
        navigator->setVisibleButtons(buttons);
        layout->addWidget(navigator);
        auto *grid = new KavGrid(page);
        grid->setObjectName(QString::fromLatin1(gridName));
        grid->setDataSet(ds);
        grid->setEditable(true);
        for (const auto &[field, caption] : columns) {
            KavGridColumn *col = grid->addColumn(KavGridColumnKind::Text);
            col->setFieldName(QString::fromLatin1(field));
            col->setCaption(QString::fromUtf8(caption));
        }
        layout->addWidget(grid, 1);
        return page;
    };
    using Nav = DataSetNavigator;
    // Inserted at row 0, so the persons stand above the memos added before them; its columns come
    // from buildPersonSearch.
    QWidget *persons = gridPage(this, "grdPersoner", m_record->Personer(), {},
                                {Nav::Insert, Nav::Delete, Nav::Post, Nav::Cancel, Nav::Refresh});
    klassForm->insertRow(0, persons);
    buildPersonSearch(persons->findChild<KavGrid *>(QStringLiteral("grdPersoner")));
    m_details = new QTabWidget(this);
    m_details->setObjectName(QStringLiteral("pcDetaljer"));
    QWidget *places = gridPage(m_details, "grdSteder", m_record->Steder(),
                               {{"NASJON", "Nasjon"},
                                {"FYLKE", "Fylke"},
                                {"KOMMUNE", "Kommune"},
                                {"ADRESSE", "Adresse"},
                                {"LOKALITET", "Lokalitet"},
                                {"OMRAADE", "Område"}},
                               {Nav::Delete, Nav::Post, Nav::Cancel, Nav::Refresh});
    // "tsSted", "tsTema" and "tsSjanger" are the names ShowArtLayout and buildThemeTree find the
    // tabs by.
    places->setObjectName(QStringLiteral("tsSted"));
    m_addPlaces = new QPushButton(QStringLiteral("Legg til steder"), places);
    m_addPlaces->setObjectName(QStringLiteral("btnStedVelger"));
    places->layout()->addWidget(m_addPlaces);
    // The classification's note on its places, under the places.
    auto *placeNoteLabel = new QLabel(QStringLiteral("Stedkommentar"), places);
    placeNoteLabel->setObjectName(QStringLiteral("lblSTEDKOMMENTAR"));
    auto *placeNote = new QPlainTextEdit(places);
    placeNote->setObjectName(QStringLiteral("memSTEDKOMMENTAR"));
    // About four text lines high, so the places grid above keeps most of the tab.
    placeNote->setMaximumHeight(placeNote->fontMetrics().lineSpacing() * 4);
    placeNoteLabel->setBuddy(placeNote);
    places->layout()->addWidget(placeNoteLabel);
    places->layout()->addWidget(placeNote);
    told(new MemoBinding(m_record->Klassifikasjon(), QStringLiteral("STEDKOMMENTAR"), placeNote));
    m_details->addTab(places, QStringLiteral("Sted"));
    // Tema (the themes grid) is moved into a splitter beside the theme tree by buildThemeTree.
    QWidget *themes = gridPage(
        m_details, "grdTema", m_record->Temaer(), {{"TEMA", "Tema"}},
        {Nav::Prior, Nav::Next, Nav::Insert, Nav::Delete, Nav::Post, Nav::Cancel, Nav::Refresh});
    themes->setObjectName(QStringLiteral("tsTema"));
    m_details->addTab(themes, QStringLiteral("Tema"));
    QWidget *genres = gridPage(
        m_details, "grdSjanger", m_record->Sjangre(), {},
        {Nav::Prior, Nav::Next, Nav::Insert, Nav::Delete, Nav::Post, Nav::Cancel, Nav::Refresh});
    genres->setObjectName(QStringLiteral("tsSjanger"));
    // The genre is chosen by its name.
    KavGridColumn *genre = genres->findChild<KavGrid *>(QStringLiteral("grdSjanger"))
                               ->addColumn(KavGridColumnKind::Lookup);
    genre->setFieldName(QStringLiteral("SjangerNavn"));
    genre->setCaption(QStringLiteral("Sjangernavn"));
    genre->setReadOnly(false);
    m_details->addTab(genres, QStringLiteral("Sjanger"));
    klassForm->addRow(m_details);
    // These must run last and in this order: each looks up by name widgets made above, and
    // buildPersonNameEditing needs the NAVN column from buildPersonSearch.
    buildThemeTree();
    buildDatering();
    buildPersonNameEditing();
}

// Meant to run after construction: it needs grpDatering from buildDatering. Of the detail tabs
// only "Sted" is left visible.
void TKavPhotoCardClassificationPage::ShowArtLayout()
{
    findChild<QLabel *>(QStringLiteral("lblANNEN_INFORMASJON"))->hide();
    findChild<QPlainTextEdit *>(QStringLiteral("memANNEN_INFORMASJON"))->hide();
    findChild<QWidget *>(QStringLiteral("grpDatering"))->hide();
    for (const char *tab : {"tsTema", "tsSjanger"})
        m_details->setTabVisible(m_details->indexOf(findChild<QWidget *>(QString::fromLatin1(tab))),
                                 false);
}

void TKavPhotoCardClassificationPage::buildPersonSearch(KavGrid *Grid)
{
    // The person is chosen through the search behind the name cell's button
    // or with a name typed into the cell (the name is PERSON's, shown, not
    // written).
    KavGridColumn *name = Grid->addColumn(KavGridColumnKind::Button);
    name->setFieldName(QStringLiteral("NAVN"));
    name->setCaption(QStringLiteral("Navn"));
    name->setReadOnly(false);
    // The role is chosen by its name.
    KavGridColumn *role = Grid->addColumn(KavGridColumnKind::Lookup);
    role->setFieldName(QStringLiteral("RolleNavn"));
    role->setCaption(QStringLiteral("Rolle"));
    role->setReadOnly(false);
    connect(Grid, &KavGrid::buttonClicked, this, [this, name](int Row, KavGridColumn *Column) {
        if (Column != name)
            return;
        try {
            // The person goes into the row whose button was pressed.
            DataSet *persons = m_record->Personer();
            // A negative row leaves the current row as it is; otherwise the dataset moves to the
            // clicked row before the search, so the pick lands in that row.
            if (Row >= 0 && Row != persons->currentRow())
                persons->moveTo(Row);
            // The search starts from the row's current name, or from empty text when the persons
            // dataset is closed or has no rows.
            const DataSetField *current = persons->isActive() && !persons->isEmpty()
                                              ? persons->findField(QStringLiteral("NAVN"))
                                              : nullptr;
            ChoosePerson(current ? current->asString() : QString());
        } catch (const EKavAbort &) {
        } catch (const EKavError &e) {
            ensureDialogPresenter();
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        }
    });

    // One dialog is configured here and reused by every ChoosePerson; on reopening it is placed
    // relative to where it last stood.
    m_personSearch = new TKavSessionSearchDialog(this);
    m_personSearch->setObjectName(QStringLiteral("VerkPersonSearchDialog"));
    m_personSearch->SetCaption(QStringLiteral("Legg til person tilknyttet kortet"));
    m_personSearch->SetKeyField(QStringLiteral("PERSON_ID"));
    m_personSearch->SetHiddenFields({QStringLiteral("PERSON_ID")});
    m_personSearch->SetHeaders({{QStringLiteral("NAVN"), QStringLiteral("Navn")},
                                {QStringLiteral("ADRESSE"), QStringLiteral("Adresse")}});
    m_personSearch->SetSearchTextLabel(QStringLiteral("Søke&tekst"));
    m_personSearch->SetAutoSearch(true);
    m_personSearch->SetAutoReturn(false);
    m_personSearch->SetMultiSelect(false);
    m_personSearch->SetPosition(TKavSearchDialogPosition::dpOwnerFormCenter);
    m_personSearch->SetReopenPosition(TKavSearchDialogReopenPosition::roRelativeLastPosition);
    // The typed text is bound, never written into the statement.
    // The card's schema has its own persons, not the media store's museums.
    m_personSearch->OnQueryRequest = [](QString &SearchString, SqlStatement &Query) {
        Query = KavPersonSearchStatement(SearchString, QStringLiteral("person"), std::nullopt)
                    .setOrigin(QStringLiteral("KAVV_NerbInfo_FotoKort.VerkPersonSearchDialog"));
    };
    // The extra "Ny Person" button closes the dialog with a cancel result unless the handler below
    // keeps it open.
    TKavSearchDialogCustomButton *newPerson = m_personSearch->CustomButtons()->Add();
    newPerson->SetCaption(QStringLiteral("Ny Person"));
    newPerson->SetButtonName(QStringLiteral("NyPerson"));
    newPerson->SetModalResult(KavMrCancel);
    m_personSearch->OnCustomButtonClick = [this, newPerson](TKavSearchDialog *,
                                                            TKavSearchDialogCustomButton *Button,
                                                            TKavSearchDialogAction &Action) {
        if (Button != newPerson)
            return;
        // The name prompt starts from the text already typed in the search.
        QString text = m_personSearch->SearchText();
        if (!KavInputQuery(QStringLiteral("Legge til ny person i referansetabellen"),
                           QStringLiteral("Navn"), text)) {
            Action = TKavSearchDialogAction::daNone; // the dialog stays open
            return;
        }
        // The new person is made in the record and set into the current row right here, because
        // the dialog then closes as cancelled rather than with a picked row.
        const qlonglong id = NyPerson(text);
        SetPerson(id, text);
        Action = TKavSearchDialogAction::daCancel; // closed without a further pick
    };
}

// When Execute returns false nothing is set; otherwise the chosen row's PERSON_ID and NAVN go to
// the record's current persons row.
void TKavPhotoCardClassificationPage::ChoosePerson(const QString &SearchText)
{
    m_personSearch->SetSearchText(SearchText);
    if (!m_personSearch->Execute())
        return;
    SetPerson(m_personSearch->GetFieldValue(QStringLiteral("PERSON_ID")),
              m_personSearch->GetFieldValue(QStringLiteral("NAVN")).toString());
}

qlonglong TKavPhotoCardClassificationPage::NyPerson(const QString &Name)
{
    // The wait indication is held for as long as the record takes to make the person.
    const TKavWait wait = TKavWaitManager::CreateWait();
    return m_record->NewPerson(Name);
}

void TKavPhotoCardClassificationPage::SetPerson(const QVariant &PersonId, const QString &Name)
{
    m_record->SetPerson(PersonId, Name);
}

// --- the theme tree ------------------------------------------------------

void TKavPhotoCardClassificationPage::buildThemeTree()
{
    // "Tema": every theme in a tree to the left, the classification's themes
    // to the right, and "Legg til tema" under the tree.
    auto *page = findChild<QWidget *>(QStringLiteral("tsTema"));
    // The grid leaves the page's layout and becomes the splitter's right side, with the tree, its
    // label and the add button on the left.
    auto *grid = page->findChild<KavGrid *>(QStringLiteral("grdTema"));
    page->layout()->removeWidget(grid);
    auto *split = new QSplitter(page);
    split->setObjectName(QStringLiteral("splTema"));
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("Tilgjengelige temaer"), left);
    label->setObjectName(QStringLiteral("lblTilgjengeligeTemaer"));
    leftLayout->addWidget(label);
    m_temaTre = new QTreeWidget(left);
    m_temaTre->setObjectName(QStringLiteral("tvTema"));
    m_temaTre->setHeaderHidden(true);
    m_temaTre->setEditTriggers(QAbstractItemView::NoEditTriggers);
    label->setBuddy(m_temaTre);
    leftLayout->addWidget(m_temaTre, 1);
    auto *add = new QPushButton(QStringLiteral("Legg til tema"), left);
    add->setObjectName(QStringLiteral("btnLeggTilTema"));
    leftLayout->addWidget(add);
    split->addWidget(left);
    split->addWidget(grid);
    // The cast holds because gridPage gave every page a QVBoxLayout.
    static_cast<QBoxLayout *>(page->layout())->addWidget(split, 1);

    // Shared by the button and the tree's Enter key, so both add the focused theme and report
    // errors the same way.
    const auto addFocused = [this] {
        try {
            LeggTilTema();
        } catch (const EKavAbort &) {
        } catch (const EKavError &e) {
            showPageError(e);
        }
    };
    connect(add, &QPushButton::clicked, this, addFocused);
    m_temaTre->installEventFilter(new EnterKeyFilter(m_temaTre, addFocused));
    // The tree is read from the themes whenever they are read.
    connect(m_record->Tema(), &DataSet::dataReset, this, [this] { fillThemeTree(); });
}

void TKavPhotoCardClassificationPage::fillThemeTree()
{
    // The tree is emptied first even when Tema is closed, so no stale themes stay.
    m_temaTre->clear();
    DataSet *tema = m_record->Tema();
    if (!tema->isActive())
        return;
    // All rows are fetched, otherwise themes past the first fetched batch would be missing from
    // the tree.
    if (tema->canFetchMore())
        tema->fetchAll();
    struct Theme
    {
        qlonglong id;
        QVariant super;
        QString name;
    };
    const int idField = tema->fieldByName(QStringLiteral("TEMA_ID"))->index();
    const int superField = tema->fieldByName(QStringLiteral("TEMA_ID_SUPER"))->index();
    const int nameField = tema->fieldByName(QStringLiteral("TEMA"))->index();
    QList<Theme> themes;
    QHash<qlonglong, qlonglong> superOf;
    // Only themes with a non-null TEMA_ID_SUPER get an entry in superOf, so reachesTop stops at a
    // theme with no super.
    for (int row = 0; row < tema->rowCount(); ++row) {
        const Theme theme{tema->valueAt(row, idField).toLongLong(), tema->valueAt(row, superField),
                          tema->valueAt(row, nameField).toString()};
        themes.append(theme);
        if (!theme.super.isNull())
            superOf.insert(theme.id, theme.super.toLongLong());
    }
    // Sorted by locale-aware name before being added, so siblings appear in name order at every
    // level; equal names keep their read order.
    std::stable_sort(themes.begin(), themes.end(), [](const Theme &a, const Theme &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    QHash<qlonglong, QTreeWidgetItem *> items;
    for (const Theme &theme : themes) {
        auto *item = new QTreeWidgetItem(QStringList{theme.name});
        item->setData(0, Qt::UserRole, theme.id);
        items.insert(theme.id, item);
    }
    // A theme goes under its super theme; one whose chain of super themes
    // ends nowhere or goes round stands at the top rather than vanish.
    const auto reachesTop = [&](qlonglong id) {
        QSet<qlonglong> seen{id};
        for (auto it = superOf.constFind(id); it != superOf.constEnd();
             it = superOf.constFind(*it)) {
            if (!items.contains(*it) || seen.contains(*it))
                return false;
            seen.insert(*it);
        }
        return true;
    };
    for (const Theme &theme : themes) {
        QTreeWidgetItem *item = items.value(theme.id);
        if (!theme.super.isNull() && reachesTop(theme.id))
            items.value(theme.super.toLongLong())->addChild(item);
        else
            m_temaTre->addTopLevelItem(item);
    }
    // The tree is fully expanded so every theme is visible without opening branches.
    m_temaTre->expandAll();
}

// With no current item nothing is added; otherwise the theme id stored under Qt::UserRole by
// fillThemeTree is passed to AddTheme.
void TKavPhotoCardClassificationPage::LeggTilTema()
{
    QTreeWidgetItem *item = m_temaTre->currentItem();
    if (!item)
        return; // no theme focused
    const qlonglong id = item->data(0, Qt::UserRole).toLongLong();
    m_record->AddTheme(id);
}

// --- "Datering" ----------------------------------------------------------

void TKavPhotoCardClassificationPage::buildDatering()
{
    // When the picture was taken, as far as it is known: a date, or a span
    // given as text, with comments. All of the classification, on one line.
    auto *memo = findChild<QPlainTextEdit *>(QStringLiteral("memANNEN_INFORMASJON"));
    // The memo was made with the page as parent, so this is the page's own QFormLayout
    // (klassForm).
    QWidget *page = memo->parentWidget();
    auto *form = static_cast<QFormLayout *>(page->layout());
    auto *group = new QGroupBox(QStringLiteral("Datering"), page);
    group->setObjectName(QStringLiteral("grpDatering"));
    auto *row = new QHBoxLayout(group);
    QList<FieldBinding *> bindings;
    const auto addEdit = [&](const QString &field, const QString &caption, int stretch) {
        auto *edit = new QLineEdit(group);
        edit->setObjectName(QStringLiteral("edt") + field);
        auto *label = new QLabel(caption, group);
        label->setObjectName(QStringLiteral("lbl") + field);
        label->setBuddy(edit);
        row->addWidget(label);
        row->addWidget(edit, stretch);
        // The bindings are collected so their errors can be connected after all four edits are
        // built.
        bindings << new LineEditBinding(m_record->Klassifikasjon(), field, edit);
    };
    addEdit(QStringLiteral("DATERING_DATO"), QStringLiteral("Dato"), 1);
    addEdit(QStringLiteral("DATERING_FRA"), QStringLiteral("Fra"), 1);
    addEdit(QStringLiteral("DATERING_TIL"), QStringLiteral("Til"), 1);
    addEdit(QStringLiteral("DATERING_KOMM"), QStringLiteral("Kommentarer"), 3);
    // A date that is no date is said so; the text stays to be mended.
    for (FieldBinding *binding : bindings)
        connect(binding, &FieldBinding::errorOccurred, this,
                [](const QString &Message) { showPageError(EKavError(Message)); });
    // The group goes into the row right after Annen beskrivelse's memo, whose row
    // getWidgetPosition finds.
    int at = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(memo, &at, &role);
    form->insertRow(at + 1, group);
    // The descriptions keep to a few lines, so that the tabs of places,
    // themes and genres below have room on a screen of ordinary height.
    for (const char *name : {"memMOTIVBESKRIVELSE", "memANNEN_INFORMASJON"}) {
        auto *text = findChild<QPlainTextEdit *>(QString::fromLatin1(name));
        // Example: with a line spacing of 16 and a frame width of 1, the limit is 16*4 + 2 + 8 =
        // 74 pixels.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4 + 2 * text->frameWidth() + 8);
    }
}

// --- a name typed in the person grid -------------------------------------

void TKavPhotoCardClassificationPage::buildPersonNameEditing()
{
    // A name typed into a "Navn" cell is what the person search looks for,
    // as the cell's button does with the name there: the cell takes only the
    // person picked (with its id), never the typed text, and a cancelled
    // search leaves the row as it was.
    auto *grid = findChild<KavGrid *>(QStringLiteral("grdPersoner"));
    // The NAVN column is the button column added by buildPersonSearch.
    KavGridColumn *name = grid->columnByFieldName(QStringLiteral("NAVN"));
    name->setOnValidate([this](KavGridValidateEvent &Event) {
        // Marked handled, so the typed text is never written into the cell; it only feeds the
        // search for that row, and if the search is cancelled the row is left unchanged.
        Event.handled = true;
        if (Event.dataSetRow >= 0 && Event.dataSetRow != m_record->Personer()->currentRow())
            m_record->Personer()->moveTo(Event.dataSetRow);
        ChoosePerson(Event.value.toString());
    });
    connect(grid, &KavGrid::errorOccurred, this,
            [](const QString &Message) { showPageError(EKavError(Message)); });
}

} // namespace kav
