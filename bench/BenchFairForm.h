#pragma once

// The fair baseline of a viewer's step: a hand-written Qt form with the kind
// of widgets a viewer has (tab pages, group boxes, line edits, grids on plain
// models, a picture) that reads the same rows as the viewer's step, prepared
// as the viewer's session prepares them, and shows them as a careful
// hand-written form would: a line edit's text is set only when it changed, a
// grid's rows are changed, inserted and removed in place (its model is never
// reset), and Qt repaints only what changed. It paints, where a bare replay
// of the reads does not.
//
// The form learns its panes from the steps it is given once (learn()): a
// read that never gives more than one row is shown in line edits, one per
// column (at most kEdits), any other in a grid of all its columns; a read's
// stamp ("frimerkebilde" of a one-row read) is decoded to the thumbnail's
// size on a pool thread, as the viewer's thumbnail decodes it, and shown in a
// label. The panes go onto tab pages in the order of
// the reads, kPanesPerPage to a page; the first page shows.

#include "bench/BenchTrace.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtEndian>

#include <QThreadPool>

#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kav::bench {

class FairForm
{
public:
    static constexpr int kEdits = 8;
    static constexpr int kPanesPerPage = 10;

    FairForm(PGconn *conn, const QSize &stampBox, const char *program)
        : m_conn(conn), m_stampBox(stampBox), m_program(program)
    {}

    // Runs every step's reads once to learn each read's shape, and builds
    // the form at Size; shown, and painted once.
    bool learn(const std::vector<std::vector<TracedStatement>> &steps, const QSize &size)
    {
        std::vector<std::string> order;
        std::map<std::string, int> most, columns;
        for (const auto &step : steps)
            for (const TracedStatement &s : step) {
                Result r = run(s);
                if (!r)
                    return false;
                if (!columns.count(s.sql))
                    order.push_back(s.sql);
                most[s.sql] = std::max(most[s.sql], PQntuples(r.get()));
                columns[s.sql] = PQnfields(r.get());
                m_names[s.sql] = PQnfields(r.get()) > 0 ? fieldNames(r.get()) : QStringList();
            }
        m_window = std::make_unique<QWidget>();
        auto *outer = new QVBoxLayout(m_window.get());
        m_picture = new QLabel;
        m_picture->setFixedSize(m_stampBox);
        outer->addWidget(m_picture);
        auto *tabs = new QTabWidget;
        outer->addWidget(tabs, 1);
        QGridLayout *page = nullptr;
        int onPage = 0;
        for (const std::string &sql : order) {
            if (!page || onPage == kPanesPerPage) {
                auto *w = new QWidget;
                page = new QGridLayout(w);
                tabs->addTab(w, QStringLiteral("Side %1").arg(tabs->count() + 1));
                onPage = 0;
            }
            Pane &pane = m_panes[sql];
            auto *box = new QGroupBox(QStringLiteral("Del %1").arg(m_panes.size()));
            auto *form = new QGridLayout(box);
            const QStringList &names = m_names[sql];
            if (most[sql] <= 1) {
                for (int c = 0; c < std::min<int>(kEdits, int(names.size())); ++c) {
                    form->addWidget(new QLabel(names[c]), c, 0);
                    auto *edit = new QLineEdit;
                    edit->setReadOnly(true);
                    form->addWidget(edit, c, 1);
                    pane.edits.push_back(edit);
                }
            } else {
                pane.model = std::make_unique<QStandardItemModel>(0, int(names.size()));
                pane.model->setHorizontalHeaderLabels(names);
                pane.grid = new QTreeView;
                pane.grid->setRootIsDecorated(false);
                pane.grid->setUniformRowHeights(true);
                pane.grid->setModel(pane.model.get());
                form->addWidget(pane.grid, 0, 0);
            }
            page->addWidget(box, onPage / 2, onPage % 2);
            ++onPage;
        }
        m_window->resize(size);
        m_window->show();
        QCoreApplication::processEvents();
        for (const auto &step : steps)
            if (!this->step(step))
                return false;
        return true;
    }

    // One step: the reads, one round trip each, shown; then the event loop
    // paints what changed.
    bool step(const std::vector<TracedStatement> &reads)
    {
        std::set<const Pane *> shown;
        for (const TracedStatement &s : reads) {
            Result r = run(s);
            if (!r)
                return false;
            const auto it = m_panes.find(s.sql);
            if (it == m_panes.end())
                continue;
            show(it->second, r.get());
            shown.insert(&it->second);
        }
        // A pane whose read the step did not send shows nothing.
        for (auto &[sql, pane] : m_panes)
            if (!shown.count(&pane))
                clear(pane);
        if (m_decoding.valid())
            m_picture->setPixmap(QPixmap::fromImage(m_decoding.get()));
        QCoreApplication::processEvents();
        return true;
    }

private:
    struct Pane
    {
        std::vector<QLineEdit *> edits;
        QTreeView *grid = nullptr;
        std::unique_ptr<QStandardItemModel> model;
    };

    static QStringList fieldNames(const PGresult *r)
    {
        QStringList names;
        for (int c = 0; c < PQnfields(r); ++c)
            names.append(QString::fromUtf8(PQfname(r, c)));
        return names;
    }

    Result run(const TracedStatement &s)
    {
        const std::string name = preparedName(m_conn, s.sql, m_program);
        if (name.empty())
            return Result(nullptr);
        const std::vector<const char *> params = replayParams(s);
        Result r(PQexecPrepared(m_conn, name.c_str(), int(params.size()), params.data(), nullptr,
                                nullptr, 1));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "%s: %s: %s", m_program, s.sql.c_str(), PQerrorMessage(m_conn));
            return Result(nullptr);
        }
        return r;
    }

    // A binary value's text, as a form shows it.
    static QString text(const PGresult *r, int row, int column)
    {
        if (PQgetisnull(r, row, column))
            return QString();
        const Oid type = PQftype(r, column);
        const char *v = PQgetvalue(r, row, column);
        switch (type) {
        case 20: return QString::number(qFromBigEndian<qint64>(v));
        case 21: return QString::number(qFromBigEndian<qint16>(v));
        case 23: return QString::number(qFromBigEndian<qint32>(v));
        case 17: return QStringLiteral("(BLOB)");
        default: return QString::fromUtf8(v, PQgetlength(r, row, column));
        }
    }

    void show(Pane &pane, const PGresult *r)
    {
        const int rows = PQntuples(r);
        const int stamp = PQfnumber(r, "frimerkebilde");
        if (stamp >= 0 && rows == 1) {
            const qint64 key = qHashBits(PQgetvalue(r, 0, stamp), size_t(PQgetlength(r, 0, stamp)));
            if (key != m_stampKey) {
                m_stampKey = key;
                auto decoded = std::make_shared<std::promise<QImage>>();
                m_decoding = decoded->get_future();
                QThreadPool::globalInstance()->start(
                    [decoded, box = m_stampBox,
                     bytes = QByteArray(PQgetvalue(r, 0, stamp), PQgetlength(r, 0, stamp))] {
                        QBuffer buffer;
                        buffer.setData(bytes);
                        buffer.open(QIODevice::ReadOnly);
                        QImageReader reader(&buffer);
                        reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
                        decoded->set_value(reader.read());
                    });
            }
        }
        for (size_t c = 0; c < pane.edits.size(); ++c) {
            const QString v = rows > 0 ? text(r, 0, int(c)) : QString();
            if (pane.edits[c]->text() != v)
                pane.edits[c]->setText(v);
        }
        if (!pane.model)
            return;
        QStandardItemModel &m = *pane.model;
        const int columns = std::min(m.columnCount(), PQnfields(r));
        if (m.rowCount() > rows)
            m.removeRows(rows, m.rowCount() - rows);
        const int kept = m.rowCount();
        for (int row = 0; row < kept; ++row)
            for (int c = 0; c < columns; ++c) {
                QStandardItem *item = m.item(row, c);
                const QString v = text(r, row, c);
                if (item->text() != v)
                    item->setText(v);
            }
        if (rows > kept) {
            m.insertRows(kept, rows - kept);
            for (int row = kept; row < rows; ++row)
                for (int c = 0; c < m.columnCount(); ++c)
                    m.setItem(row, c, new QStandardItem(c < columns ? text(r, row, c) : QString()));
        }
    }

    void clear(Pane &pane)
    {
        for (QLineEdit *e : pane.edits)
            if (!e->text().isEmpty())
                e->clear();
        if (pane.model && pane.model->rowCount() > 0)
            pane.model->removeRows(0, pane.model->rowCount());
    }

    PGconn *m_conn;
    QSize m_stampBox;
    const char *m_program;
    std::map<std::string, QStringList> m_names;
    std::map<std::string, Pane> m_panes;
    std::unique_ptr<QWidget> m_window;
    QLabel *m_picture = nullptr;
    qint64 m_stampKey = 0;
    std::future<QImage> m_decoding; // the stamp being decoded, set at the step's end
};

} // namespace kav::bench
