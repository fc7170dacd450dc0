#include "Lib/KAV_DBList/KAV_DBListDialogs.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#ifdef KAV_HAVE_DBLIST
#include "Lib/KAV_DBList/KAV_DBList.h"
#endif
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
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace kav {

namespace {

const QString kSavepoint = QStringLiteral("kav_listedialog");
constexpr int kRowRole = Qt::UserRole;
constexpr int kDirectoryNodeRole = Qt::UserRole + 1;
// The image of a list whose table is a mix or unknown.
constexpr int kGenericTableImage = 7;

int &lastDirId()
{
    static int id = 0;
    return id;
}

QRect &lastBounds()
{
    static QRect bounds;
    return bounds;
}

int intOf(const PgResult &rows, int row, const QString &column)
{
    const int col = rows.columnIndex(column);
    return col < 0 || rows.isNull(row, col) ? 0 : rows.value(row, col).toInt();
}

QString textOf(const PgResult &rows, int row, const QString &column)
{
    const int col = rows.columnIndex(column);
    return col < 0 || rows.isNull(row, col) ? QString() : rows.text(row, col);
}

bool boolOf(const PgResult &rows, int row, const QString &column)
{
    const int col = rows.columnIndex(column);
    return col >= 0 && !rows.isNull(row, col) && rows.value(row, col).toBool();
}

QString reasonOf(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DatabaseError *>(&e))
        return db->serverMessage().isEmpty() ? db->message() : db->serverMessage();
    if (const auto *own = dynamic_cast<const EKavError *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

void showError(const QString &text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, text));
}

// Runs work on the session and commits; a failure leaves nothing of it
// pending (back to a savepoint, or the whole transaction when it opened it)
// and passes on.
void runCommitted(PgSession &session, const std::function<void()> &work)
{
    const bool wasOpen = session.inTransaction();
    if (wasOpen)
        session.savepoint(kSavepoint);
    try {
        work();
        session.commit();
    } catch (...) {
        try {
            if (wasOpen)
                session.rollbackToSavepoint(kSavepoint);
            else
                session.rollback();
        } catch (...) {
            // the first error is the one to tell
        }
        throw;
    }
}

// Runs a slot's work; an error reaches the user, a silent abort nobody.
void guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EKavAbort &) {
    } catch (const std::exception &e) {
        showError(reasonOf(e));
    }
}

// --- glyphs ---

const QColor kFolderFill(0xF2, 0xC9, 0x4C);
const QColor kFolderLine(0x9A, 0x73, 0x12);
const QColor kArrow(0x1E, 0x88, 0x3A);
const QColor kInk(0x30, 0x40, 0x60);

QPixmap emptyGlyph(int width = 16)
{
    QPixmap pixmap(width, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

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

// The folder glyph moved right by `indent` pixels (the path box's levels).
QIcon indentedFolder(int indent, bool open)
{
    QPixmap pixmap = emptyGlyph(16 + indent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    drawFolder(p, QRectF(indent + 0.5, 1.5, 14, 12), open);
    return QIcon(pixmap);
}

} // namespace

// --------------------------------------------------------------- process-wide

int KavDBListDialogLastDirId()
{
    return lastDirId();
}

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
    SqlStatement sql(
        QStringLiteral("select katalog_id, namn, forelder_id, usr, gruppe_id, modus, "
                       "ekspandert, lister__pakke.katalog_skrivbar(katalog_id) "
                       "as skrivbar from lister__katalog "
                       "where forelder_id = :directory_id and katalog_id <> forelder_id "
                       "order by namn, katalog_id"),
        QStringLiteral("TKavDBListOpenDialog.FillContent"));
    sql.bind(QStringLiteral("directory_id"), DirId);
    return sql;
}

SqlStatement KavDBListDialogListsStatement(int DirId, int Kind, const QList<int> &KnownTableIds)
{
    SqlStatement sql(QStringLiteral("select liste_id, katalog_id, namn, usr, gruppe_id, modus, "
                                    "tabell_id, sporring, kommentar, "
                                    "lister__pakke.liste_skrivbar(liste_id) as skrivbar "
                                    "from lister__liste where katalog_id = :directory_id "
                                    "and snarvegtype is null") +
                         KavDBListKindFilter(Kind, KnownTableIds) +
                         QStringLiteral(" order by namn, liste_id"),
                     QStringLiteral("TKavDBListOpenDialog.FillContent"));
    sql.bind(QStringLiteral("directory_id"), DirId);
    return sql;
}

SqlStatement KavDBListDialogPathStepStatement(int DirId)
{
    SqlStatement sql(QStringLiteral("select namn, forelder_id from lister__katalog "
                                    "where katalog_id = :directory_id"),
                     QStringLiteral("TKavDBListOpenDialog.SetDirId"));
    sql.bind(QStringLiteral("directory_id"), DirId);
    return sql;
}

// --------------------------------------------------------------------- glyphs

QPixmap KavDBListDialogGlyph(const QString &Name)
{
    const QString name = Name.toUpper();
    QPixmap pixmap = emptyGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (name == QStringLiteral("FOLDER") || name == QStringLiteral("FOLDEROPEN")) {
        drawFolder(p, QRectF(0.5, 1.5, 14, 12), name == QStringLiteral("FOLDEROPEN"));
    } else if (name == QStringLiteral("FOLDERUP")) {
        drawFolder(p, QRectF(0.5, 3.5, 14, 11), false);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(kArrow, 2));
        p.drawLine(QPointF(8, 12), QPointF(8, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(kArrow);
        p.drawPolygon(QPolygonF{QPointF(4, 5), QPointF(8, 0.5), QPointF(12, 5)});
    } else if (name == QStringLiteral("FOLDERNEW")) {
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

TKavDBDirectory::TKavDBDirectory(PgSession *Session, QTreeWidgetItem *ParentNode, int DirId)
    : m_session(Session), m_parentNode(ParentNode), m_dirId(DirId)
{
    KAV_ASSERT(Session, "TKavDBDirectory: no session");
    SqlStatement sql(QStringLiteral("select katalog_id, namn, forelder_id, usr, gruppe_id, modus, "
                                    "ekspandert, lister__pakke.katalog_skrivbar(katalog_id) "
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

TKavDBDirectory::TKavDBDirectory(PgSession *Session, QTreeWidgetItem *ParentNode,
                                 const PgResult &Rows, int Row)
    : m_session(Session), m_parentNode(ParentNode)
{
    KAV_ASSERT(Session, "TKavDBDirectory: no session");
    fillFrom(Rows, Row);
    addNode();
}

TKavDBDirectory::~TKavDBDirectory()
{
    if (m_node)
        m_node->setData(0, kDirectoryNodeRole, QVariant());
}

void TKavDBDirectory::fillFrom(const PgResult &Rows, int Row)
{
    m_dirId = intOf(Rows, Row, QStringLiteral("katalog_id"));
    m_name = textOf(Rows, Row, QStringLiteral("namn"));
    m_parentId = intOf(Rows, Row, QStringLiteral("forelder_id"));
    m_owner = textOf(Rows, Row, QStringLiteral("usr"));
    m_groupId = intOf(Rows, Row, QStringLiteral("gruppe_id"));
    m_mode = intOf(Rows, Row, QStringLiteral("modus"));
    m_expanded = textOf(Rows, Row, QStringLiteral("ekspandert")) == QStringLiteral("Y");
    m_writeable = boolOf(Rows, Row, QStringLiteral("skrivbar"));
}

void TKavDBDirectory::addNode()
{
    if (!m_parentNode)
        return;
    m_node = new QTreeWidgetItem(m_parentNode, QStringList{m_name});
    m_node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    QIcon icon(KavDBListDialogGlyph(QStringLiteral("FOLDER")));
    icon.addPixmap(KavDBListDialogGlyph(QStringLiteral("FOLDEROPEN")), QIcon::Selected);
    m_node->setIcon(0, icon);
    m_node->setData(0, kDirectoryNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
}

TKavDBDirectory *TKavDBDirectory::OfNode(const QTreeWidgetItem *Node)
{
    if (!Node)
        return nullptr;
    const QVariant v = Node->data(0, kDirectoryNodeRole);
    return v.isValid() ? reinterpret_cast<TKavDBDirectory *>(v.value<quintptr>()) : nullptr;
}

void TKavDBDirectory::SetName(const QString &Value)
{
    if (Value == m_name)
        return;
    runCommitted(*m_session, [&] {
        ServerCall call(QStringLiteral("lister__pakke"), QStringLiteral("katalog_namn"),
                        QStringLiteral("TKavDBDirectory.SetName"));
        call.arg(m_dirId).arg(Value);
        m_session->call(call);
    });
    m_name = Value;
    if (m_node)
        m_node->setText(0, Value);
}

// ---------------------------------------------------------------- open dialog

TKavDBListOpenDialog::TKavDBListOpenDialog(QWidget *Parent) : TKavDBListOpenDialog(Parent, false) {}

TKavDBListOpenDialog::TKavDBListOpenDialog(QWidget *Parent, bool SaveStyle) : QDialog(Parent)
{
    buildWindow(SaveStyle);
}

TKavDBListOpenDialog::~TKavDBListOpenDialog()
{
    // The items go before the rows whose directories name them.
    m_content->clear();
    m_rows.clear();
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
    // Directories are made in the explorer; the button is here for the layout.
    m_newFolderButton->setEnabled(false);
    m_listStyleButton = toolButton(QStringLiteral("LISTLIST"), QStringLiteral("Liste"));
    m_detailStyleButton = toolButton(QStringLiteral("LISTDETAILS"), QStringLiteral("Detaljer"));
    m_listStyleButton->setCheckable(true);
    m_detailStyleButton->setCheckable(true);
    m_listStyleButton->setAutoExclusive(true);
    m_detailStyleButton->setAutoExclusive(true);
    m_listStyleButton->setChecked(true);
    body->addLayout(top);

    m_content = new QTreeWidget(this);
    m_content->setObjectName(QStringLiteral("Content"));
    m_content->setColumnCount(3);
    m_content->setHeaderLabels(
        {QStringLiteral("Navn"), QStringLiteral("Type"), QStringLiteral("Kommentar")});
    m_content->setRootIsDecorated(false);
    m_content->setSelectionMode(QAbstractItemView::SingleSelection);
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
    connect(m_upButton, &QToolButton::clicked, this, [this] { guarded([this] { goUp(); }); });
    connect(m_listStyleButton, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            setDetailStyle(false);
    });
    connect(m_detailStyleButton, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            setDetailStyle(true);
    });
    connect(m_pathBox, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { pathChosen(index); }); });
    connect(m_kindBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            guarded([this] { FillContent(); });
    });
    connect(m_content, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { itemSelected(); }); });
    connect(m_content, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { guarded([this, item] { itemDoubleClicked(item); }); });

    resize(520, 360);
    setMinimumSize(sizeHint());
}

void TKavDBListOpenDialog::setDetailStyle(bool on)
{
    m_content->setHeaderHidden(!on);
    m_content->setColumnHidden(1, !on);
    m_content->setColumnHidden(2, !on);
}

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

void TKavDBListOpenDialog::SetActive(bool Value)
{
    m_filling = true;
    m_pathBox->clear();
    m_content->clear();
    m_rows.clear();
    m_filling = false;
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

int TKavDBListOpenDialog::SelectedKind() const
{
    const QVariant v = m_kindBox->currentData();
    return v.isValid() ? v.toInt() : kavListKindAll;
}

QString TKavDBListOpenDialog::KnownTableIds() const
{
    QStringList ids;
    for (int id : m_knownTableIds)
        ids.append(QString::number(id));
    return ids.join(QLatin1Char(','));
}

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
    for (int level = 0; level < path.size(); ++level)
        m_pathBox->addItem(indentedFolder(level * 8, level == path.size() - 1), path[level].first,
                           path[level].second);
    m_pathBox->setCurrentIndex(m_pathBox->count() - 1);
    m_filling = false;
    FillContent();
}

void TKavDBListOpenDialog::FillContent()
{
    m_content->clear();
    m_rows.clear();
    if (!m_active || m_pathBox->count() == 0)
        return;
    const int directory = m_pathBox->currentData().toInt();
    QList<QTreeWidgetItem *> items;

    QIcon folder(KavDBListDialogGlyph(QStringLiteral("FOLDER")));
    folder.addPixmap(KavDBListDialogGlyph(QStringLiteral("FOLDEROPEN")), QIcon::Selected);
    try {
        const PgResult rows = m_session->execute(KavDBListDialogDirectoriesStatement(directory));
        for (int i = 0; i < rows.rowCount(); ++i) {
            auto row = std::make_unique<ContentRow>();
            row->directory = std::make_unique<TKavDBDirectory>(m_session, nullptr, rows, i);
            auto *item = new QTreeWidgetItem(QStringList{row->directory->Name()});
            item->setIcon(0, folder);
            item->setData(0, kRowRole, int(m_rows.size()));
            items.append(item);
            m_rows.push_back(std::move(row));
        }
    } catch (const DatabaseError &e) {
        showError(e.message());
    }

    try {
        const PgResult rows = m_session->execute(
            KavDBListDialogListsStatement(directory, SelectedKind(), m_knownTableIds));
        const IKAVMetaDataPtr meta = m_metaController->MetaData();
        const QList<QImage> &images = m_metaController->GetMetaTableImagesChecked();
        QHash<int, QIcon> icons;
        auto iconOf = [&](int index) {
            auto it = icons.find(index);
            if (it == icons.end()) {
                QIcon icon;
                if (index >= 0 && index < images.size())
                    icon = QIcon(QPixmap::fromImage(images[index]));
                it = icons.insert(index, icon);
            }
            return *it;
        };
        for (int i = 0; i < rows.rowCount(); ++i) {
            auto row = std::make_unique<ContentRow>();
            row->listId = intOf(rows, i, QStringLiteral("liste_id"));
            row->directoryId = intOf(rows, i, QStringLiteral("katalog_id"));
            row->name = textOf(rows, i, QStringLiteral("namn"));
            row->owner = textOf(rows, i, QStringLiteral("usr"));
            row->groupId = intOf(rows, i, QStringLiteral("gruppe_id"));
            row->mode = intOf(rows, i, QStringLiteral("modus"));
            row->tableId = intOf(rows, i, QStringLiteral("tabell_id"));
            row->query = textOf(rows, i, QStringLiteral("sporring"));
            row->comment = textOf(rows, i, QStringLiteral("kommentar"));
            row->writeable = boolOf(rows, i, QStringLiteral("skrivbar"));

            QString type;
            int image = kGenericTableImage;
            if (row->tableId == 0) {
                type = QStringLiteral("Multiliste");
            } else if (TKavMetaData_Table *table =
                           meta ? meta->FindTableByID(row->tableId) : nullptr) {
                type = table->DisplayName().isEmpty() ? table->Name() : table->DisplayName();
                image = table->ImageIndex();
            } else {
                type = QStringLiteral("(ukjent)");
            }
            auto *item = new QTreeWidgetItem(QStringList{row->name, type, row->comment});
            item->setIcon(0, iconOf(image));
            item->setData(0, kRowRole, int(m_rows.size()));
            items.append(item);
            m_rows.push_back(std::move(row));
        }
    } catch (const DatabaseError &e) {
        showError(e.message());
    }
    m_content->addTopLevelItems(items);
}

IKavDBListPtr TKavDBListOpenDialog::ListOfRow(ContentRow &Row)
{
    if (Row.directory)
        return nullptr;
#ifdef KAV_HAVE_DBLIST
    if (!Row.list) {
        auto list = std::make_shared<TKavDBList>(m_session, m_metaController);
        list->SetLoading(true);
        list->SetListId(Row.listId);
        list->SetDirectoryIdValue(Row.directoryId);
        list->SetName(Row.name);
        list->SetOwner(Row.owner);
        list->SetGroupId(Row.groupId);
        list->SetMode(Row.mode);
        list->SetTableId(Row.tableId);
        list->SetQuery(Row.query);
        list->SetComment(Row.comment);
        list->SetWriteable(Row.writeable);
        list->SetLoading(false);
        Row.list = list;
    }
#endif
    return Row.list;
}

TKavDBListOpenDialog::ContentRow *TKavDBListOpenDialog::FindListByName(const QString &Name)
{
    for (const auto &row : m_rows)
        if (!row->directory && row->name == Name)
            return row.get();
    return nullptr;
}

void TKavDBListOpenDialog::itemSelected()
{
    const QList<QTreeWidgetItem *> selected = m_content->selectedItems();
    if (selected.size() != 1)
        return;
    const int index = selected.first()->data(0, kRowRole).toInt();
    if (index < 0 || index >= int(m_rows.size()) || m_rows[index]->directory)
        return;
    m_selected = ListOfRow(*m_rows[index]);
    m_nameEdit->setText(m_rows[index]->name);
}

void TKavDBListOpenDialog::itemDoubleClicked(QTreeWidgetItem *item)
{
    if (!item || m_content->selectedItems().size() != 1)
        return;
    const int index = item->data(0, kRowRole).toInt();
    if (index < 0 || index >= int(m_rows.size()))
        return;
    ContentRow &row = *m_rows[index];
    if (row.directory) {
        SetDirId(row.directory->DirId());
        return;
    }
    m_selected = ListOfRow(row);
    m_nameEdit->setText(row.name);
    accept();
}

void TKavDBListOpenDialog::pathChosen(int index)
{
    if (index < 0 || index >= m_pathBox->count())
        return;
    SetDirId(m_pathBox->itemData(index).toInt());
}

void TKavDBListOpenDialog::goUp()
{
    if (m_pathBox->count() == 0)
        return;
    const int index = qMax(0, m_pathBox->count() - 2);
    SetDirId(m_pathBox->itemData(index).toInt());
}

void TKavDBListOpenDialog::RememberPlace()
{
    KavSetDBListDialogLastDirId(m_dirId);
    KavSetDBListDialogLastBounds(geometry());
}

void TKavDBListOpenDialog::ShowMessage(const QString &Text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, Text));
}

bool TKavDBListOpenDialog::CanClose(int Result)
{
    bool canClose = false;
    if (Result != QDialog::Accepted) {
        canClose = true;
    } else if (m_selected) {
        const QString typed = m_nameEdit->text();
        if (m_selected->GetName() != typed) {
            if (ContentRow *row = FindListByName(typed)) {
                m_selected = ListOfRow(*row);
                // The row is one of the current directory's.
                m_dirId = row->directoryId;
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

void TKavDBListOpenDialog::done(int Result)
{
    bool canClose = false;
    guarded([&] { canClose = CanClose(Result); });
    if (canClose)
        QDialog::done(Result);
}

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

void TKavDBListSaveDialog::SetMultiListAllowed(bool Value)
{
    m_multiListAllowed = Value;
    if (Active())
        FillListKinds();
}

void TKavDBListSaveDialog::SetTableId(int Value)
{
    m_tableId = Value;
    SetActive(true);
}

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

bool TKavDBListSaveDialog::createList(int kind, const QString &name)
{
    try {
        int id = 0;
        runCommitted(*Session(), [&] {
            ServerCall call(QStringLiteral("lister__pakke"), QStringLiteral("liste_ny"),
                            QStringLiteral("TKavDBListSaveDialog.CanClose"));
            call.arg(QVariant())
                .arg(GetDirId())
                .arg(kind > 0 ? QVariant(kind) : QVariant(QMetaType(QMetaType::Int)))
                .arg(name);
            id = Session()->call(call).outValue(QStringLiteral("p_liste_id")).toInt();
        });
        if (id <= 0)
            return false;
#ifdef KAV_HAVE_DBLIST
        auto list = std::make_shared<TKavDBList>(Session(), MetaController());
        list->LoadFromDatabase(id);
        m_selected = list;
#endif
        return true;
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &e) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError,
                                       QStringLiteral("Kan ikke opprette liste: ") + reasonOf(e)));
        return false;
    }
}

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
        if (ContentRow *row = FindListByName(name)) {
            m_selected = ListOfRow(*row);
            if (!row->writeable)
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
