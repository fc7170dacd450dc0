/*
 * Provides the widget side of saved lists: two cursor images drawn in code, the drag objects that
 * gather dragged members by table, and the properties dialog. KavInstallDBListUi ties these
 * together at start-up: it registers the add and move cursors built from KavDBListCursorImage and
 * hands runPropertiesDialog to KavSetDBListPropertiesDialog. runPropertiesDialog reads the choices
 * from the list's session, shows TKavDBListPropertiesDialog, and returns its Values only on OK.
 * The drag objects keep a table list and a parallel list of owned id lists that every method keeps
 * at equal length.
 */
#include "Lib/KAV_DBList/KAV_DBListUi.h"

#include "Lib/Foundation/KAV_Cursors.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kav {

namespace {

// The pointer's arrow with a sign beside its tail: a plus in a box for
// adding, two crossed arrows for moving.
QImage drawListCursor(bool move)
{
    // A 32 x 32 transparent image painted without antialiasing, so the one-pixel lines stay sharp
    // at cursor size.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    KavDrawPointerArrow(p);
    if (move) {
        // A four-way arrow.
        p.drawLine(20, 14, 20, 30);
        p.drawLine(12, 22, 28, 22);
        p.drawLine(20, 14, 17, 17);
        p.drawLine(20, 14, 23, 17);
        p.drawLine(20, 30, 17, 27);
        p.drawLine(20, 30, 23, 27);
        p.drawLine(12, 22, 15, 19);
        p.drawLine(12, 22, 15, 25);
        p.drawLine(28, 22, 25, 19);
        p.drawLine(28, 22, 25, 25);
    } else {
        // A 12 x 12 box with a plus centred on (20, 22).
        p.drawRect(14, 16, 12, 12);
        p.drawLine(17, 22, 23, 22);
        p.drawLine(20, 19, 20, 25);
    }
    // Painting is ended before the image is returned, so the painter no longer holds it.
    p.end();
    return image;
}

std::optional<TKavDBListProperties> runPropertiesDialog(TKavDBList &List)
{
    // The session is dereferenced unchecked, so the list needs one when its properties are shown.
    PgSession *session = List.GetSession();
    const TKavDBListChoices choices = KavDBListReadChoices(*session);
    // The active window may be null, in which case the dialog has no parent.
    QWidget *main = QApplication::activeWindow();
    TKavDBListPropertiesDialog dialog(List, choices, session->logon().user, main);
    // Cancel gives nullopt, so the caller can tell "no change" apart from a set of values.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Values();
}

} // namespace

QImage KavDBListCursorImage(const QString &Name)
{
    // The names are matched exactly, case included.
    if (Name == QLatin1String("ADDCURSOR"))
        return drawListCursor(false);
    if (Name == QLatin1String("MOVECURSOR"))
        return drawListCursor(true);
    throw EKavError(QStringLiteral("Fant ikke markørressursen %1").arg(Name));
}

void KavInstallDBListUi()
{
    // Both cursors take their hot spot at (0, 0), the image's top left corner.
    KavRegisterCursor(
        crKavDBListAdd,
        QCursor(QPixmap::fromImage(KavDBListCursorImage(QStringLiteral("ADDCURSOR"))), 0, 0));
    KavRegisterCursor(
        crKavDBListMove,
        QCursor(QPixmap::fromImage(KavDBListCursorImage(QStringLiteral("MOVECURSOR"))), 0, 0));
    KavSetDBListPropertiesDialog(runPropertiesDialog);
}

// ------------------------------------------------------------ drag objects

namespace {
// The placeholder stands for "several tables" or "none": a table outside any
// model, whose name is no table's.
TKavMetaData_Table *placeholderTable()
{
    // A function-local static built on the first call and shared by every drag object;
    // GetSourceTable returns its address whenever the count of carried tables is not exactly one.
    static TKavMetaData_Table placeholder(nullptr, QString());
    return &placeholder;
}
} // namespace

// The base class is given the placeholder, since no real table is carried yet.
TKavDBListObjectsDragObject::TKavDBListObjectsDragObject(QWidget *Control, int SourceListId)
    : TKavTableObjectsDragObject(Control, placeholderTable()), m_sourceListId(SourceListId)
{}

TKavDBListObjectsDragObject::~TKavDBListObjectsDragObject() = default;

QStringList *TKavDBListObjectsDragObject::GetObjectIDs()
{
    // The front of m_ids exists whenever m_tables has an entry, because every append to one is
    // paired with a push_back to the other.
    return m_tables.size() == 1 ? m_ids.front().get() : nullptr;
}

TKavMetaData_Table *TKavDBListObjectsDragObject::GetSourceTable() const
{
    return m_tables.size() == 1 ? m_tables.front() : placeholderTable();
}

void TKavDBListObjectsDragObject::SetSourceTable(TKavMetaData_Table *Table)
{
    // With no table yet, the table comes with an empty id list; otherwise only the pointer
    // changes, and the ids gathered so far now stand under the new table.
    if (m_tables.isEmpty()) {
        m_tables.append(Table);
        m_ids.push_back(std::make_unique<QStringList>());
    } else {
        m_tables[0] = Table;
    }
}

TKavMetaData_Table *TKavDBListObjectsDragObject::GetTable(int Index) const
{
    return Index >= 0 && Index < m_tables.size() ? m_tables.at(Index) : nullptr;
}

QStringList *TKavDBListObjectsDragObject::GetObjectIDsOfTable(int Index)
{
    // The same index is valid in m_ids because the two containers always have equal size.
    return Index >= 0 && Index < m_tables.size() ? m_ids.at(size_t(Index)).get() : nullptr;
}

void TKavDBListObjectsDragObject::AddObject(TKavMetaData_Table *Table, const QString &ID)
{
    KAV_ASSERT(Table, "TKavDBListObjectsDragObject.AddObject: Table");
    // A linear search by pointer, so a table carried twice keeps one entry. Example: AddObject(A,
    // "1"), AddObject(B, "2"), AddObject(A, "3") gives tables [A, B] with ids ["1", "3"] and
    // ["2"].
    int index = int(m_tables.indexOf(Table));
    if (index < 0) {
        m_tables.append(Table);
        m_ids.push_back(std::make_unique<QStringList>());
        index = int(m_tables.size()) - 1;
    }
    m_ids.at(size_t(index))->append(ID);
}

TKavDBListViewItemsDragObject::TKavDBListViewItemsDragObject(QWidget *Control, int SourceListId)
    : TKavDBListObjectsDragObject(Control, SourceListId)
{}

void TKavDBListViewItemsDragObject::AddItem(const QModelIndex &Item, TKavMetaData_Table *Table,
                                            qlonglong ObjectID)
{
    KAV_ASSERT(Item.isValid(), "TKavDBListViewItemsDragObject.AddItem: Item");
    KAV_ASSERT(Table, "TKavDBListViewItemsDragObject.AddItem: the item's table");
    // A persistent index follows its row when rows move and becomes invalid once the row is
    // removed, which GetItem passes on.
    m_items.append(QPersistentModelIndex(Item));
    // Items keep drag order, but ids are grouped by table, so item i need not be the i-th id of
    // any list.
    AddObject(Table, QString::number(ObjectID));
}

QModelIndex TKavDBListViewItemsDragObject::GetItem(int Index) const
{
    return Index >= 0 && Index < m_items.size() ? QModelIndex(m_items.at(Index)) : QModelIndex();
}

// ------------------------------------------------------- properties dialog

TKavDBListPropertiesDialog::TKavDBListPropertiesDialog(TKavDBList &List,
                                                       const TKavDBListChoices &Choices,
                                                       const QString &LoggedOnUser, QWidget *Parent)
    : QDialog(Parent), m_query(List.GetQuery()), m_comment(List.GetComment())
{
    setWindowTitle(QStringLiteral("Egenskaper"));
    auto *form = new QFormLayout(this);
    // writeable governs name, query and comment; ownership governs group and mode.
    const bool writeable = List.GetWriteable();
    // Ownership is checked case-insensitively by upper-casing both names.
    const bool owner = LoggedOnUser.toUpper() == List.GetOwner().toUpper();

    NameEdit = new QLineEdit(List.GetName(), this);
    NameEdit->setEnabled(writeable);
    form->addRow(QStringLiteral("Navn"), NameEdit);

    TypeEdit = new QLineEdit(QString::number(List.GetTableId()), this);
    TypeEdit->setReadOnly(true);
    TypeEdit->setEnabled(false);
    form->addRow(QStringLiteral("Type"), TypeEdit);

    // Makes a combo box owned by the dialog, sets whether it is enabled and adds it as a labelled
    // row.
    const auto combo = [&](const QString &label, bool enabled) {
        auto *box = new QComboBox(this);
        box->setEnabled(enabled);
        form->addRow(label, box);
        return box;
    };
    OwnerBox = combo(QStringLiteral("Eier"), false);
    for (const TKavDBListUser &user : Choices.Users)
        OwnerBox->addItem(user.DisplayName, user.UserName);
    // An owner missing from the choices makes findData give -1, leaving no selection, which Values
    // reads as "no choice".
    OwnerBox->setCurrentIndex(OwnerBox->findData(List.GetOwner()));
    GroupBox = combo(QStringLiteral("Gruppe"), owner);
    for (const TKavDBListGroup &group : Choices.Groups)
        GroupBox->addItem(group.Name, group.GroupId);
    GroupBox->setCurrentIndex(GroupBox->findData(List.GetGroupId()));
    ModeBox = combo(QStringLiteral("Modus"), owner);
    for (const TKavDBListMode &mode : Choices.Modes)
        ModeBox->addItem(mode.Name, mode.Mode);
    ModeBox->setCurrentIndex(ModeBox->findData(List.GetMode()));

    // The kind follows the query; it is shown, not chosen.
    auto *kinds = new QGroupBox(QStringLiteral("Listetype"), this);
    auto *kindLayout = new QVBoxLayout(kinds);
    // The position in this list is compared with GetListKind, so kinds 0, 1 and 2 check a button
    // and any other kind checks none.
    const QStringList kindNames{QStringLiteral("Plukkliste"), QStringLiteral("Brukardefinert"),
                                QStringLiteral("Søkjeliste")};
    for (int i = 0; i < kindNames.size(); ++i) {
        auto *button = new QRadioButton(kindNames.at(i), kinds);
        button->setChecked(i == List.GetListKind());
        button->setEnabled(false);
        kindLayout->addWidget(button);
        KindButtons.append(button);
    }
    form->addRow(kinds);

    QueryEdit = new QPlainTextEdit(List.GetQuery(), this);
    QueryEdit->setEnabled(writeable);
    form->addRow(QStringLiteral("Spørring"), QueryEdit);
    CommentEdit = new QPlainTextEdit(List.GetComment(), this);
    CommentEdit->setEnabled(writeable);
    form->addRow(QStringLiteral("Merknad"), CommentEdit);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // The width is fixed at 400 and the height is taken from the layout's hint.
    resize(400, sizeHint().height());
}

TKavDBListProperties TKavDBListPropertiesDialog::Values() const
{
    TKavDBListProperties values;
    values.Name = NameEdit->text();
    // An edit shows line breaks as line feeds only: a text left untouched
    // is handed back as it was read, so a list whose query was stored with
    // other breaks is not written for nothing.
    values.Query = QueryEdit->document()->isModified() ? QueryEdit->toPlainText() : m_query;
    values.Comment = CommentEdit->document()->isModified() ? CommentEdit->toPlainText() : m_comment;
    // With no selection the field keeps the default of TKavDBListProperties.
    if (OwnerBox->currentIndex() >= 0)
        values.Owner = OwnerBox->currentData().toString();
    if (GroupBox->currentIndex() >= 0)
        values.GroupId = GroupBox->currentData().toInt();
    if (ModeBox->currentIndex() >= 0)
        values.Mode = ModeBox->currentData().toInt();
    return values;
}

} // namespace kav
