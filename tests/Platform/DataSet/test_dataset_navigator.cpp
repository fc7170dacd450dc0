// The navigator tool bar driven as a user would: its buttons follow the
// dataset, move and edit it, ask before deleting and report a refused post.
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

// (id required, tekst): rows 1..3.
std::unique_ptr<DataSet> threeRows()
{
    auto ds = std::make_unique<DataSet>();
    ds->createInMemory({{QStringLiteral("id"), FieldType::Integer, 0, true},
                        {QStringLiteral("tekst"), FieldType::String, 20}});
    ds->open();
    for (int i = 1; i <= 3; ++i) {
        ds->append();
        ds->field(0)->setValue(i);
        ds->field(1)->setValue(QStringLiteral("rad %1").arg(i));
        ds->post();
    }
    ds->first();
    return ds;
}

// The enabled buttons as a string of their initials, e.g. "N.ID..R".
QString enabled(const DataSetNavigator &nav)
{
    static const char letters[] = "PNIDSCR";
    QString s;
    for (int b = DataSetNavigator::Prior; b <= DataSetNavigator::Refresh; ++b)
        s += nav.action(DataSetNavigator::Button(b))->isEnabled() ? QChar::fromLatin1(letters[b])
                                                                  : QChar(u'.');
    return s;
}

} // namespace

TEST(DataSetNavigator, ButtonsFollowTheDataSetAndMoveIt)
{
    DataSetNavigator nav;
    EXPECT_EQ(enabled(nav), QStringLiteral("......."));
    EXPECT_EQ(nav.action(DataSetNavigator::Post)->objectName(), QStringLiteral("navPost"));

    auto ds = threeRows();
    nav.setDataSet(ds.get());
    EXPECT_EQ(nav.dataSet(), ds.get());
    EXPECT_EQ(enabled(nav), QStringLiteral(".NID..R")); // on the first row

    nav.action(DataSetNavigator::Next)->trigger();
    EXPECT_EQ(ds->currentRow(), 1);
    EXPECT_EQ(enabled(nav), QStringLiteral("PNID..R"));
    nav.action(DataSetNavigator::Next)->trigger();
    EXPECT_EQ(ds->currentRow(), 2);
    EXPECT_EQ(enabled(nav), QStringLiteral("P.ID..R")); // on the last row
    nav.action(DataSetNavigator::Prior)->trigger();
    EXPECT_EQ(ds->currentRow(), 1);

    // Editing from elsewhere (a grid cell) is followed as well.
    ds->edit();
    EXPECT_EQ(enabled(nav), QStringLiteral("PNIDSC."));
    ds->fieldByName(QStringLiteral("tekst"))->setValue(QStringLiteral("endret"));
    nav.action(DataSetNavigator::Post)->trigger();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("tekst"))->asString(), QStringLiteral("endret"));

    // A read-only dataset offers no changes once the navigator looks again.
    ds->setReadOnly(true);
    nav.updateButtons();
    EXPECT_EQ(enabled(nav), QStringLiteral("PN....R"));
    ds->setReadOnly(false);

    // Closed, detached and destroyed datasets leave nothing enabled.
    ds->close();
    EXPECT_EQ(enabled(nav), QStringLiteral("......."));
    ds->open();
    EXPECT_NE(enabled(nav), QStringLiteral("......."));
    ds.reset();
    EXPECT_EQ(nav.dataSet(), nullptr);
    EXPECT_EQ(enabled(nav), QStringLiteral("......."));
}

TEST(DataSetNavigator, InsertPostCancelAndDeleteReportWhatFails)
{
    auto ds = threeRows();
    DataSetNavigator nav;
    QStringList errors;
    nav.setErrorHandler([&errors](const QString &m) { errors << m; });
    nav.setDataSet(ds.get());

    // A new row without its required value is refused: the row stays in
    // insert with what was typed, and the message is reported once.
    nav.action(DataSetNavigator::Insert)->trigger();
    ASSERT_EQ(ds->state(), DataSetState::Insert);
    ds->fieldByName(QStringLiteral("tekst"))->setValue(QStringLiteral("ny"));
    nav.action(DataSetNavigator::Post)->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.first().isEmpty());
    EXPECT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("tekst"))->asString(), QStringLiteral("ny"));
    EXPECT_EQ(enabled(nav).mid(4, 2), QStringLiteral("SC"));
    nav.action(DataSetNavigator::Cancel)->trigger();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(ds->rowCount(), 3);

    // Delete asks first; "no" keeps the row.
    int asked = 0;
    bool answer = false;
    nav.setConfirmDelete([&] {
        ++asked;
        return answer;
    });
    nav.action(DataSetNavigator::Delete)->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ds->rowCount(), 3);
    answer = true;
    nav.action(DataSetNavigator::Delete)->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ds->rowCount(), 2);

    // The shown buttons are those asked for.
    nav.setVisibleButtons({DataSetNavigator::Post, DataSetNavigator::Cancel});
    EXPECT_FALSE(nav.action(DataSetNavigator::Prior)->isVisible());
    EXPECT_TRUE(nav.action(DataSetNavigator::Post)->isVisible());
    EXPECT_EQ(errors.size(), 1); // nothing else was reported
}

// The hook before the actions: it sees each button; false stops the action
// silently (no row inserted, nothing reported), true lets it run, and what
// it raises is reported and stops the action too.
TEST(DataSetNavigator, TheHookBeforeAnActionCanStopIt)
{
    auto ds = threeRows();
    DataSetNavigator nav;
    QStringList errors;
    nav.setErrorHandler([&errors](const QString &m) { errors << m; });
    nav.setDataSet(ds.get());
    QList<DataSetNavigator::Button> seen;
    bool let = false;
    bool raise = false;
    nav.setBeforeAction([&](DataSetNavigator::Button button) {
        seen << button;
        if (raise)
            throw EKavError(QStringLiteral("Ingen revisjon"));
        return let;
    });

    struct Case
    {
        bool let, raise;
        int rows;
        DataSetState state;
        int errors;
    };
    const Case cases[] = {
        {false, false, 3, DataSetState::Browse, 0}, // stopped: no empty row behind
        {true, true, 3, DataSetState::Browse, 1},   // raised: reported, not run
        {true, false, 4, DataSetState::Insert, 1},  // let through: the insert runs
    };
    for (const Case &c : cases) {
        let = c.let;
        raise = c.raise;
        nav.action(DataSetNavigator::Insert)->trigger();
        EXPECT_EQ(ds->rowCount(), c.rows);
        EXPECT_EQ(ds->state(), c.state);
        EXPECT_EQ(errors.size(), c.errors);
    }
    EXPECT_EQ(seen, QList<DataSetNavigator::Button>(3, DataSetNavigator::Insert));
    EXPECT_EQ(errors.value(0), QStringLiteral("Ingen revisjon"));
    ds->cancel();
    ds->first();
    nav.action(DataSetNavigator::Next)->trigger();
    EXPECT_EQ(seen.last(), DataSetNavigator::Next);
    EXPECT_EQ(ds->currentRow(), 1);
}

namespace {

// A style whose "Neste" arrow is red, counting the times it is asked for it.
class RedArrowStyle : public QProxyStyle
{
public:
    explicit RedArrowStyle(int *asked)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_asked(asked)
    {}
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        if (icon != SP_ArrowDown)
            return QProxyStyle::standardIcon(icon, option, widget);
        ++*m_asked;
        QPixmap red(16, 16);
        red.fill(Qt::red);
        return QIcon(red);
    }

private:
    int *m_asked;
};

QRgb nextIconColour(const DataSetNavigator &nav)
{
    return nav.action(DataSetNavigator::Next)->icon().pixmap(16, 16).toImage().pixel(8, 8);
}

} // namespace

// The buttons' icons are the style's, asked of it once for every navigator
// made under it, and a style that replaces it gives its own.
TEST(DataSetNavigator, ButtonsTakeTheirIconsFromTheStyleInUseOnce)
{
    const QString before = QApplication::style()->name();
    int asked = 0;
    QApplication::setStyle(new RedArrowStyle(&asked));
    {
        const DataSetNavigator first;
        const DataSetNavigator second;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(nextIconColour(first), qRgb(255, 0, 0));
        EXPECT_EQ(nextIconColour(second), qRgb(255, 0, 0));
        EXPECT_FALSE(second.action(DataSetNavigator::Post)->icon().isNull());
    }
    QApplication::setStyle(QStyleFactory::create(before)); // the red style is deleted
    const DataSetNavigator after;
    EXPECT_NE(nextIconColour(after), qRgb(255, 0, 0));
    EXPECT_FALSE(after.action(DataSetNavigator::Next)->icon().isNull());
}
