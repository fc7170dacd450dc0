#pragma once

// How the grid draws and edits its cells: plain text drawn without the
// style's item layout, pictures decoded at the size shown (on the grid's
// thread or by an asynchronous loader), the ellipsis button of a button
// column, pick lists for lookup columns and the validate hook of typed values.
// Internal to the grid.

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

#include <memory>

namespace kav {

class KavGrid;
class KavGridColumn;

class KavGridDelegate : public QStyledItemDelegate
{
public:
    // A picture cell's least width and height, and so a row's where a
    // picture column shows.
    static constexpr int kPictureSize = 48;

    explicit KavGridDelegate(KavGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The least height of a row: kPictureSize where a picture column
    // shows, else nothing (0).
    int minimumRowHeight() const;

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // A lookup column's cell is chosen from a pick list of the lookup's
    // texts, in the lookup dataset's order; the item carries its key.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

    void setEditorData(QWidget *editor, const QModelIndex &index) const override;

    // A typed value goes through its column's validate hook first. The
    // editor's focus handling is taken off it while the hook runs: a dialog
    // the hook shows would otherwise make the editor commit again and close
    // under the hook.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    // The ellipsis of a button column stays visible beside the editor.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    static QRect buttonRect(const QRect &cell);

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Asks the column's asynchronous loader for the cell's picture at the
    // size of `cell`, as its paint would (once per cell and size), unless it
    // is in hand at that size or asked already.
    void askPicture(const QModelIndex &index, const QRect &cell, const KavGridColumn *col) const;

    void forgetPictures();
    void forgetPictures(int row);
    // The texts laid out, forgotten when the rows are read again: a new
    // result is laid out afresh.
    void forgetTexts();
    std::size_t memoryUsage() const
    {
        return std::size_t(m_thumbnails.totalCost()) * kPictureSize * kPictureSize * 4 +
               std::size_t(m_shaped.totalCost());
    }

private:
    // A picture cell as last painted: the image at the size shown, or why
    // there is none.
    struct Thumbnail
    {
        QSize box;
        QImage image;
        QString error;
    };

    quint64 keyOf(const QModelIndex &index) const;

    void paintPicture(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index, const KavGridColumn *col) const;

    static QImage fitted(const QImage &image, const QSize &box);

    // A picture not yet decoded: a light frame where it will be.
    static void paintPlaceholder(QPainter *painter, const QRect &cell);

public:
    // An asynchronous loader's answer: kept unless the rows were read again
    // since it was asked for, then the cell is painted anew.
    void delivered(quint64 key, QSize box, quint64 generation, const QImage &image,
                   const QString &error);

    int pendingPictures() const { return int(m_pending.size()); }

private:
    void paintButton(QPainter *painter, const QStyleOptionViewItem &option) const;

    // A cell's text laid out at a width and alignment as the style's item
    // drawing lays it out, as glyphs ready to draw; cut short when it does
    // not fit (a text that fits is laid out once, not measured first and laid
    // out again to be drawn). Many cells of a page show the same text (a
    // building, a shelf, a state): such a text is laid out once, not once a
    // cell.
    struct ShapedText
    {
        QList<QGlyphRun> runs;
        int height = 0; // the line's
    };
    const ShapedText &shapedText(const QStyleOptionViewItem &option, int width,
                                 Qt::Alignment alignment) const;

    // Most cells are one line of plain text. Drawn here, they skip the
    // style's item layout (a text layout for the cell's size, another for its
    // elision), which is most of what a first paint of the grid costs: the
    // same panel, colours, margins, elision and focus frame as the style
    // draws. Anything else (a check box, a picture, a button, several lines,
    // a style sheet) goes the style's way. False when not drawn here.
    bool paintPlainText(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index, const KavGridColumn &col) const;

    KavGrid *m_grid;
    mutable QCache<quint64, Thumbnail> m_thumbnails; // rows painted only
    // Cells asked of an asynchronous loader, with the size asked for; answers
    // of an older generation (before the rows were read again) are dropped.
    mutable QHash<quint64, QSize> m_pending;
    quint64 m_generation = 0;
    // Texts laid out, by text, width, alignment and direction, for the font
    // of m_shapedFont, costed in bytes: the texts a page repeats stay (the
    // last used are kept), and the grid holds no more whatever its rows.
    static constexpr int kShapedTextBytes = 32 * 1024;
    mutable QCache<QString, ShapedText> m_shaped;
    mutable std::unique_ptr<ShapedText> m_unkept; // the last text too long to keep
    mutable QFont m_shapedFont;
};

} // namespace kav
