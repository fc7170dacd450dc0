/*
 * Asks the user once whether a set of explorer entries should be deleted, and deletes them through
 * the directory controller if the answer is yes. The entry names are turned into one question
 * sentence, which goes to the dialog presenter with a "Slett" button and a cancel button. Only
 * button 0 leads to deletion, and each entry is then reached again through its interface handle.
 */
#include "Lib/Explorer/KAV_ExplorerDelete.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

namespace kav {

QString KavDeleteQuestionText(const QStringList &names)
{
    QStringList quoted;
    // Limits the count to kavDeleteQuestionNamesShown. For example, 7 names give shown = 5, and
    // the first branch adds " og 2 andre".
    const int shown = names.size() > kavDeleteQuestionNamesShown ? kavDeleteQuestionNamesShown
                                                                 : int(names.size());
    for (int i = 0; i < shown; ++i)
        quoted << QStringLiteral("'%1'").arg(names.at(i));
    QString list;
    if (names.size() > shown) {
        list = quoted.join(QStringLiteral(", ")) +
               QStringLiteral(" og %1 andre").arg(names.size() - shown);
    } else if (quoted.size() > 1) {
        // For two to five names, the last one is split off so it can be joined with " og ". For
        // example, 'A' and 'B' give "'A' og 'B'".
        const QString last = quoted.takeLast();
        list = quoted.join(QStringLiteral(", ")) + QStringLiteral(" og ") + last;
    } else {
        // value(0) returns an empty string for an empty list instead of failing.
        list = quoted.value(0);
    }
    return QStringLiteral("Slett %1?").arg(list);
}

bool KavConfirmDeleteObjects(const QList<TKavDirectoryContentObject *> &objects)
{
    if (objects.isEmpty())
        return false;
    QStringList names;
    for (TKavDirectoryContentObject *o : objects) {
        KAV_ASSERT(o, "Assertion failure");
        names << o->GetName();
    }
    const KavDialogAnswer answer =
        presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation, KavDeleteQuestionText(names))
                          .withButtons({QStringLiteral("Slett"), kavCancelCaption()}, 0, 1));
    // Only index 0, the "Slett" button, confirms the delete. Any other answer counts as a refusal.
    return answer.button == 0;
}

int KavDeleteObjectsAsked(TKavDirectoryController *controller,
                          const QList<TKavDirectoryContentObject *> &objects)
{
    KAV_ASSERT(controller, "Assertion failure");
    // Handles first: deleting one entry may free another (one inside it).
    QList<IKavDirectoryContentObjectPtr> handles;
    for (TKavDirectoryContentObject *o : objects) {
        KAV_ASSERT(o, "Assertion failure");
        handles << o->AsInterface();
    }
    if (!KavConfirmDeleteObjects(objects))
        return 0;
    int deleted = 0;
    for (const IKavDirectoryContentObjectPtr &handle : handles)
        if (TKavDirectoryContentObject *o = KavContentObjectOrNull(handle))
            if (controller->DeleteObject(o))
                ++deleted;
    return deleted;
}

} // namespace kav
