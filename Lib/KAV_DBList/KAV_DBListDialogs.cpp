/*
 * Open and save dialogs for saved lists, plus the object that stands for one list directory.
 * TKavDBListOpenDialog lets the user browse directories and pick a list. The path box holds the
 * chain from the root "Lister" (id 0) down to the current directory. The content view shows that
 * directory's sub-directories, then its lists filtered by the chosen kind. Each list row is a
 * TKavDBList loaded straight from the row and attached to its item through SetItem, so the item's
 * keeper keeps the list alive. Accept and reject both go through done and CanClose.
 * TKavDBListSaveDialog overrides the kinds and CanClose so it can pick an existing writeable list
 * or create one with liste_ny. TKavDBDirectory wraps one lister__katalog row and writes each
 * change through lister__pakke, commits it, and tells the directory listeners. The session and
 * meta controller must both be set, connected and active before Execute, SetDirId or FillContent
 * do anything.
 */
#include "Lib/KAV_DBList/KAV_DBListDialogs.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace kav {

namespace {

// The TKavDBDirectory of a directory's node.
constexpr int kDirectoryObjectRole = Qt::UserRole + 0x4b10;

// Process-wide last directory, shared by every open and save dialog; it starts at 0, the root
// "Lister", until RememberPlace stores another.
int &lastDirId()
{
    static int id = 0;
    return id;
}

// Process-wide last dialog geometry; it stays an empty QRect until a dialog closes, and Execute
// treats a rectangle with no width or height as none.
QRect &lastBounds()
{
    static QRect bounds;
    return bounds;
}

// Answers 0 when the column is absent or null, so a directory row without forelder_id reads as
// parent 0 and ends the path walk in SetDirId.
int intOf(const PgResult &rows, int row, const QString &column)
{
    const int col = rows.columnIndex(column);
    return col < 0 || rows.isNull(row, col) ? 0 : rows.value(row, col).toInt();
}

// Answers an empty text when the column is absent or null.
QString textOf(const PgResult &rows, int row, const QString &column)
{
    const int col = rows.columnIndex(column);
    return col < 0 || rows.isNull(row, col) ? QString() : rows.text(row, col);
}

// Answers false when the column is absent or null, so a row that brings no skrivbar shows as
// read-only.
bool boolOf(const PgResult &rows, int row, const QString &column)
{
    const int col = rows.columnIndex(column);
    return col >= 0 && !rows.isNull(row, col) && rows.value(row, col).toBool();
}

void showError(const QString &text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, text));
}

// Runs a slot's work; an error reaches the user, a silent abort nobody.
void guarded(const std::function<void()> &work)
{
    KavGuarded(work, [](const std::exception &e) { showError(KavReasonText(e)); });
}

// --- glyphs ---

const QColor kFolderFill(0xF2, 0xC9, 0x4C);
const QColor kFolderLine(0x9A, 0x73, 0x12);
const QColor kArrow(0x1E, 0x88, 0x3A);
const QColor kInk(0x30, 0x40, 0x60);

// A transparent glyph, always 16 high; the width is wider only for the path box, whose icons carry
// an indentation.
QPixmap emptyGlyph(int width = 16)
{
    QPixmap pixmap(width, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Draws inside r: a darker back shape with a tab along the top 4 pixels, then a lighter front. An
// open folder gets a slanted quadrilateral starting 7 pixels down; a closed one gets a rectangle
// starting 6 pixels down.
void drawFolder(QPainter &p, const QRectF &r, bool open)
{
    p.setPen(QPen(kFolderLine, 1));
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 2);
    back.lineTo(r.left() + r.width() * 0.4, r.top() + 2);
    back.lineTo(r.left() + r.width() * 0.5, r.top() + 4);
    back.lineTo(r.right(), r.top() + 4);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setBrush(kFolderFill.darker(110));
    p.drawPath(back);
    p.setBrush(kFolderFill);
    if (open) {
        QPolygonF front;
        front << QPointF(r.left() + 2, r.top() + 7) << QPointF(r.right() + 1, r.top() + 7)
              << QPointF(r.right() - 1, r.bottom()) << QPointF(r.left(), r.bottom());
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(r.left(), r.top() + 6, r.width(), r.height() - 6));
    }
}

// Four rows spaced 4 pixels apart, at y 2, 6, 10 and 14. The details glyph has one column: a
// square, then a 10-pixel line. The list glyph has two columns at x 1 and x 9, each a square and a
// 3-pixel line.
void drawRows(QPainter &p, bool details)
{
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row) {
        const int y = 2 + row * 4;
        if (details) {
            p.setBrush(kFolderFill);
            p.drawRect(1, y, 3, 3);
            p.setBrush(kInk);
            p.drawRect(5, y + 1, 10, 1);
        } else {
            for (int col = 0; col < 2; ++col) {
                const int x = 1 + col * 8;
                p.setBrush(kFolderFill);
                p.drawRect(x, y, 3, 3);
                p.setBrush(kInk);
                p.drawRect(x + 4, y + 1, 3, 1);
            }
        }
    }
}

// The folder glyph moved right by `indent` pixels on a glyph `width` wide:
// the path box's levels, all of one icon size.
QIcon indentedFolder(int indent, int width, bool open)
{
    QPixmap pixmap = emptyGlyph(width);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    // For example, level 2 of a three-level path has indent 16 on a 32-wide glyph, so its 14-wide
    // folder spans x 16.5 to 30.5.
    drawFolder(p, QRectF(indent + 0.5, 1.5, 14, 12), open);
    return QIcon(pixmap);
}

} // namespace

// --------------------------------------------------------------- process-wide

int KavDBListDialogLastDirId()
{
    return lastDirId();
}

// Any id is accepted; SetDirId copes with one that no longer exists by showing only "Lister".
void KavSetDBListDialogLastDirId(int DirId)
{
    lastDirId() = DirId;
}

QRect KavDBListDialogLastBounds()
{
    return lastBounds();
}

void KavSetDBListDialogLastBounds(const QRect &Bounds)
{
    lastBounds() = Bounds;
}

// ----------------------------------------------------------------- statements

QString KavDBListKindFilter(int Kind, const QList<int> &KnownTableIds)
{
    // Answers a fragment beginning with " and " for the end of a where clause. Known kinds with
    // ids {3,5} give " and (tabell_id in (3,5) or tabell_id is null or tabell_id = 0)"; with no
    // ids, only the lists without a table. Multiliste gives only the lists without a table. Kind
    // 12 gives " and tabell_id = 12". Any other kind of 0 or below adds no filter. Only decimal
    // ints are ever written into the text.
    const QString withoutTable = QStringLiteral("tabell_id is null or tabell_id = 0");
    if (Kind == kavListKindKnown) {
        if (KnownTableIds.isEmpty())
            return QStringLiteral(" and (") + withoutTable + QLatin1Char(')');
        QStringList ids;
        for (int id : KnownTableIds)
            ids.append(QString::number(id));
        return QStringLiteral(" and (tabell_id in (") + ids.join(QLatin1Char(',')) +
               QStringLiteral(") or ") + withoutTable + QLatin1Char(')');
    }
    if (Kind == kavListKindMulti)
        return QStringLiteral(" and (") + withoutTable + QLatin1Char(')');
    if (Kind > 0)
        return QStringLiteral(" and tabell_id = ") + QString::number(Kind);
    return QString();
}

SqlStatement KavDBListDialogDirectoriesStatement(int DirId)
{
    // The children of DirId. A row that is its own parent is left out, so it never shows inside
    // itself. Ordering by name, then id, keeps the order fixed when names repeat.
    SqlStatement sql(QStringLiteral("select katalog_id, namn, forelder_id, usr, gruppe_id, modus, "
                                    "katalogtype, ekspandert, ") +
                         KavDBListWriteableColumn() +
                         QStringLiteral(" from lister__katalog "
                                        "where forelder_id = :directory_id "
                                        "and katalog_id <> forelder_id order by namn, katalog_id"),
                     QStringLiteral("TKavDBListOpenDialog.FillContent"));
    sql.bind(QStringLiteral("directory_id"), DirId);
    return sql;
}

SqlStatement KavDBListDialogListsStatement(int DirId, int Kind, const QList<int> &KnownTableIds)
{
    // Rows that have a snarvegtype are left out. The kind filter is appended before the order by,
    // so it narrows this directory's lists.
    SqlStatement sql(QStringLiteral("select liste_id, katalog_id, namn, usr, gruppe_id, modus, "
                                    "tabell_id, sporring, kommentar, ") +
                         KavDBListWriteableColumn() +
                         QStringLiteral(" from lister__liste where katalog_id = :directory_id "
                                        "and snarvegtype is null") +
                         KavDBListKindFilter(Kind, KnownTableIds) +
                         QStringLiteral(" order by namn, liste_id"),
                     QStringLiteral("TKavDBListOpenDialog.FillContent"));
    sql.bind(QStringLiteral("directory_id"), DirId);
    return sql;
}

SqlStatement KavDBListDialogPathStepStatement(int DirId)
{
    // One step of the walk up: the directory's name and its parent. SetDirId runs it once per
    // level.
    SqlStatement sql(QStringLiteral("select namn, forelder_id from lister__katalog "
                                    "where katalog_id = :directory_id"),
                     QStringLiteral("TKavDBListOpenDialog.SetDirId"));
    sql.bind(QStringLiteral("directory_id"), DirId);
    return sql;
}

// --------------------------------------------------------------------- glyphs

QPixmap KavDBListDialogGlyph(const QString &Name)
{
    // The glyph name is matched in any case. An unknown name ends the painter and answers a null
    // pixmap, so a tool button with an unknown glyph shows no icon.
    const QString name = Name.toUpper();
    QPixmap pixmap = emptyGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (name == QStringLiteral("FOLDER") || name == QStringLiteral("FOLDEROPEN")) {
        drawFolder(p, QRectF(0.5, 1.5, 14, 12), name == QStringLiteral("FOLDEROPEN"));
    } else if (name == QStringLiteral("FOLDERUP")) {
        // Lowered and made shorter so the arrow drawn next has room above it.
        drawFolder(p, QRectF(0.5, 3.5, 14, 11), false);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(kArrow, 2));
        p.drawLine(QPointF(8, 12), QPointF(8, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(kArrow);
        p.drawPolygon(QPolygonF{QPointF(4, 5), QPointF(8, 0.5), QPointF(12, 5)});
    } else if (name == QStringLiteral("FOLDERNEW")) {
        // Made narrower so the star at the top right stands clear of it.
        drawFolder(p, QRectF(0.5, 3.5, 13, 11), false);
        p.setPen(QPen(kArrow, 1));
        p.drawLine(12, 0, 12, 6);
        p.drawLine(9, 3, 15, 3);
        p.drawLine(10, 1, 14, 5);
        p.drawLine(10, 5, 14, 1);
    } else if (name == QStringLiteral("LISTLIST")) {
        drawRows(p, false);
    } else if (name == QStringLiteral("LISTDETAILS")) {
        drawRows(p, true);
    } else {
        p.end();
        return QPixmap();
    }
    return pixmap;
}

// ------------------------------------------------------------------ directory

TKavDBDirectory::TKavDBDirectory(PgSession *Session, QStandardItem *ParentNode, int DirId)
    : m_session(Session), m_parentNode(ParentNode), m_dirId(DirId)
{
    // Here skrivbar comes from the package's katalog_skrivbar, since only one row is read.
    // Anything other than exactly one row, including none the user may read, raises EKavError.
    KAV_ASSERT(Session, "TKavDBDirectory: no session");
    SqlStatement sql(QStringLiteral("select katalog_id, namn, forelder_id, usr, gruppe_id, modus, "
                                    "katalogtype, ekspandert, "
                                    "lister__pakke.katalog_skrivbar(katalog_id) "
                                    "as skrivbar from lister__katalog "
                                    "where katalog_id = :katalog_id"),
                     QStringLiteral("TKavDBDirectory.Create"));
    sql.bind(QStringLiteral("katalog_id"), DirId);
    const PgResult rows = Session->execute(sql);
    if (rows.rowCount() != 1)
        throw EKavError(QStringLiteral("Fant ikke katalogen (katalog_id %1)").arg(DirId),
                        QStringLiteral("TKavDBDirectory.Create"));
    fillFrom(rows, 0);
    addNode();
}

// Built from row Row of a result that already holds these columns, such as FillContent's directory
// statement; the id comes from the row.
TKavDBDirectory::TKavDBDirectory(PgSession *Session, QStandardItem *ParentNode,
                                 const PgResult &Rows, int Row)
    : m_session(Session), m_parentNode(ParentNode)
{
    KAV_ASSERT(Session, "TKavDBDirectory: no session");
    fillFrom(Rows, Row);
    addNode();
}

// Clears the object role on the node, if it still exists, so that OfNode no longer answers this
// object once it is gone.
TKavDBDirectory::~TKavDBDirectory()
{
    if (QStandardItem *node = Node())
        node->setData(QVariant(), kDirectoryObjectRole);
}

// Found through the persistent index; nullptr when the model is gone or the row was removed, for
// example by SetParentId.
QStandardItem *TKavDBDirectory::Node() const
{
    return m_nodeModel && m_node.isValid() ? m_nodeModel->itemFromIndex(m_node) : nullptr;
}

void TKavDBDirectory::fillFrom(const PgResult &Rows, int Row)
{
    m_dirId = intOf(Rows, Row, QStringLiteral("katalog_id"));
    m_name = textOf(Rows, Row, QStringLiteral("namn"));
    m_parentId = intOf(Rows, Row, QStringLiteral("forelder_id"));
    m_owner = textOf(Rows, Row, QStringLiteral("usr"));
    m_groupId = intOf(Rows, Row, QStringLiteral("gruppe_id"));
    m_mode = intOf(Rows, Row, QStringLiteral("modus"));
    m_type = textOf(Rows, Row, QStringLiteral("katalogtype"));
    // Only the exact text "Y" counts as expanded; null or any other text reads as false.
    m_expanded = textOf(Rows, Row, QStringLiteral("ekspandert")) == QStringLiteral("Y");
    m_writeable = boolOf(Rows, Row, QStringLiteral("skrivbar"));
}

// With no parent node no node is made; FillContent relies on this and builds its own three-cell
// row. The node carries both the public directory id role and this object's address. The
// persistent index is kept only when the node actually landed in a model.
void TKavDBDirectory::addNode()
{
    if (!m_parentNode)
        return;
    auto *node = new QStandardItem(m_name);
    QIcon icon(KavDBListDialogGlyph(QStringLiteral("FOLDER")));
    icon.addPixmap(KavDBListDialogGlyph(QStringLiteral("FOLDEROPEN")), QIcon::Selected);
    node->setIcon(icon);
    node->setEditable(false);
    node->setData(m_dirId, KavDBListDirectoryIdRole);
    node->setData(QVariant::fromValue(reinterpret_cast<quintptr>(this)), kDirectoryObjectRole);
    m_parentNode->appendRow(node);
    m_nodeModel = node->model();
    if (m_nodeModel)
        m_node = QPersistentModelIndex(node->index());
}

// Reads back the address stored by addNode or FillContent; nullptr for no node, or when the role
// was cleared by the destructor.
TKavDBDirectory *TKavDBDirectory::OfNode(const QStandardItem *Node)
{
    if (!Node)
        return nullptr;
    const QVariant v = Node->data(kDirectoryObjectRole);
    return v.isValid() ? reinterpret_cast<TKavDBDirectory *>(v.value<quintptr>()) : nullptr;
}

// The server is called first. When it refuses, the exception passes on before the name, the node
// or any listener changes. The parent is told because its list of sub-directories shows the name.
void TKavDBDirectory::SetName(const QString &Value)
{
    if (Value == m_name)
        return;
    KavRunCommitted(*m_session, [&] {
        ServerCall call(QStringLiteral("lister__pakke"), QStringLiteral("katalog_namn"),
                        QStringLiteral("TKavDBDirectory.SetName"));
        call.arg(m_dirId).arg(Value);
        m_session->call(call);
    });
    m_name = Value;
    if (QStandardItem *node = Node())
        node->setText(Value);
    KavNotifyDBListDirectoryChanged(m_parentId);
}

// Owner, group and mode decide the rights, so for those the rights are read again inside the same
// committed work. When any step throws, m_writeable keeps its old value along with the field.
void TKavDBDirectory::write(const QString &Routine, const QVariant &Value, bool Reread)
{
    bool writeable = m_writeable;
    KavRunCommitted(*m_session, [&] {
        ServerCall call(QStringLiteral("lister__pakke"), Routine,
                        QStringLiteral("TKavDBDirectory.") + Routine);
        call.arg(m_dirId).arg(Value);
        m_session->call(call);
        if (Reread) {
            SqlStatement sql(QStringLiteral("select lister__pakke.katalog_skrivbar(:katalog_id)"),
                             QStringLiteral("TKavDBDirectory.") + Routine);
            sql.bind(QStringLiteral("katalog_id"), m_dirId);
            const PgResult rows = m_session->execute(sql);
            writeable = rows.rowCount() == 1 && !rows.isNull(0, 0) && rows.value(0, 0).toBool();
        }
    });
    m_writeable = writeable;
}

void TKavDBDirectory::SetOwner(const QString &Value)
{
    if (Value == m_owner)
        return;
    write(QStringLiteral("katalog_eigar"), Value, true);
    m_owner = Value;
    KavNotifyDBListDirectoryChanged(m_parentId);
}

void TKavDBDirectory::SetGroupId(int Value)
{
    if (Value == m_groupId)
        return;
    // Group 0 is sent as null.
    write(QStringLiteral("katalog_gruppe"), Value == 0 ? QVariant() : QVariant(Value), true);
    m_groupId = Value;
    KavNotifyDBListDirectoryChanged(m_parentId);
}

void TKavDBDirectory::SetProtMode(int Value)
{
    if (Value == m_mode)
        return;
    write(QStringLiteral("katalog_modus"), Value, true);
    m_mode = Value;
    KavNotifyDBListDirectoryChanged(m_parentId);
}

void TKavDBDirectory::SetDirType(const QString &Value)
{
    if (Value == m_type)
        return;
    // An empty type is sent as null, and the rights are not read again.
    write(QStringLiteral("katalog_type"), Value.isEmpty() ? QVariant() : QVariant(Value), false);
    m_type = Value;
    KavNotifyDBListDirectoryChanged(m_parentId);
}

void TKavDBDirectory::SetParentId(int Value)
{
    if (Value == m_parentId)
        return;
    write(QStringLiteral("katalog_forelder"), Value, false);
    const int oldParent = m_parentId;
    m_parentId = Value;
    // The node stood below the old parent's node, where the directory no
    // longer is.
    if (m_nodeModel && m_node.isValid()) {
        // The index is copied and the member cleared first, so Node() already answers nullptr
        // while the row is removed.
        const QPersistentModelIndex node = m_node;
        m_node = QPersistentModelIndex();
        m_nodeModel->removeRow(node.row(), node.parent());
    }
    // From here on the directory has no node; nothing in this class makes a new one after
    // construction.
    m_parentNode = nullptr;
    KavNotifyDBListDirectoryChanged(oldParent);
    KavNotifyDBListDirectoryChanged(Value);
}

// ---------------------------------------------------------------- open dialog

TKavDBListOpenDialog::TKavDBListOpenDialog(QWidget *Parent) : TKavDBListOpenDialog(Parent, false) {}

TKavDBListOpenDialog::TKavDBListOpenDialog(QWidget *Parent, bool SaveStyle) : QDialog(Parent)
{
    buildWindow(SaveStyle);
}

TKavDBListOpenDialog::~TKavDBListOpenDialog()
{
    // Removes the rows, the list keepers and the directory objects in the order clearContent
    // keeps, before the child model is destroyed with the dialog.
    clearContent();
}

void TKavDBListOpenDialog::buildWindow(bool saveStyle)
{
    setObjectName(saveStyle ? QStringLiteral("KavDBListSaveDialog")
                            : QStringLiteral("KavDBListOpenDialog"));
    setWindowFlag(Qt::Tool, true);
    setWindowTitle(saveStyle ? QStringLiteral("Lagre som") : QStringLiteral("Åpne"));
    setSizeGripEnabled(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    outer->addLayout(body, 1);

    auto *top = new QHBoxLayout;
    m_pathLabel =
        new QLabel(saveStyle ? QStringLiteral("Lagre &i:") : QStringLiteral("Se &i:"), this);
    m_pathBox = new QComboBox(this);
    m_pathBox->setObjectName(QStringLiteral("PathBox"));
    m_pathBox->setMinimumWidth(180);
    m_pathBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pathLabel->setBuddy(m_pathBox);
    top->addWidget(m_pathLabel);
    top->addWidget(m_pathBox, 1);

    auto toolButton = [this, top](const QString &glyph, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(glyph);
        button->setIcon(QIcon(KavDBListDialogGlyph(glyph)));
        button->setToolTip(tip);
        button->setAutoRaise(true);
        top->addWidget(button);
        return button;
    };
    m_upButton = toolButton(QStringLiteral("FOLDERUP"), QStringLiteral("Opp ett nivå"));
    m_newFolderButton = toolButton(QStringLiteral("FOLDERNEW"), QStringLiteral("Ny katalog"));
    // Directories are made in the explorer; the button keeps its place.
    m_newFolderButton->setEnabled(false);
    m_listStyleButton = toolButton(QStringLiteral("LISTLIST"), QStringLiteral("Liste"));
    m_detailStyleButton = toolButton(QStringLiteral("LISTDETAILS"), QStringLiteral("Detaljer"));
    m_listStyleButton->setCheckable(true);
    m_detailStyleButton->setCheckable(true);
    m_listStyleButton->setAutoExclusive(true);
    m_detailStyleButton->setAutoExclusive(true);
    // List style is the starting style; setDetailStyle(false) below makes the view match the
    // checked button.
    m_listStyleButton->setChecked(true);
    body->addLayout(top);

    // Three columns (name, type and comment); a list's item in column 0 fills the other two
    // through UpdateItem.
    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Navn"), QStringLiteral("Type"), QStringLiteral("Kommentar")});
    m_content = new QTreeView(this);
    m_content->setObjectName(QStringLiteral("Content"));
    m_content->setModel(m_model);
    m_content->setRootIsDecorated(false);
    m_content->setItemsExpandable(false);
    m_content->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_content->setSelectionMode(QAbstractItemView::SingleSelection);
    m_content->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_content->setUniformRowHeights(true);
    m_content->setIconSize(QSize(16, 16));
    m_content->header()->resizeSection(0, 200);
    m_content->header()->resizeSection(1, 120);
    body->addWidget(m_content, 1);

    auto *grid = new QGridLayout;
    auto *nameLabel = new QLabel(QStringLiteral("Liste&navn:"), this);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("NameEdit"));
    nameLabel->setBuddy(m_nameEdit);
    auto *kindLabel = new QLabel(QStringLiteral("Liste&type:"), this);
    m_kindBox = new QComboBox(this);
    m_kindBox->setObjectName(QStringLiteral("KindBox"));
    kindLabel->setBuddy(m_kindBox);
    m_okButton =
        new QPushButton(saveStyle ? QStringLiteral("&Lagre") : QStringLiteral("&Åpne"), this);
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("&Avbryt"), this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_nameEdit, 0, 1);
    grid->addWidget(m_okButton, 0, 2);
    grid->addWidget(kindLabel, 1, 0);
    grid->addWidget(m_kindBox, 1, 1);
    grid->addWidget(m_cancelButton, 1, 2);
    grid->setColumnStretch(1, 1);
    body->addLayout(grid);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    outer->addWidget(m_statusBar);

    setDetailStyle(false);

    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Every slot that reaches the database runs through guarded, so an error becomes a message
    // rather than escaping the event loop.
    connect(m_upButton, &QToolButton::clicked, this, [this] { guarded([this] { goUp(); }); });
    connect(m_listStyleButton, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            setDetailStyle(false);
    });
    connect(m_detailStyleButton, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            setDetailStyle(true);
    });
    // activated fires only on the user's choice, so the programmatic setCurrentIndex in SetDirId
    // does not reload the content twice.
    connect(m_pathBox, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { pathChosen(index); }); });
    // currentIndexChanged also fires while FillListKinds rebuilds the box; m_filling keeps those
    // changes from reloading the content.
    connect(m_kindBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            guarded([this] { FillContent(); });
    });
    connect(m_content->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { guarded([this] { itemSelected(); }); });
    connect(m_content, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        guarded([this, index] { itemDoubleClicked(index); });
    });

    resize(520, 360);
    setMinimumSize(sizeHint());
}

void TKavDBListOpenDialog::setDetailStyle(bool on)
{
    // List style hides the header and the type and comment columns, leaving only the names.
    m_content->setHeaderHidden(!on);
    m_content->setColumnHidden(1, !on);
    m_content->setColumnHidden(2, !on);
}

// Both setters reactivate, so setting the session and the meta controller in either order ends
// active once both are ready.
void TKavDBListOpenDialog::SetSession(PgSession *Value)
{
    m_session = Value;
    SetActive(Value != nullptr);
}

void TKavDBListOpenDialog::SetMetaController(TKAV_MetaController *Value)
{
    m_metaController = Value;
    SetActive(Value != nullptr);
}

// Always empties the path box and the content and starts inactive. The dialog becomes active only
// with a connected session and an active meta controller that has metadata; only then are the
// kinds refilled. Afterwards SetDirId must run before any content shows.
void TKavDBListOpenDialog::SetActive(bool Value)
{
    m_filling = true;
    m_pathBox->clear();
    m_filling = false;
    clearContent();
    m_active = false;
    if (Value && m_session && m_session->isConnected() && m_metaController &&
        m_metaController->Active() && m_metaController->MetaData()) {
        FillListKinds();
        m_active = true;
    }
}

void TKavDBListOpenDialog::AddKind(const QString &Text, int Number)
{
    m_kindBox->addItem(Text, Number);
}

// With no current entry the answer is "Alle lister".
int TKavDBListOpenDialog::SelectedKind() const
{
    const QVariant v = m_kindBox->currentData();
    return v.isValid() ? v.toInt() : kavListKindAll;
}

// The known table ids as comma-separated text, for example "3,5".
QString TKavDBListOpenDialog::KnownTableIds() const
{
    QStringList ids;
    for (int id : m_knownTableIds)
        ids.append(QString::number(id));
    return ids.join(QLatin1Char(','));
}

// Fixed entries first, then one entry per object table, named by its display name or else its
// name, whose data is the table id. These ids are the ones the "Kjente listetyper" filter uses.
// m_filling is set so the rebuild triggers no content load.
void TKavDBListOpenDialog::FillListKinds()
{
    m_filling = true;
    m_kindBox->clear();
    m_knownTableIds.clear();
    AddKind(QStringLiteral("Alle lister"), kavListKindAll);
    AddKind(QStringLiteral("Kjente listetyper"), kavListKindKnown);
    AddKind(QStringLiteral("-----------"), kavListKindSeparator);
    AddKind(QStringLiteral("Multiliste"), kavListKindMulti);
    const IKAVMetaDataPtr meta = m_metaController->MetaData();
    for (int i = 0; i < meta->GetTableCount(); ++i) {
        TKavMetaData_Table *table = meta->GetTable(i);
        if (!table || table->TableType() != TKavMetaData_Table::ttObjectTable)
            continue;
        AddKind(table->DisplayName().isEmpty() ? table->Name() : table->DisplayName(),
                table->TableID());
        m_knownTableIds.append(table->TableID());
    }
    m_kindBox->setCurrentIndex(0);
    m_filling = false;
}

// Ignored while inactive. For id 7 under 3 under the root, the path becomes Lister(0), 3, 7. The
// glyph width is 16 + 8 * 2 = 32, the folders are indented 0, 8 and 16, and only the last is drawn
// open. An id with no readable row leaves just "Lister", so the root's content shows while m_dirId
// still holds that id.
void TKavDBListOpenDialog::SetDirId(int Id)
{
    if (!m_active)
        return;
    m_dirId = Id;
    m_filling = true;
    m_pathBox->clear();
    m_filling = false;

    // Up to "Lister"; a directory met twice is a cycle in the rows, and the
    // walk ends there as it does at a directory it cannot read.
    QList<std::pair<QString, int>> path;
    QSet<int> seen;
    int id = Id;
    while (id != 0 && !seen.contains(id)) {
        seen.insert(id);
        const PgResult rows = m_session->execute(KavDBListDialogPathStepStatement(id));
        if (rows.rowCount() == 0)
            break;
        path.prepend({textOf(rows, 0, QStringLiteral("namn")), id});
        id = intOf(rows, 0, QStringLiteral("forelder_id"));
    }
    path.prepend({QStringLiteral("Lister"), 0});

    m_filling = true;
    const int width = 16 + 8 * (int(path.size()) - 1);
    m_pathBox->setIconSize(QSize(width, 16));
    for (int level = 0; level < path.size(); ++level)
        m_pathBox->addItem(indentedFolder(level * 8, width, level == path.size() - 1),
                           path[level].first, path[level].second);
    m_pathBox->setCurrentIndex(m_pathBox->count() - 1);
    m_filling = false;
    FillContent();
}

void TKavDBListOpenDialog::clearContent()
{
    // The rows go first: directory items name the directories. List items
    // hold the keepers of their lists; a list keeps its item as a persistent
    // index, which must not go while the model removes the rows, so the lists
    // are kept until the rows have gone.
    std::vector<TKavDBListKeeperPtr> keepers;
    // The copied keepers hold each list until removeRows has finished; clearing the vector
    // afterwards lets them go.
    keepers.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (TKavDBListKeeperPtr keeper = KavDBListKeeperOf(m_model->item(row)))
            keepers.push_back(std::move(keeper));
    m_model->removeRows(0, m_model->rowCount());
    keepers.clear();
    // Only after the rows are gone: directory items hold the raw addresses of these objects.
    m_directories.clear();
}

// The directory shown is the path box's current entry, not m_dirId. A failed directory query shows
// its error and still loads the lists. A failed list query shows its error and leaves only the
// directories. Other exceptions pass on to the caller.
void TKavDBListOpenDialog::FillContent()
{
    clearContent();
    if (!m_active || m_pathBox->count() == 0)
        return;
    const int directory = m_pathBox->currentData().toInt();

    QList<QList<QStandardItem *>> directoryRows;
    QIcon folder(KavDBListDialogGlyph(QStringLiteral("FOLDER")));
    folder.addPixmap(KavDBListDialogGlyph(QStringLiteral("FOLDEROPEN")), QIcon::Selected);
    try {
        const PgResult rows = m_session->execute(KavDBListDialogDirectoriesStatement(directory));
        for (int i = 0; i < rows.rowCount(); ++i) {
            // Made with no parent node, so the object makes no node of its own; the row built
            // below carries its address instead.
            auto dir = std::make_unique<TKavDBDirectory>(m_session, nullptr, rows, i);
            auto *item = new QStandardItem(folder, dir->Name());
            item->setData(dir->DirId(), KavDBListDirectoryIdRole);
            item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(dir.get())),
                          kDirectoryObjectRole);
            directoryRows.append({item, new QStandardItem, new QStandardItem});
            m_directories.push_back(std::move(dir));
        }
    } catch (const DatabaseError &e) {
        showError(e.message());
    }

    std::optional<PgResult> lists;
    try {
        lists = m_session->execute(
            KavDBListDialogListsStatement(directory, SelectedKind(), m_knownTableIds));
    } catch (const DatabaseError &e) {
        showError(e.message());
    }

    // All rows go in at once; then each list fills its own row.
    const int listCount = lists ? lists->rowCount() : 0;
    for (QList<QStandardItem *> &row : directoryRows)
        for (QStandardItem *cell : row)
            cell->setEditable(false);
    QStandardItem *root = m_model->invisibleRootItem();
    for (const QList<QStandardItem *> &row : std::as_const(directoryRows))
        root->appendRow(row);
    QList<QStandardItem *> listItems;
    listItems.reserve(listCount);
    for (int i = 0; i < listCount; ++i) {
        auto *item = new QStandardItem;
        item->setEditable(false);
        listItems.append(item);
    }
    // The list items already stand in the model when SetItem runs, so each list can reach its
    // row's type and comment cells.
    root->appendRows(listItems);
    for (int i = 0; i < listCount; ++i) {
        const PgResult &rows = *lists;
        const std::shared_ptr<TKavDBList> list = TKavDBList::Create(m_session, m_metaController);
        // While loading, every setter only stores, so filling a row makes no server call and
        // commits nothing.
        list->SetLoading(true);
        list->SetListId(intOf(rows, i, QStringLiteral("liste_id")));
        list->SetDirectoryIdValue(intOf(rows, i, QStringLiteral("katalog_id")));
        list->SetName(textOf(rows, i, QStringLiteral("namn")));
        list->SetOwner(textOf(rows, i, QStringLiteral("usr")));
        list->SetGroupId(intOf(rows, i, QStringLiteral("gruppe_id")));
        list->SetMode(intOf(rows, i, QStringLiteral("modus")));
        list->SetTableId(intOf(rows, i, QStringLiteral("tabell_id")));
        list->SetQuery(textOf(rows, i, QStringLiteral("sporring")));
        list->SetComment(textOf(rows, i, QStringLiteral("kommentar")));
        list->SetWriteable(boolOf(rows, i, QStringLiteral("skrivbar")));
        // SetItem comes after all values, so the keeper it stores and the item it refreshes see
        // the complete list.
        list->SetItem(listItems[i]);
        // From here on, changes to the list write through to the server.
        list->SetLoading(false);
    }
}

// The first list row whose name matches exactly, case included, in the current directory only.
// Directory rows have no keeper and are skipped.
IKavDBListPtr TKavDBListOpenDialog::FindListByName(const QString &Name) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (const TKavDBListKeeperPtr keeper = KavDBListKeeperOf(m_model->item(row)))
            if (keeper->GetList()->GetName() == Name)
                return keeper->GetList();
    return nullptr;
}

// Only a list row changes the selection and the name field; selecting a directory keeps the
// previous selection.
void TKavDBListOpenDialog::itemSelected()
{
    const QModelIndexList selected = m_content->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    if (const TKavDBListKeeperPtr keeper =
            KavDBListKeeperOf(m_model->item(selected.first().row()))) {
        m_selected = keeper->GetList();
        m_nameEdit->setText(m_selected->GetName());
    }
}

// A list row selects the list and accepts, which still passes through done and CanClose. A
// directory row opens that directory.
void TKavDBListOpenDialog::itemDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || m_content->selectionModel()->selectedRows().size() != 1)
        return;
    QStandardItem *item = m_model->item(index.row());
    if (!item)
        return;
    if (const TKavDBListKeeperPtr keeper = KavDBListKeeperOf(item)) {
        m_selected = keeper->GetList();
        m_nameEdit->setText(m_selected->GetName());
        accept();
        return;
    }
    const QVariant dirId = item->data(KavDBListDirectoryIdRole);
    if (dirId.isValid())
        // Not from inside the view's own handler: the rows it stands on go.
        QMetaObject::invokeMethod(
            this, [this, id = dirId.toInt()] { guarded([this, id] { SetDirId(id); }); },
            Qt::QueuedConnection);
}

// Guards against an index outside the box, such as -1.
void TKavDBListOpenDialog::pathChosen(int index)
{
    if (index < 0 || index >= m_pathBox->count())
        return;
    SetDirId(m_pathBox->itemData(index).toInt());
}

// The second-to-last entry is the parent: with three entries it opens index 1. With only "Lister"
// it stays at index 0, the root.
void TKavDBListOpenDialog::goUp()
{
    if (m_pathBox->count() == 0)
        return;
    const int index = qMax(0, m_pathBox->count() - 2);
    SetDirId(m_pathBox->itemData(index).toInt());
}

// Stored process-wide for the next Execute of any of these dialogs.
void TKavDBListOpenDialog::RememberPlace()
{
    KavSetDBListDialogLastDirId(m_dirId);
    KavSetDBListDialogLastBounds(geometry());
}

void TKavDBListOpenDialog::ShowMessage(const QString &Text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, Text));
}

// Cancel always closes, and OK without a selected list never does. When the typed name differs
// from the selection, a list of that name in the current directory replaces it; otherwise "Ukjent
// liste" is shown and the dialog stays. The place is remembered in every case.
bool TKavDBListOpenDialog::CanClose(int Result)
{
    bool canClose = false;
    if (Result != QDialog::Accepted) {
        canClose = true;
    } else if (m_selected) {
        const QString typed = m_nameEdit->text();
        if (m_selected->GetName() != typed) {
            if (IKavDBListPtr named = FindListByName(typed)) {
                m_selected = named;
                // A list of the content lies in the current directory.
                if (auto internal = std::dynamic_pointer_cast<IKavDBListInternal>(named))
                    m_dirId = internal->GetDirectoryId();
                canClose = true;
            } else {
                ShowMessage(QStringLiteral("Ukjent liste"));
            }
        } else {
            canClose = true;
        }
    }
    RememberPlace();
    return canClose;
}

// Overridden so both OK and Cancel pass through CanClose. An error inside CanClose is shown and
// leaves canClose false, so the dialog stays open.
void TKavDBListOpenDialog::done(int Result)
{
    bool canClose = false;
    guarded([&] { canClose = CanClose(Result); });
    if (canClose)
        QDialog::done(Result);
}

// Activates if needed and raises EKavError when that fails. It opens at the remembered directory
// and geometry, or else centres over the main window or the screen. The selection is cleared
// before exec, so the result comes only from this run.
bool TKavDBListOpenDialog::Execute()
{
    if (!m_active)
        SetActive(true);
    if (!m_active)
        throw EKavError(QStringLiteral("Dialogen er ikke aktiv"),
                        QStringLiteral("TKavDBListOpenDialog.Execute"));
    SetDirId(KavDBListDialogLastDirId());
    const QRect bounds = KavDBListDialogLastBounds();
    if (bounds.width() > 0 && bounds.height() > 0) {
        setGeometry(bounds);
    } else {
        QWidget *main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        const QRect area = main       ? main->frameGeometry()
                           : screen() ? screen()->availableGeometry()
                                      : QRect();
        if (area.isValid())
            move(area.center() - rect().center());
    }
    m_selected = nullptr;
    m_nameEdit->clear();
    return exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- save dialog

TKavDBListSaveDialog::TKavDBListSaveDialog(QWidget *Parent) : TKavDBListOpenDialog(Parent, true) {}

// Refills the kinds only while active; SetActive refills them anyway when it succeeds.
void TKavDBListSaveDialog::SetMultiListAllowed(bool Value)
{
    m_multiListAllowed = Value;
    if (Active())
        FillListKinds();
}

// SetActive rebuilds the kinds for the new table and empties the path box, so SetDirId (run by
// Execute) must follow.
void TKavDBListSaveDialog::SetTableId(int Value)
{
    m_tableId = Value;
    SetActive(true);
}

// There is no "Kjente listetyper" entry, and Multiliste appears only when allowed. With a table id
// set, only that table is offered, looked up by id whatever its type; otherwise every object table
// is. The last entry added is selected: the given table, or the last object table, or Multiliste
// when no table was added and multi-lists are allowed, or else the separator.
void TKavDBListSaveDialog::FillListKinds()
{
    m_filling = true;
    KindBox()->clear();
    m_knownTableIds.clear();
    AddKind(QStringLiteral("Alle lister"), kavListKindAll);
    AddKind(QStringLiteral("-----------"), kavListKindSeparator);
    if (m_multiListAllowed)
        AddKind(QStringLiteral("Multiliste"), kavListKindMulti);
    const IKAVMetaDataPtr meta = MetaController()->MetaData();
    int last = KindBox()->count() - 1;
    auto addTable = [&](TKavMetaData_Table *table) {
        AddKind(table->DisplayName().isEmpty() ? table->Name() : table->DisplayName(),
                table->TableID());
        m_knownTableIds.append(table->TableID());
        last = KindBox()->count() - 1;
    };
    if (m_tableId != 0) {
        if (TKavMetaData_Table *table = meta->FindTableByID(m_tableId))
            addTable(table);
    } else {
        for (int i = 0; i < meta->GetTableCount(); ++i) {
            TKavMetaData_Table *table = meta->GetTable(i);
            if (table && table->TableType() == TKavMetaData_Table::ttObjectTable)
                addTable(table);
        }
    }
    KindBox()->setCurrentIndex(last);
    m_filling = false;
}

// Creates the list in the current directory and selects it. A kind above 0 is sent as the table
// id; Multiliste is sent as a typed null int. An id of 0 or below answers false silently.
// EKavAbort passes on unshown. Any other error is shown with "Kan ikke opprette liste: " and
// answers false, keeping the dialog open.
bool TKavDBListSaveDialog::createList(int kind, const QString &name)
{
    try {
        int id = 0;
        // Committed at once: the new list holds no locks and survives a
        // rollback of whatever the session does next.
        KavRunCommitted(*Session(), [&] {
            ServerCall call(QStringLiteral("lister__pakke"), QStringLiteral("liste_ny"),
                            QStringLiteral("TKavDBListSaveDialog.CanClose"));
            call.arg(QVariant())
                .arg(GetDirId())
                .arg(kind > 0 ? QVariant(kind) : QVariant(QMetaType(QMetaType::Int)))
                .arg(name);
            id = Session()->call(call).outValue(QStringLiteral("p_liste_id")).toInt();
        });
        // Only after a new id is the directory's listener told and the list read back through
        // LoadFromDatabase.
        if (id <= 0)
            return false;
        KavNotifyDBListDirectoryChanged(GetDirId());
        const std::shared_ptr<TKavDBList> list = TKavDBList::Create(Session(), MetaController());
        list->LoadFromDatabase(id);
        m_selected = list;
        return true;
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &e) {
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtError, QStringLiteral("Kan ikke opprette liste: ") + KavReasonText(e)));
        return false;
    }
}

// The selection is cleared on each try. An empty name on OK neither closes nor shows a message. An
// existing list needs write rights, and appending must be allowed, before it is chosen. A new name
// needs a table kind or Multiliste; any other kind below 1 asks "Velg listetype" without
// remembering the place.
bool TKavDBListSaveDialog::CanClose(int Result)
{
    m_selected = nullptr;
    bool canClose = false;
    bool remember = true;
    const QString name = NameEdit()->text();
    if (Result != QDialog::Accepted) {
        canClose = true;
    } else if (!name.isEmpty()) {
        const int kind = SelectedKind();
        if (IKavDBListPtr found = FindListByName(name)) {
            m_selected = found;
            if (!found->GetWriteable())
                ShowMessage(QStringLiteral("Du har ikke skriverettigheter på lista"));
            else if (m_appendAllowed)
                canClose = true;
            else
                ShowMessage(QStringLiteral("Du kan ikke legge objekter til denne lista"));
        } else if (kind < 1 && kind != kavListKindMulti) {
            ShowMessage(QStringLiteral("Velg listetype"));
            remember = false;
        } else {
            canClose = createList(kind, name);
        }
    }
    if (remember)
        RememberPlace();
    return canClose;
}

} // namespace kav
